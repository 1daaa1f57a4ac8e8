// Internals shared by the files of the POSIX backend of the desktop services.
#ifndef KRV_PLATFORM_POSIX_BACKEND_H
#define KRV_PLATFORM_POSIX_BACKEND_H

#include <stdint.h>
#include "platform/buffered_file.h"
#include "platform/desktop_services.h"

// What PosixCopyFile appends to the target's path to name the temporary
// file it copies into.  A copy killed half-way leaves it behind; the next
// copy to the same target empties and reuses it, and removes it whether it
// succeeds or fails.
constexpr char PosixCopySuffix[] = ".copying";

// Maps an errno value to a DesktopStatus (the one place that does).
DesktopStatus PosixStatusFromErrno(int error);

// Writes the host's home folder into `out` (no trailing separator):
// $KRVSYNC_HOME, else $HOME/.krvsync.  Returns DesktopStatus::TooSmall when it does
// not fit.
DesktopStatus PosixDesktopHome(char* out, uint32_t outSize);

// The registry file: <home>/registry.reg.  Returns DesktopStatus::TooSmall when the
// path does not fit.
DesktopStatus PosixRegistryFilePath(char* out, uint32_t outSize);

// Checks the registry file, so that the host can refuse a malformed one
// before a session.  Returns DesktopStatus::Ok when it is sound or absent; otherwise
// the failure's status, with a one-line description naming the file and the
// line in `error` (cut to `size`).
DesktopStatus PosixCheckRegistryFile(char* error, uint32_t size);

// The backend's operations, gathered into NativeDesktopServices with the
// buffered file operations of platform/buffered_file.h.
DesktopStatus PosixOpenFile(const char* path, DesktopOpenMode mode, DesktopFile** file);
DesktopStatus PosixCopyFile(const char* from, const char* to);
DesktopStatus PosixMoveFile(const char* from, const char* to);
DesktopStatus PosixDeleteFile(const char* path);
DesktopStatus PosixReplaceFile(const char* from, const char* to);
DesktopStatus PosixOpenRegistryKey(const char* subKey, DesktopKey** key);
DesktopStatus PosixQueryRegistryValue(DesktopKey* key, const char* name, char* data, uint32_t* size);
DesktopStatus PosixSetRegistryValue(DesktopKey* key, const char* name, const char* data, uint32_t size);
DesktopStatus PosixCloseRegistryKey(DesktopKey* key);
DesktopStatus PosixReadProfileString(const char* section, const char* key, const char* defaultValue,
                           char* out, uint32_t outSize, const char* fileName, uint32_t* length);
DesktopStatus PosixReadLocaleDateOrder(char* out, uint32_t outSize);

#endif
