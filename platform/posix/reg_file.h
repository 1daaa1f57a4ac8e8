// The registry file of the POSIX backend: the current user's registry kept
// as text in the regedit export format, so that it can be read, seeded and
// edited by hand.
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_CURRENT_USER\Software\Some Company\App]
//   "Name"="C:\\Logs\\Season.DAT"
//   "Count"=dword:00000003
//   @="the key's default value"
//
// What is accepted: the header line first (an UTF-8 byte order mark before
// it is allowed); then blank lines, comments (";" first), key lines
// "[ROOT\path]" (key names are compared without regard to ASCII case) and
// value lines inside a key section: a name ("@" for the default value, or a
// quoted name) "=" then a quoted string, dword:XXXXXXXX, hex:.. or
// hex(N):.. (comma-separated bytes, continued on the next line after a final
// backslash), or "-" (the value is deleted).  Quoted texts escape only "\\"
// and "\"".  Key lines "[-ROOT\path]" delete a key: the values that follow
// belong to no key.  When a value is given more than once for a key the last
// one counts.  Lines end with LF or CR LF; a line may hold at most
// RegMaxLineLength - 1 characters.  Anything else makes the file malformed:
// then every operation fails and nothing is written.
//
// Writing rewrites the whole file through a temporary file beside it, named
// by RegFileRewriteSuffix (written, flushed to disk, then renamed over the old
// one, keeping its mode, and the folder flushed), so a failure or a crash
// leaves either the old file or the new one.  A temporary left by a killed
// rewrite is emptied and reused by the next.  Every line other than the one
// value set is copied byte for byte, in its place.  A file that is not a
// regular file (a folder, a FIFO) is refused without blocking.
#ifndef KRV_PLATFORM_POSIX_REG_FILE_H
#define KRV_PLATFORM_POSIX_REG_FILE_H

#include <stdint.h>

#include "platform/desktop_services.h"

// What a rewrite appends to the file's path to name its temporary file.
constexpr char RegFileRewriteSuffix[] = ".writing";

// Longest line, its NUL included.
constexpr int RegMaxLineLength = 8192;
// The first line of every registry file.
constexpr char RegFileHeader[] = "Windows Registry Editor Version 5.00";

// Where and why a file is malformed.
typedef struct RegFileProblem {
  uint32_t line;       // 1-based; 0 when the file could not be read at all
  char reason[80];
} RegFileProblem;

// Checks the whole file.  Returns DesktopStatus::Ok, DesktopStatus::NotFound when there is no
// file, or DesktopStatus::IoError with `problem` filled (may be null) when the file is
// malformed or unreadable.
DesktopStatus RegFileCheck(const char* path, RegFileProblem* problem);

// Whether the key `keyPath` (full, e.g. "HKEY_CURRENT_USER\Software\X")
// exists: a key line names it or one of its subkeys.  Returns DesktopStatus::Ok,
// DesktopStatus::NotFound, or DesktopStatus::IoError for a malformed or unreadable file.
DesktopStatus RegFileFindKey(const char* path, const char* keyPath);

// Reads the value `name` (null or "" for the default value) of `keyPath`.
// *size is the room of `data` on entry and receives the length of the value's
// data: a string's characters without a NUL (a NUL is stored after them when
// there is room), a dword's 4 bytes (least significant first), hex bytes as
// given.  Returns DesktopStatus::Ok; DesktopStatus::NotFound when the file, key or value is
// absent or the value deleted; DesktopStatus::TooSmall when the data does not fit
// (`data` is then left untouched); DesktopStatus::IoError for a malformed file.
DesktopStatus RegFileQueryValue(const char* path, const char* keyPath, const char* name, char* data,
                      uint32_t* size);

// Stores `size` bytes of `data` as the string value `name` of `keyPath`:
// replaces the value's last definition in place, else adds it at the end of
// the key's last section, else adds a section for the key at the end of the
// file (a missing file is created with its header).  Trailing NULs of `data`
// are not stored; data holding a NUL, CR or LF before them cannot be written
// as text and gives DesktopStatus::BadArgument.  Returns DesktopStatus::Ok, DesktopStatus::IoError
// for a malformed file (left untouched), or the status of a failed write (the
// old file is then kept).
DesktopStatus RegFileSetString(const char* path, const char* keyPath, const char* name, const char* data,
                     uint32_t size);

#endif
