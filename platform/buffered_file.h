// The one buffered file of the desktop services, above a raw file of the
// operating system.
//
// Every DesktopFile of the native backends is a BufferedFile: the backend
// opens the operating system's file its own way (posix_files.cpp,
// win32_files.cpp) and hands the raw handle to BufferedFileAdopt; reading,
// writing, viewing, size, rewind, cut, flush and close are then written once
// here, over the few raw operations below that each backend defines.
//
// - Reading fills the buffer with one raw read when it is empty and hands
//   out its bytes, so a reader of single characters or a scanner of lines
//   costs no call of the operating system each.  The logical position is
//   the buffer's: just past the last byte handed out (or skipped), which is
//   what rewinding and closing act on.
// - Writing collects the bytes in the buffer and writes them out when it is
//   full and before any call that looks at or moves the file (size, rewind,
//   cut, flush, close).  A raw write's failure is therefore returned by the
//   call that wrote the buffer out: a write that filled it, or the next
//   size, rewind, cut, flush or close of that file.
// - Closing a file written (or cut) since its last flush forces it onto the
//   disk first, because a write the disk refuses later is reported by
//   nothing else; a failed write-out, flush or close makes the close fail,
//   and the handle is released in every case.
#ifndef KRV_PLATFORM_BUFFERED_FILE_H
#define KRV_PLATFORM_BUFFERED_FILE_H

#include <stdint.h>

#include "platform/desktop_services.h"

// Bytes of the buffer of each open file.
constexpr int BufferedFileSize = 16384;

// The raw operations a backend provides, on its own handle (a descriptor or
// a HANDLE held in an intptr_t).  Each returns a DesktopStatus, mapping the
// operating system's error in the backend's one place.
//
// RawFileRead: one read of up to `length` bytes at the raw position; *got
//   receives how many (0 at the end of the file).
// RawFileWrite: writes all `length` bytes at the raw position, or fails.
// RawFileSize: the file's size (cut to 0xFFFFFFFF).
// RawFileSeekStart: moves the raw position to the first byte.
// RawFileCut: cuts the file at the raw position.
// RawFileSync: forces what was written onto the disk.
// RawFileClose: releases the handle (also when it fails).
DesktopStatus RawFileRead(intptr_t raw, void* buffer, uint32_t length, uint32_t* got);
DesktopStatus RawFileWrite(intptr_t raw, const void* data, uint32_t length);
DesktopStatus RawFileSize(intptr_t raw, uint32_t* size);
DesktopStatus RawFileSeekStart(intptr_t raw);
DesktopStatus RawFileCut(intptr_t raw);
DesktopStatus RawFileSync(intptr_t raw);
DesktopStatus RawFileClose(intptr_t raw);

// Makes an open raw handle a DesktopFile.  `writable`: opened for writing
// (else for reading); `unflushed`: the file has changed since it was last
// on the disk (it was emptied on opening), so closing flushes it.  On
// failure (no memory) the raw handle is closed, *file is null and
// DesktopStatus::IoError is returned.
DesktopStatus BufferedFileAdopt(intptr_t raw, int writable, int unflushed, DesktopFile** file);

// The raw handle beneath `file`, for a backend that moves a whole file's
// bytes through the system directly (its copy).  Only for a file nothing
// has been read from or written to through the buffer yet; a file opened
// for writing and emptied on opening is already marked to be flushed.
intptr_t BufferedFileRawHandle(DesktopFile* file);

// The desktop services' file operations, as the contracts of
// desktop_services.h state them; the backends put them in their tables.
DesktopStatus BufferedFileRead(DesktopFile* file, void* buffer, uint32_t length, uint32_t* done);
DesktopStatus BufferedFileView(DesktopFile* file, const uint8_t** bytes, uint32_t* available);
DesktopStatus BufferedFileSkip(DesktopFile* file, uint32_t count);
DesktopStatus BufferedFileWrite(DesktopFile* file, const void* data, uint32_t length, uint32_t* done);
DesktopStatus BufferedFileSizeOf(DesktopFile* file, uint32_t* size);
DesktopStatus BufferedFileRewind(DesktopFile* file);
DesktopStatus BufferedFileSetEnd(DesktopFile* file);
DesktopStatus BufferedFileFlush(DesktopFile* file);
DesktopStatus BufferedFileClose(DesktopFile* file);

#endif
