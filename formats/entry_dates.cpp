// Entry dates: DateKey and PackedDate from the text date of an entry line.
#include "formats/entry_dates.h"

#include "formats/decimal_scan.h"

constexpr int kTextDateLength = 8;

int32_t MakeDateKey(uint8_t dayFirst, const char* line) {
  char date[kTextDateLength];
  for (int i = 0; i < kTextDateLength; ++i) {
    if (line[i] == '\0') return 0;  // shorter than a text date
    date[i] = line[i];
  }
  // The separators count for nothing: whatever stands there is a space.
  date[2] = ' ';
  date[5] = ' ';
  int32_t numbers[3];
  uint32_t position = 0;
  for (int i = 0; i < 3; ++i) {
    if (!ScanDecimal(date, kTextDateLength, &position, &numbers[i])) return 0;
  }
  // Each number comes from two characters at most, so the key stays far
  // below NoLineKey and above 0.
  int32_t month = numbers[0];
  int32_t day = numbers[1];
  if (dayFirst & 1) {
    day = numbers[0];
    month = numbers[1];
  }
  int32_t year = numbers[2];
  if (year < 50) year += 100;
  return year * 10000 + month * 100 + day;
}

// The value of two characters as a two-digit number, without testing that
// they are digits; characters count as signed 8-bit codes.
static int32_t TwoCharacterValue(const char* pair) {
  int32_t high = static_cast<int8_t>(pair[0]);
  int32_t low = static_cast<int8_t>(pair[1]);
  return (high - 48) * 10 + (low - 48);
}

uint16_t PackEntryDate(const char* line, uint8_t dayFirst) {
  int32_t year = TwoCharacterValue(line + 6);
  if (year < 50) year += 100;
  int32_t month = TwoCharacterValue(line);
  int32_t day = TwoCharacterValue(line + 3);
  if (dayFirst & 1) {
    day = TwoCharacterValue(line);
    month = TwoCharacterValue(line + 3);
  }
  uint32_t yearField = static_cast<uint32_t>(year - 4) & 0x7Fu;
  uint32_t monthField = static_cast<uint32_t>(month) & 0x0Fu;
  uint32_t dayField = static_cast<uint32_t>(day) & 0x1Fu;
  return static_cast<uint16_t>((yearField << 9) | (monthField << 5) | dayField);
}

bool EntryDateBeyondPackedRange(const char* line) {
  int32_t year = TwoCharacterValue(line + 6);
  return year >= 32 && year < 50;
}

static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

static int32_t DaysInMonth(int32_t month, int32_t year) {
  static const int32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) return 29;
  return kDays[month - 1];
}

bool EntryDateNamesADay(const char* line, uint8_t dayFirst) {
  static const int kDigitPositions[] = {0, 1, 3, 4, 6, 7};
  for (int position : kDigitPositions) {
    if (!IsDigit(line[position])) return false;
  }
  int32_t year = TwoCharacterValue(line + 6);
  year += year < 50 ? 2000 : 1900;
  int32_t month = TwoCharacterValue((dayFirst & 1) ? line + 3 : line);
  int32_t day = TwoCharacterValue((dayFirst & 1) ? line : line + 3);
  return month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(month, year);
}
