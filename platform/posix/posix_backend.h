// Internals shared by the files of the POSIX backend of the desktop services.
#ifndef KRV_PLATFORM_POSIX_BACKEND_H
#define KRV_PLATFORM_POSIX_BACKEND_H

#include <stdint.h>
#include "platform/buffered_file.h"
#include "platform/desktop_services.h"
#include "platform/native/native_operations.h"

// What NativeCopyFile appends to the target's path to name the temporary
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

#endif
