// Desktop services: the only way the conduit reaches the desktop's files,
// registry, private-profile (INI) strings and locale.
//
// The services are one table of function pointers.  The table in use starts
// as the native backend (platform/win32 or platform/posix, chosen when
// building) and can be replaced, so that tests can wrap it and make any
// operation fail on its n-th call.  The conduit calls the Desktop* wrappers
// below, never a backend directly.
//
// Every operation returns DesktopStatus::Ok for success and another
// DesktopStatus otherwise.  On failure an out-value is left as documented:
// handles are set to null, counts to 0.
//
// When a write error surfaces.  Nothing written is ever reported as written
// and then lost without a failure of some later call on that file.  Both
// backends keep one buffer per file (platform/buffered_file.h): writes wait
// in it, and the operating system's write error (a full disk) is returned by
// the call that writes the buffer out: a write that fills it, fileSize,
// rewindFile, setEndOfFile, flushFile or closeFile.  An error the disk
// reports later (EIO) is returned by flushFile, or by closeFile, which
// forces a file written since its last flush onto the disk first.
// setEndOfFile reports its own cut's error; closeFile fails when the
// write-out, that flush or the close fails.
// After a failed write, flush, cut or close the file's content on the disk
// is unknown: the callers write into a temporary file and replace.
//
// Only regular files are opened, copied, moved or replaced: a folder, FIFO,
// device, socket or console named as a file is refused with
// DesktopStatus::NotRegular, and opening it never blocks.
#ifndef KRV_PLATFORM_DESKTOP_SERVICES_H
#define KRV_PLATFORM_DESKTOP_SERVICES_H

#include <stdint.h>

// Longest path the conduit builds, its NUL included.
constexpr int DesktopMaxPath = 260;

#if defined(_WIN32)
constexpr char DesktopPathSeparator = '\\';
#else
constexpr char DesktopPathSeparator = '/';
#endif

typedef struct DesktopFile DesktopFile;  // an open file, owned by the backend
typedef struct DesktopKey DesktopKey;    // an open registry key

// The result of every desktop service.
enum class [[nodiscard]] DesktopStatus {
  Ok = 0,
  NotFound = 1,      // no such file, key or value
  Sharing = 2,       // the file is open elsewhere without sharing
  IoError = 3,       // any other failure of the operating system
  NoSpace = 4,       // the disk is full
  TooSmall = 5,      // the caller's buffer cannot hold the data
  BadArgument = 6,   // null handle or path
  NotRegular = 7,    // the path names a folder, FIFO, device or other non-regular file
  ReadOnly = 8,      // the file system is mounted read-only (write-protected media)
  Denied = 9         // permission refused for the file or its folder
};

// How openFile opens a file.  Every file is opened without sharing.
enum DesktopOpenMode {
  OpenReadExisting = 1,     // read; only if it exists
  OpenWriteExisting = 2,    // write from the start; only if it exists; not emptied
  OpenWriteAlways = 3,      // write from the start; created if missing; not emptied
  OpenWriteCreateAlways = 4 // write; created or emptied
};

