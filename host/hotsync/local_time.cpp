// Local times for the `hotsync` command.
#include "host/hotsync/local_time.h"

// Uses the thread-safe local-time call of each platform, which fills the caller's struct instead
// of a shared static one.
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
  // strftime returns 0 when the result does not fit in 32 bytes, leaving the buffer undefined, so
  // the text is cleared to empty.
  if (strftime(text, sizeof text, format, &local) == 0) text[0] = '\0';
  return text;
}
