// Entry dates: the text date at the start of an entry line ("mm/dd/yy" or
// "dd/mm/yy"), the DateKey by which the automerge orders lines, and the
// 16-bit PackedDate the download stores in each entry record.
//
// A text date carries no mark of its order; every conversion takes a
// day-first flag of which only bit 0 counts.  Two-digit years below 50 stand
// for 2000-2049, the others for 1950-1999.
#ifndef KRV_FORMATS_ENTRY_DATES_H
#define KRV_FORMATS_ENTRY_DATES_H

#include <stdint.h>

// The key of a side with no line left; above the key of every line.
constexpr int NoLineKey = 9999999;

// The DateKey of `line` (NUL-terminated): year value * 10000 + month * 100
// + day, the year value being the two-digit year plus 100 below 50.  A line
// shorter than 8 characters, or whose first 8 do not yield three numbers,
// has the key 0.  Never at or above NoLineKey.
int32_t MakeDateKey(uint8_t dayFirst, const char* line);

// The PackedDate of an entry line with "/" at positions 2 and 5, in the
// desktop's byte order: (year - 1904) in bits 15-9, month in 8-5, day in 4-0,
// each cut to its bits.  `line` must hold at least 8 characters.
uint16_t PackEntryDate(const char* line, uint8_t dayFirst);

// Whether the entry line's two-digit year (characters 6 and 7) stands for a
// year after 2031, which the packed year field cannot hold.
bool EntryDateBeyondPackedRange(const char* line);

// Whether the text date at the start of `line` (at least 8 characters) names
// a day of the calendar: digits at positions 0, 1, 3, 4, 6 and 7, a month
// from 1 to 12 and a day of that month (29 February only in a leap year),
// read in the order bit 0 of `dayFirst` gives.  The separators are not
// looked at.  A date that names no day is never packed: its fields would be
// cut to bits and stored as another day.
bool EntryDateNamesADay(const char* line, uint8_t dayFirst);

#endif
