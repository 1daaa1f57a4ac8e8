// The protocol's dates and the handheld's seconds since 1904.
#include "host/netsync/wire/dlp_date.h"

namespace {

// Days from 1904-01-01 to 1970-01-01: 66 years of 365 days plus the 17 leap days of 1904 through
// 1968, so 24090 + 17 = 24107.
constexpr int64_t kDaysFrom1904To1970 = 24107;

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day) {
  // Counts January and February in the previous year, so each year runs March to February and a
  // leap day falls at its end; 2000-02-29 is handled as day 365 of year 1999.
  year -= month <= 2;
  // Floor division by 400, so negative years land in the era below zero instead of rounding toward
  // it.
  int64_t era = (year >= 0 ? year : year - 399) / 400;
  unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
  // Day within the March-based year: month 3 gives 0, and month 1 gives (153 * 10 + 2) / 5 = 306.
  unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // 719468 is the day count from 0000-03-01 to 1970-01-01, so 1970-01-01 yields 0: era 4 gives
  // 584388 days and day of era 135080 gives 719468, minus 719468.
  return era * 146097 + static_cast<int64_t>(dayOfEra) - 719468;
}

// The inverse of DaysFromCivil, and it accepts negative day counts, which every date before 1970
// produces.
void CivilFromDays(int64_t days, int64_t* year, unsigned* month, unsigned* day) {
  // Moves the epoch to 0000-03-01 so eras and years start in March, as in DaysFromCivil.
  days += 719468;
  int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
  // Removes the leap days before dividing by 365, so the last day of a 366-day year still maps to
  // its own year.
  unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Month index 0 is March and 11 is February; the next line converts it back to 1 through 12.
  unsigned monthIndex = (5 * dayOfYear + 2) / 153;
  *day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
  *month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
  *year = static_cast<int64_t>(yearOfEra) + era * 400 + (*month <= 2);
}

}  // namespace

bool operator==(const DlpDate& a, const DlpDate& b) {
  // The pad byte is compared too, so two "never" dates whose other bytes differ are not equal.
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute && a.second == b.second && a.pad == b.pad;
}

DlpDate DlpDateFromPalmSeconds(uint32_t seconds) {
  DlpDate date;
  // Zero seconds stays the all-zero date, year 0, which means "never".
  if (seconds == 0) return date;
  // Unsigned division, so days ranges from -24107 (1904) up; 86400 seconds gives -24106, which
  // CivilFromDays turns into 1904-01-02.
  int64_t days = seconds / 86400 - kDaysFrom1904To1970;
  uint32_t rest = seconds % 86400;
  int64_t year;
  unsigned month, day;
  CivilFromDays(days, &year, &month, &day);
  date.year = static_cast<uint16_t>(year);
  date.month = static_cast<uint8_t>(month);
  date.day = static_cast<uint8_t>(day);
  // rest is below 86400, so the hour is at most 23.
  date.hour = static_cast<uint8_t>(rest / 3600);
  date.minute = static_cast<uint8_t>(rest / 60 % 60);
  date.second = static_cast<uint8_t>(rest % 60);
  return date;
}

uint32_t PalmSecondsFromDlpDate(const DlpDate& date) {
  // Year 0 ("never") fails the year check, so it returns 0 seconds as the reverse mapping
  // requires.
  if (date.year < 1904 || date.month < 1 || date.month > 12 || date.day < 1 || date.day > 31 || date.hour > 23 ||
      date.minute > 59 || date.second > 59) {
    return 0;
  }
  // 1904-01-01 gives -24107 + 24107 = 0 days, so midnight of that day also encodes as 0.
  int64_t days = DaysFromCivil(date.year, date.month, date.day) + kDaysFrom1904To1970;
  int64_t seconds = days * 86400 + date.hour * 3600 + date.minute * 60 + date.second;
  // Dates about 136 years past 1904 or later exceed 32 bits and encode as 0.
  if (seconds < 0 || seconds > 0xFFFFFFFFll) return 0;
  return static_cast<uint32_t>(seconds);
}
