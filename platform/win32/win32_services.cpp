// The Win32 backend's error mapping.
#include "platform/win32/win32_backend.h"

#include <windows.h>

// Only ERROR_SUCCESS gives Ok, and any code not listed falls to IoError, which is why callers that
// must not report success on failure check for Ok.
DesktopStatus Win32StatusFromError(unsigned long error) {
  switch (error) {
    case ERROR_SUCCESS:
      return DesktopStatus::Ok;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    // A bad or unreachable name counts as absent, so the profile probe treats it as a missing file
    // rather than a failure.
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
      return DesktopStatus::NotFound;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_UNABLE_TO_REMOVE_REPLACED:  // a replace whose target is open elsewhere
      return DesktopStatus::Sharing;
    case ERROR_PIPE_BUSY:
      return DesktopStatus::NotRegular;
    case ERROR_WRITE_PROTECT:
      return DesktopStatus::ReadOnly;
    case ERROR_ACCESS_DENIED:
      return DesktopStatus::Denied;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return DesktopStatus::NoSpace;
    // A value larger than the buffer and a buffer that is too short both become TooSmall.
    case ERROR_MORE_DATA:
    case ERROR_INSUFFICIENT_BUFFER:
      return DesktopStatus::TooSmall;
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_HANDLE:
      return DesktopStatus::BadArgument;
    default:
      return DesktopStatus::IoError;
  }
}
