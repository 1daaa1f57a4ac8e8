// Times shown to the user of the `hotsync` command, in the local time zone.
#ifndef KRV_HOST_HOTSYNC_HOME_LOCAL_TIME_H
#define KRV_HOST_HOTSYNC_HOME_LOCAL_TIME_H

#include <ctime>
#include <string>

// `when` broken down in the local time zone.
struct tm LocalTime(time_t when);

// `when` as local time, formatted with strftime's `format` (the result is
// cut to 31 characters).
std::string LocalTimeText(time_t when, const char* format);

#endif
