// The short-date order of the POSIX backend: the host's setting
// ($KRVSYNC_DATE_ORDER: "0", "1" or "2"), else the order of day, month and
// year in the C library's LC_TIME date format of the user's locale.
#include "platform/posix/posix_backend.h"

#include <langinfo.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// The order of the first day, month or year conversion in a strftime format.
static char DateOrderOfFormat(const char* format) {
  for (const char* p = format; p[0] != '\0'; ++p) {
    if (p[0] != '%' || p[1] == '\0') continue;
    ++p;
    while (*p == 'E' || *p == 'O' || *p == '-' || *p == '_' || *p == '0' || *p == '^' || *p == '#') {
      if (p[1] == '\0') return '0';
      ++p;
    }
    switch (*p) {
      case 'm': case 'b': case 'B': case 'h': case 'D': return '0';
      case 'd': case 'e': return '1';
      case 'y': case 'Y': case 'F': case 'G': case 'C': return '2';
      default: break;
    }
  }
  return '0';
}

DesktopStatus NativeReadLocaleDateOrder(char* out, uint32_t outSize) {
  if (out == nullptr || outSize < 2) return DesktopStatus::TooSmall;
  const char* setting = getenv("KRVSYNC_DATE_ORDER");
  if (setting != nullptr && (strcmp(setting, "0") == 0 || strcmp(setting, "1") == 0 ||
                             strcmp(setting, "2") == 0)) {
    out[0] = setting[0];
    out[1] = '\0';
    return DesktopStatus::Ok;
  }
  char order = '0';
  locale_t user = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
  if (user != static_cast<locale_t>(0)) {
    order = DateOrderOfFormat(nl_langinfo_l(D_FMT, user));
    freelocale(user);
  }
  out[0] = order;
  out[1] = '\0';
  return DesktopStatus::Ok;
}
