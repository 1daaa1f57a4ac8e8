// The POSIX backend's error mapping and the host's home folder.
#include "platform/posix/posix_backend.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

// ENOTDIR counts as NotFound because a path that runs through a plain file names nothing. Any
// errno not listed becomes IoError.
DesktopStatus PosixStatusFromErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return DesktopStatus::NotFound;
    case EWOULDBLOCK:
      return DesktopStatus::Sharing;
    case ENOSPC:
    case EDQUOT:
      return DesktopStatus::NoSpace;
    case EISDIR:
      return DesktopStatus::NotRegular;
    case EROFS:
      return DesktopStatus::ReadOnly;
    case EACCES:
    case EPERM:
      return DesktopStatus::Denied;
    case EINVAL:
    case EFAULT:
      return DesktopStatus::BadArgument;
    default:
      return DesktopStatus::IoError;
  }
}

DesktopStatus PosixDesktopHome(char* out, uint32_t outSize) {
  if (out == nullptr || outSize == 0) return DesktopStatus::BadArgument;
  out[0] = '\0';
  // KRVSYNC_HOME wins when it is set and not empty. Otherwise the home is $HOME/.krvsync, or
  // ./.krvsync when HOME is unset.
  const char* home = getenv("KRVSYNC_HOME");
  int n;
  if (home != nullptr && home[0] != '\0') {
    n = snprintf(out, outSize, "%s", home);
  } else {
    const char* user = getenv("HOME");
    n = snprintf(out, outSize, "%s/.krvsync", user != nullptr ? user : ".");
  }
  // A path that does not fit is refused, never used cut. Trailing slashes are then dropped, so
  // "/data/" gives "/data" while "/" stays "/".
  if (n < 0 || static_cast<uint32_t>(n) >= outSize) {
    out[0] = '\0';
    return DesktopStatus::TooSmall;
  }
  while (n > 1 && out[n - 1] == '/') out[--n] = '\0';
  return DesktopStatus::Ok;
}