typedef struct DesktopServices {
  // Files.  A file opened for reading is read from its start; one opened for
  // writing is written from its start.  The position stands just past the
  // last byte read or written.
  DesktopStatus (*openFile)(const char* path, DesktopOpenMode mode, DesktopFile** file);
  // Reads up to `length` bytes; *done receives how many (0 at the end).
  DesktopStatus (*readFile)(DesktopFile* file, void* buffer, uint32_t length, uint32_t* done);
  // Reading in place, for scanning (a line reader): viewFile hands out the
  // next unread bytes of a file opened for reading without copying them,
  // reading from the operating system only when none is waiting; *bytes
  // receives where they start and *available how many (0 at the end of the
  // file; null and 0 on failure).  They stay valid until the next call on
  // the file and are not consumed: skipFile consumes the first `count`
  // bytes of the last view (count <= available), which moves the position
  // past them as reading them would.  A viewFile fails as readFile fails.
  DesktopStatus (*viewFile)(DesktopFile* file, const uint8_t** bytes, uint32_t* available);
  DesktopStatus (*skipFile)(DesktopFile* file, uint32_t count);
  // Writes `length` bytes at the position; *done receives how many.  A short
  // write is a failure.
  DesktopStatus (*writeFile)(DesktopFile* file, const void* data, uint32_t length, uint32_t* done);
  DesktopStatus (*fileSize)(DesktopFile* file, uint32_t* size);
  // Moves the position back to the first byte.
  DesktopStatus (*rewindFile)(DesktopFile* file);
  // Cuts the file at the position.
  DesktopStatus (*setEndOfFile)(DesktopFile* file);
  // Forces what was written onto the disk.
  DesktopStatus (*flushFile)(DesktopFile* file);
  // Closes the file, forcing it onto the disk first when it was written
  // since its last flush; the handle is released even when the result is
  // nonzero (see "When a write error surfaces" above).
  DesktopStatus (*closeFile)(DesktopFile* file);
  // Copies `from` onto `to`, replacing an existing `to`: the copy goes into
  // the temporary "<to>.copying", is flushed to the disk and then put in
  // the place of `to` as replaceFile does.  On failure `to` holds its old
  // content whole (or, when only the final flush of the folder failed, the
  // new content whole) and no temporary is left.  A temporary left by a copy
  // that was killed is emptied and reused by the next copy to `to`.  A
  // target open elsewhere without sharing is refused (DesktopStatus::Sharing).
  DesktopStatus (*copyFile)(const char* from, const char* to);
  // Renames `from` to `to`; fails when `to` exists.  The new name is made
  // durable before returning (POSIX: the folders are flushed; Windows: a
  // write-through move).
  DesktopStatus (*moveFile)(const char* from, const char* to);
  DesktopStatus (*deleteFile)(const char* path);
  // Puts `from` in the place of `to` in one step, replacing an existing
  // `to`, and makes the change durable before returning (POSIX: rename,
  // then a flush of the folder; Windows: a write-through replacing move).
  // Both must be in one folder.  An existing `to` keeps its mode (POSIX) or
  // its attributes (Windows: ReplaceFileA; MoveFileExA when there is no
  // `to`).  On failure `to` keeps its old content whole and `from` is left
  // in place, except when the rename was made and only the folder's flush
  // failed (POSIX): then `to` holds the new content whole, `from` is gone,
  // and the failure is still returned.
  DesktopStatus (*replaceFile)(const char* from, const char* to);

  // Registry of the current user.  queryRegistryValue takes *size as the
  // room of `data` and returns the length of the value's data in *size; it
  // fails with DesktopStatus::TooSmall when the data does not fit.
  DesktopStatus (*openRegistryKey)(const char* subKey, DesktopKey** key);
  DesktopStatus (*queryRegistryValue)(DesktopKey* key, const char* name, char* data, uint32_t* size);
  // Stores a string value of `size` bytes of `data`.
  DesktopStatus (*setRegistryValue)(DesktopKey* key, const char* name, const char* data, uint32_t size);
  DesktopStatus (*closeRegistryKey)(DesktopKey* key);

  // Private-profile string `section`/`key` of the INI file `fileName` in the
  // Windows directory, else `defaultValue`; cut to outSize - 1 characters and
  // NUL-terminated.  *length receives the characters copied.  The default is
  // given (with DesktopStatus::Ok) only when the file is absent or does not hold the
  // key: a file that is there but cannot be opened or read fails the call
  // with that failure's status (never DesktopStatus::NotFound), `out` empty, so that
  // an unreadable setting is never taken for one that is not set.
  DesktopStatus (*readProfileString)(const char* section, const char* key, const char* defaultValue,
                           char* out, uint32_t outSize, const char* fileName, uint32_t* length);

  // The user locale's short-date order as text: "0" month first, "1" day
  // first, "2" year first; NUL-terminated within outSize.
  DesktopStatus (*readLocaleDateOrder)(char* out, uint32_t outSize);
} DesktopServices;

// The native backend of this build.
extern const DesktopServices NativeDesktopServices;

// The table in use (never null).
const DesktopServices* DesktopServicesInUse(void);
// Replaces the table in use; null restores the native backend.
void UseDesktopServices(const DesktopServices* services);

// Thin wrappers over the table in use.
DesktopStatus DesktopOpenFile(const char* path, DesktopOpenMode mode, DesktopFile** file);
DesktopStatus DesktopReadFile(DesktopFile* file, void* buffer, uint32_t length, uint32_t* done);
DesktopStatus DesktopViewFile(DesktopFile* file, const uint8_t** bytes, uint32_t* available);
DesktopStatus DesktopSkipFile(DesktopFile* file, uint32_t count);
DesktopStatus DesktopWriteFile(DesktopFile* file, const void* data, uint32_t length, uint32_t* done);
DesktopStatus DesktopFileSize(DesktopFile* file, uint32_t* size);
DesktopStatus DesktopRewindFile(DesktopFile* file);
DesktopStatus DesktopSetEndOfFile(DesktopFile* file);
DesktopStatus DesktopFlushFile(DesktopFile* file);
DesktopStatus DesktopCloseFile(DesktopFile* file);
DesktopStatus DesktopCopyFile(const char* from, const char* to);
DesktopStatus DesktopMoveFile(const char* from, const char* to);
DesktopStatus DesktopDeleteFile(const char* path);
DesktopStatus DesktopReplaceFile(const char* from, const char* to);
DesktopStatus DesktopOpenRegistryKey(const char* subKey, DesktopKey** key);
DesktopStatus DesktopQueryRegistryValue(DesktopKey* key, const char* name, char* data, uint32_t* size);
DesktopStatus DesktopSetRegistryValue(DesktopKey* key, const char* name, const char* data, uint32_t size);
DesktopStatus DesktopCloseRegistryKey(DesktopKey* key);
DesktopStatus DesktopReadProfileString(const char* section, const char* key, const char* defaultValue,
                             char* out, uint32_t outSize, const char* fileName, uint32_t* length);
DesktopStatus DesktopReadLocaleDateOrder(char* out, uint32_t outSize);

#endif
