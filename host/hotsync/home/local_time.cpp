// Local times for the `hotsync` command.
#include "host/hotsync/home/local_time.h"

// The times shown reach past January 2038: database headers count seconds
// since 1904 in 32 unsigned bits, up to 2040.  An i686 Windows build has a
// 32-bit time_t unless host/CMakeLists.txt asks for the 64-bit one.
static_assert(sizeof(time_t) >= 8, "time_t must hold dates after January 2038");

struct tm LocalTime(time_t when) {
  struct tm local;
#if defined(_WIN32)
  localtime_s(&local, &when);
#else
  localtime_r(&when, &local);
#endif
  return local;
}

std::string LocalTimeText(time_t when, const char* format) {
  struct tm local = LocalTime(when);
  char text[32];
  if (strftime(text, sizeof text, format, &local) == 0) text[0] = '\0';
  return text;
}
