// The protocol's date and time, and its conversion to and from the .pdb
// header's dates (seconds since 1904, the handheld's own clock), which both
// the desktop's copies of databases and the device's answers need.
#ifndef KRV_HOST_NETSYNC_WIRE_DLP_DATE_H
#define KRV_HOST_NETSYNC_WIRE_DLP_DATE_H

#include <stdint.h>

// A date and time as the protocol carries it: year (big-endian), month,
// day, hour, minute, second and a pad byte.  Year 0 means "never"; the other
// bytes of such a date are kept as they came so that the value re-encodes to
// the same bytes.
struct DlpDate {
  uint16_t year = 0;
  uint8_t month = 0;
  uint8_t day = 0;
  uint8_t hour = 0;
  uint8_t minute = 0;
  uint8_t second = 0;
  uint8_t pad = 0;
};
bool operator==(const DlpDate& a, const DlpDate& b);

// Converts between the .pdb header's dates (seconds since 1904) and the
// protocol's.  0 seconds is "never" (year 0), and the reverse; a date that
// names no real day or time, or one outside what the seconds can hold, is 0.
DlpDate DlpDateFromPalmSeconds(uint32_t seconds);
uint32_t PalmSecondsFromDlpDate(const DlpDate& date);

#endif
