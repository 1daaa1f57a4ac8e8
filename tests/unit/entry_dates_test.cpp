// Entry dates: DateKey ordering keys and the packed handheld date word.
#include <gtest/gtest.h>

#include <stdint.h>

#include <random>
#include <string>

#include "formats/entry_dates.h"

namespace {

// Checks three readers of an eight-character text date, mostly through tables and sweeps.
// MakeDateKey turns a line into an ordering number. PackEntryDate cuts the three numbers into a
// 16-bit word. Two yes-or-no checks tell whether a date falls past the word's years and whether it
// names a real day. The dayFirst flag swaps month and day, so rows give both orders and expect the
// same result, and rows with a why field print it on failure.
struct KeyCase {
  const char* line;
  uint8_t dayFirst;
  int32_t key;
  const char* why;
};

// Keys read as 1YYMMDD for 2000-2049 and YYMMDD for 1950-1999. For example, "01/01/49" gives
// 1000000 + 49*10000 + 1*100 + 1 = 1490101, which is above 991231, the last 1900s key. Lines that
// hold no date give 0.
const KeyCase kKeyCases[] = {
    {"05/17/02 rest", 0, 1020517, "month first, 2002"},
    {"17/05/02 rest", 1, 1020517, "day first gives the same key"},
    {"17/05/02", 3, 1020517, "only bit 0 of the flag counts"},
    {"05/17/02", 2, 1020517, "bit 1 alone is month first"},
    {"12/31/99", 0, 991231, "last day of the 1900s"},
    {"01/01/50", 0, 500101, "first year of the 1900s window"},
    {"01/01/49", 0, 1490101, "49 is 2049, after every 1900s date"},
    {"01/01/00", 0, 1000101, "00 is 2000"},
    {"05-17-02", 0, 1020517, "separators do not count"},
    {"05x17y02", 0, 1020517, "any separator character"},
    {"5/ 7/ 2", 0, 0, "seven characters"},
    {"", 0, 0, "empty line"},
    {"1234567", 0, 0, "seven digits"},
    {"ab/cd/ef", 0, 0, "no numbers"},
    {"05/17/xx", 0, 0, "only two numbers"},
    {"  /  /  ", 0, 0, "blanks only"},
    {" 5/ 7/ 2", 0, 1020507, "leading blanks before each number"},
    {"\t5/\t7/\t2", 0, 1020507, "TAB is white space too"},
    {"-1/-1/-1", 0, 989899, "signs are read; still positive"},
    {"+5/+7/+2", 0, 1020507, "plus signs"},
    {"99/99/49", 0, 1499999, "largest key a line can have"},
    {"5-/17/02", 0, 0, "a sign without digits stops the scan"},
    {"05/17/0212345", 0, 1020517, "only the first eight characters"},
};

TEST(MakeDateKey, Table) {
  for (const KeyCase& c : kKeyCases) {
    EXPECT_EQ(c.key, MakeDateKey(c.dayFirst, c.line)) << c.line << " (" << c.why << ")";
  }
}

TEST(MakeDateKey, AnyLineStaysBelowNoLineKey) {
  // A fixed seed gives the same 20000 lines on every run, so a failure can be repeated.
  std::mt19937 random(20261211);
  // Digits, signs, blanks and separators are mixed with two bytes above 0x7F, so both malformed
  // and half-formed dates come up often.
  const char alphabet[] = "0123456789+- \t/x\x80\xff";
  for (int round = 0; round < 20000; ++round) {
    std::string line;
    // Lengths from 0 to 11 give lines shorter than, equal to and longer than the eight characters
    // read.
    int length = static_cast<int>(random() % 12);
    for (int i = 0; i < length; ++i) line += alphabet[random() % (sizeof alphabet - 1)];
    int32_t key = MakeDateKey(static_cast<uint8_t>(random() & 1), line.c_str());
    ASSERT_GE(key, 0) << line;
    // Both sides are compared as unsigned values. The check above already rules out a negative
    // key, so every key lies in [0, NoLineKey).
    ASSERT_LT(static_cast<uint32_t>(key), static_cast<uint32_t>(NoLineKey)) << line;
  }
}

TEST(MakeDateKey, KeysRiseWithTheDateAcrossTheCentury) {
  // Every date from 1950 to 2049 in month-first text: keys strictly rise.
  int32_t previous = 0;
  for (int year = 1950; year <= 2049; ++year) {
    for (int month = 1; month <= 12; ++month) {
      // Days 1, 11, 21 and 31 are used in every month, short months included, because the key is
      // plain arithmetic and need not name a real day.
      for (int day = 1; day <= 31; day += 10) {
        char line[16];
        // The year is printed with two digits, so 2003 becomes "01/01/03", and the century comes
        // back only through the split at 50.
        snprintf(line, sizeof line, "%02d/%02d/%02d", month, day, year % 100);
        int32_t key = MakeDateKey(0, line);
        ASSERT_GT(key, previous) << line;
        previous = key;
      }
    }
  }
}

struct PackCase {
  const char* line;
  uint8_t dayFirst;
  uint16_t word;
  const char* why;
};

// The rows show the word's layout: bits 15-9 hold the year minus 1904, bits 8-5 the month and bits
// 4-0 the day. For example, 0xC4B1 splits into 1100010 = 98 (2002), 0101 = 5 and 10001 = 17. Each
// field keeps only its low bits, so month 17 becomes 17 & 15 = 1, day 32 becomes 0, and 2032 (128)
// becomes 0.
const PackCase kPackCases[] = {
    {"05/17/02", 0, 0xC4B1, "17 May 2002 month first"},
    {"17/05/02", 1, 0xC4B1, "17 May 2002 day first"},
    {"12/31/99", 0, 0xBF9F, "31 Dec 1999"},
    {"01/01/50", 0, 0x5C21, "1 Jan 1950: year field 46"},
    {"01/01/04", 0, (100 << 9) | (1 << 5) | 1, "2004"},
    {"12/31/31", 0, (127 << 9) | (12 << 5) | 31, "2031, the last packed year"},
    {"01/01/32", 0, (0 << 9) | (1 << 5) | 1, "2032 wraps to 1904"},
    {"13/01/02", 0, (98 << 9) | (13 << 5) | 1, "month 13 kept"},
    {"17/01/02", 0, (98 << 9) | (1 << 5) | 1, "month 17 cut to 1"},
    {"01/32/02", 0, (98 << 9) | (1 << 5) | 0, "day 32 cut to 0"},
    {"05/06/07", 1, (103 << 9) | (6 << 5) | 5, "day first: 5 June 2007"},
};

TEST(PackEntryDate, Table) {
  for (const PackCase& c : kPackCases) {
    EXPECT_EQ(c.word, PackEntryDate(c.line, c.dayFirst)) << c.line << " (" << c.why << ")";
  }
}

TEST(PackEntryDate, NonDigitCharactersAreComputedNotRejected) {
  // Characters are taken as signed codes: 0x80 gives (-128 - 48); every
  // result is still cut to its fields without undefined arithmetic.
  const char line[] = {'\x80', '\xff', '/', 'a', 'b', '/', '\x80', '\x80', 0};
  // month (-128-48)*10 + (-1-48) = -1809 -> 15; day 49*10 + 50 = 540 -> 28;
  // year -1760-176 = -1936, +100, -4 = -1840 -> 80 (unsigned codes give 108).
  uint16_t expected = (80 << 9) | (15 << 5) | 28;
  EXPECT_EQ(expected, PackEntryDate(line, 0));
}

// Two-digit years 32 to 49 map to 2032-2049, whose year field would pass 127. Year 31 is the last
// that fits, and 50 begins the 1900s.
TEST(EntryDateBeyondPackedRange, YearsAfter2031) {
  struct Case {
    const char* line;
    bool beyond;
  } cases[] = {
      {"01/01/31", false}, {"01/01/32", true}, {"01/01/49", true},
      {"01/01/50", false}, {"01/01/99", false}, {"01/01/00", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.beyond, EntryDateBeyondPackedRange(c.line)) << c.line;
}

// Whether a text date names a day: the download loads no entry whose date
// does not, since packing would cut its fields to another day.
TEST(EntryDates, DateNamesADay) {
  // Rows check real calendar days, leap years included, in both field orders; the flag decides
  // which number is the month.
  struct Case {
    const char* line;
    uint8_t dayFirst;
    bool day;
    const char* why;
  } cases[] = {
      {"05/17/02", 0, true, "an ordinary date"},
      {"17/05/02", 1, true, "day first"},
      {"17/05/02", 0, false, "month 17 does not exist"},
      {"13/45/26", 0, false, "month 13, day 45"},
      {"13/05/26", 1, true, "13 May, day first"},
      {"-1/-1/-1", 0, false, "signs are no digits"},
      {"  /  /  ", 0, false, "a blank date"},
      {"00/10/26", 0, false, "month 0"},
      {"10/00/26", 0, false, "day 0"},
      {"04/31/26", 0, false, "April has 30 days"},
      {"02/29/24", 0, true, "2024 is a leap year"},
      {"02/29/25", 0, false, "2025 is not"},
      {"02/29/00", 0, true, "2000 is a leap year"},
      {"02/29/50", 0, false, "1950 is not"},
      {"12/31/49", 0, true, "2049: a day, even if the handheld cannot pack it"},
      {"05-17-02", 0, true, "the separators are not looked at"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.day, EntryDateNamesADay(c.line, c.dayFirst)) << c.why;
}

}  // namespace
