// The user locale's short-date order, from Windows.
#include "platform/win32/win32_backend.h"

#include <windows.h>

int Win32ReadLocaleDateOrder(char* out, uint32_t outSize) {
  if (out == nullptr || outSize < 2) return DesktopTooSmall;
  out[0] = '\0';
  if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_IDATE, out, static_cast<int>(outSize)) == 0) {
    int status = Win32StatusFromError(GetLastError());
    out[0] = '\0';
    return status != DesktopOk ? status : DesktopIoError;
  }
  return DesktopOk;
}
