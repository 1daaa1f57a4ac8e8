// The backend's own check of the current user's registry, for the host.
//
// The POSIX backend keeps the registry as a regedit-format text file
// (registry.reg in the host's home) that a person may edit; the host checks
// it before a session so that a malformed file is refused with a clear
// message instead of failing the conduit's registry calls.  The Win32
// backend uses the real registry, which needs no check.  This is the one
// way the host reaches the backend's registry rules.
#ifndef KRV_PLATFORM_REGISTRY_CHECK_H
#define KRV_PLATFORM_REGISTRY_CHECK_H

#include <stdint.h>

#include "platform/desktop_services.h"

// Checks the registry file at `path` (POSIX) or nothing (Win32).  Returns
// DesktopStatus::Ok when it is sound or absent; otherwise the failure's status
// (DesktopStatus::IoError for a malformed or unreadable file) with a one-line
// description in `error` (cut to `size`): "<path>: line <n> <reason>", or
// "<path> <reason>" when the file could not be read at all.  `error` is
// empty on success.
DesktopStatus DesktopCheckRegistryFile(const char* path, char* error, uint32_t size);

#endif
