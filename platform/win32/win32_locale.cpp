// The user locale's short-date order, from Windows.
#include "platform/win32/win32_backend.h"

#include <windows.h>

// Fills out with the user locale's LOCALE_IDATE string; a buffer under two bytes is TooSmall
// before Windows is asked.
DesktopStatus NativeReadLocaleDateOrder(char* out, uint32_t outSize) {
  if (out == nullptr || outSize < 2) return DesktopStatus::TooSmall;
  out[0] = '\0';
  if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_IDATE, out, static_cast<int>(outSize)) == 0) {
    DesktopStatus status = Win32StatusFromError(GetLastError());
    out[0] = '\0';
    // A failure whose last error maps to Ok still reports IoError, so a failed call never looks
    // like success.
    return status != DesktopStatus::Ok ? status : DesktopStatus::IoError;
  }
  return DesktopStatus::Ok;
}
