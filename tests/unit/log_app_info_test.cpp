// LogAppInfo: field offsets, slot bounds, unit-code tables, preserved bytes.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "formats/log_app_info.h"

namespace {

// Every test starts from a block of LogAppInfoSize bytes all set to one value, so any byte a
// setter did not write still shows that value afterwards.
std::vector<uint8_t> Filled(uint8_t value) { return std::vector<uint8_t>(LogAppInfoSize, value); }

TEST(LogAppInfo, BuildEmptySetsOnlySlotZero) {
  std::vector<uint8_t> block = Filled(0xAB);
  // Filling the block with 0xAB first shows that BuildEmptyLogAppInfo writes the whole block.
  // Every byte other than slot 0's name, letter and distance unit ends up zero.
  BuildEmptyLogAppInfo(block.data());
  std::vector<uint8_t> expected(LogAppInfoSize, 0);
  memcpy(&expected[2], "None", 4);
  // Slot 0 gets the name None, a space as its letter at 278 and 0x20 as its distance unit at 294.
  // Its pace unit at 310 stays zero.
  expected[278] = ' ';
  expected[294] = 0x20;
  EXPECT_EQ(expected, block);
  // Slot 0 is named and reads as used, yet SportCount still gives 0, because it looks only at
  // slots 1 to 15.
  EXPECT_EQ(0, SportCount(block.data()));
  EXPECT_TRUE(SportSlotUsed(block.data(), 0));
}

TEST(LogAppInfo, SportFieldsLandAtTheirOffsets) {
  std::vector<uint8_t> block = Filled(0);
  SetSportName(block.data(), 3, "Run", 3);
  SetSportLetter(block.data(), 3, 'R');
  SetDistanceUnit(block.data(), 3, 2);
  SetPaceUnit(block.data(), 3, 4);
  // Sport slot s keeps its 16-byte name at 2 + 16 * s, its letter at 278 + s, its distance unit at
  // 294 + s and its pace unit at 310 + s. For slot 3 the name lands at 50.
  EXPECT_EQ(0, memcmp(&block[2 + 16 * 3], "Run\0", 4));
  EXPECT_EQ('R', block[278 + 3]);
  EXPECT_EQ(2, block[294 + 3]);
  EXPECT_EQ(4, block[310 + 3]);
  char name[SportNameSize];
  GetSportName(block.data(), 3, name);
  EXPECT_STREQ("Run", name);
  EXPECT_EQ('R', GetSportLetter(block.data(), 3));
  EXPECT_EQ(2, GetDistanceUnit(block.data(), 3));
  EXPECT_EQ(4, GetPaceUnit(block.data(), 3));
}

TEST(LogAppInfo, KeywordFieldsLandAtTheirOffsets) {
  std::vector<uint8_t> block = Filled(0);
  SetKeywordName(block.data(), 19, "Shoe", 4);
  SetKeywordText(block.data(), 19, "Trail", 5);
  SetKeywordKindByte(block.data(), 19, 1);
  // Keyword slot k keeps a 32-byte name at 326 + 32 * k, a 32-byte text at 966 + 32 * k and a kind
  // byte at 1606 + k. For slot 19 these are 934, 1574 and 1625.
  EXPECT_EQ(0, memcmp(&block[326 + 32 * 19], "Shoe\0", 5));
  EXPECT_EQ(0, memcmp(&block[966 + 32 * 19], "Trail\0", 6));
  EXPECT_EQ(1, block[1606 + 19]);
  // The raw kind byte 1 reads back as kind 2, because GetKeywordKind turns bit 0 into kind 1 or 2.
  EXPECT_EQ(2, GetKeywordKind(block.data(), 19));
  EXPECT_TRUE(KeywordSlotUsed(block.data(), 19));
}

TEST(LogAppInfo, TextsFillTheirSlotsAndLongerOnesAreCut) {
  struct Case {
    const char* text;
    const char* sportExpected;
    const char* keywordExpected;
  } cases[] = {
      {"ABCDEFGHIJKLMNO", "ABCDEFGHIJKLMNO", "ABCDEFGHIJKLMNO"},  // 15: fills a sport slot
      {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNO", "ABCDEFGHIJKLMNOP"},
      {"abcdefghijklmnopqrstuvwxyz01234", "abcdefghijklmno", "abcdefghijklmnopqrstuvwxyz01234"},
      {"abcdefghijklmnopqrstuvwxyz012345", "abcdefghijklmno", "abcdefghijklmnopqrstuvwxyz01234"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    // The 0xEE filler lets the checks below tell bytes the setters padded with NUL from bytes they
    // left alone.
    std::vector<uint8_t> block = Filled(0xEE);
    uint32_t length = static_cast<uint32_t>(strlen(c.text));
    // A sport name keeps at most 15 characters and a keyword name or text at most 31, each
    // followed by NUL. The 16-character case loses its P in the sport slot but fits a keyword slot
    // whole, and the 32-character case loses its final 5 only in the keyword slots.
    SetSportName(block.data(), 1, c.text, length);
    SetKeywordName(block.data(), 0, c.text, length);
    SetKeywordText(block.data(), 0, c.text, length);
    char sport[SportNameSize];
    char keyword[KeywordTextSize];
    GetSportName(block.data(), 1, sport);
    EXPECT_STREQ(c.sportExpected, sport) << c.text;
    GetKeywordText(block.data(), 0, keyword);
    EXPECT_STREQ(c.keywordExpected, keyword) << c.text;
    GetKeywordName(block.data(), 0, keyword);
    EXPECT_STREQ(c.keywordExpected, keyword) << c.text;
    // The slot's last byte is its NUL; the neighbours are untouched.
    EXPECT_EQ(0, block[2 + 16 * 1 + 15]);
    EXPECT_EQ(0xEE, block[2 + 16 * 2]);
    EXPECT_EQ(0xEE, block[2 + 16 * 1 - 1]);
    // Byte 997, the last of keyword text slot 0, is NUL even after the empty text, so the setter
    // pads the whole slot. Byte 998 begins slot 1's text and 358 begins slot 1's name, and both
    // stay untouched.
    EXPECT_EQ(0, block[966 + 31]);
    EXPECT_EQ(0xEE, block[966 + 32]);
    EXPECT_EQ(0xEE, block[326 + 32]);
  }
}

TEST(LogAppInfo, LengthLimitsTheCopyAndANulStopsIt) {
  std::vector<uint8_t> block = Filled(0);
  char name[SportNameSize];
  // The length argument bounds the copy: only 4 of Cycling's 7 characters are taken.
  SetSportName(block.data(), 2, "Cycling", 4);
  GetSportName(block.data(), 2, name);
  EXPECT_STREQ("Cycl", name);
  // The embedded NUL after Sw ends the copy even though the length of 5 would allow more.
  SetSportName(block.data(), 2, "Sw\0im", 5);
  GetSportName(block.data(), 2, name);
  EXPECT_STREQ("Sw", name);
}

TEST(LogAppInfo, ASlotWithoutNulIsReadUpToItsEnd) {
  // A block from the handheld may fill a slot completely; reading stops at
  // the slot's end.
  std::vector<uint8_t> block = Filled('x');
  char name[SportNameSize];
  // With no NUL anywhere, the getter takes 15 or 31 bytes and terminates the output itself, which
  // is why the output buffers are SportNameSize and KeywordTextSize long.
  GetSportName(block.data(), 15, name);
  EXPECT_EQ(std::string(15, 'x'), name);
  char text[KeywordTextSize];
  GetKeywordText(block.data(), 19, text);
  EXPECT_EQ(std::string(31, 'x'), text);
}

TEST(LogAppInfo, SlotsOutsideTheTablesAreIgnored) {
  // Indices below zero, equal to the slot count (16 sports, 20 keywords) or far beyond it make
  // every setter do nothing and every getter return an empty text, zero or false. The 0x5A block
  // compared at the end shows that no write landed anywhere.
  std::vector<uint8_t> block = Filled(0x5A);
  const std::vector<uint8_t> before = block;
  for (int slot : {-1, 16, 1000}) {
    SetSportName(block.data(), slot, "X", 1);
    SetSportLetter(block.data(), slot, 'X');
    SetDistanceUnit(block.data(), slot, 1);
    SetPaceUnit(block.data(), slot, 1);
    // The output is seeded with junk so that the empty result shows the getter cleared it instead
    // of leaving it as it was.
    char name[SportNameSize] = "junk";
    GetSportName(block.data(), slot, name);
    EXPECT_STREQ("", name);
    EXPECT_EQ(0, GetSportLetter(block.data(), slot));
    EXPECT_EQ(0, GetDistanceUnit(block.data(), slot));
    EXPECT_EQ(0, GetPaceUnit(block.data(), slot));
    EXPECT_FALSE(SportSlotUsed(block.data(), slot));
  }
  for (int slot : {-1, 20, 1000}) {
    SetKeywordName(block.data(), slot, "X", 1);
    SetKeywordText(block.data(), slot, "X", 1);
    SetKeywordKindByte(block.data(), slot, 1);
    char text[KeywordTextSize] = "junk";
    GetKeywordText(block.data(), slot, text);
    EXPECT_STREQ("", text);
    EXPECT_FALSE(KeywordSlotUsed(block.data(), slot));
  }
  EXPECT_EQ(before, block);
}

TEST(LogAppInfo, AccessorsPreserveTheBytesWithoutMeaning) {
  // Writing every field of every slot, with texts at or past their limits, and the day-first flag
  // still leaves the sampled bytes 0, 1, 258, 266, 274, 276 and 277 at 0x77. These lie outside the
  // slot tables.
  std::vector<uint8_t> block = Filled(0x77);
  for (int slot = 0; slot < SportSlotCount; ++slot) {
    SetSportName(block.data(), slot, "Sport name long!", 16);
    SetSportLetter(block.data(), slot, 'S');
    SetDistanceUnit(block.data(), slot, 1);
    SetPaceUnit(block.data(), slot, 1);
  }
  for (int slot = 0; slot < KeywordSlotCount; ++slot) {
    SetKeywordName(block.data(), slot, "a keyword name longer than a slot", 33);
    SetKeywordText(block.data(), slot, "a keyword text longer than a slot", 33);
    SetKeywordKindByte(block.data(), slot, 0);
  }
  SetDayFirstDates(block.data(), 1);
  for (int offset : {0, 1, 258, 266, 274, 276, 277}) {
    EXPECT_EQ(0x77, block[offset]) << "offset " << offset;
  }
  EXPECT_EQ(1, block[DayFirstDatesOffset]);
}

TEST(LogAppInfo, SportCountCountsNamedSlotsOneToFifteen) {
  std::vector<uint8_t> block(LogAppInfoSize, 0);
  BuildEmptyLogAppInfo(block.data());
  EXPECT_EQ(0, SportCount(block.data()));  // slot 0 does not count
  SetSportName(block.data(), 1, "Run", 3);
  SetSportName(block.data(), 3, "Bike", 4);  // a gap at slot 2
  SetSportName(block.data(), 15, "Swim", 4);
  EXPECT_EQ(3, SportCount(block.data()));
  // Slot 2 has a zero first name byte, so it reads as unused. SportCount counts named slots, not
  // the highest named index, so the gap does not add to the count of 3.
  EXPECT_FALSE(SportSlotUsed(block.data(), 2));
}

TEST(LogAppInfo, DayFirstDatesReadsAndWritesBitZero) {
  std::vector<uint8_t> block(LogAppInfoSize, 0);
  struct Case {
    uint8_t stored;
    uint8_t read;
  } reads[] = {{0, 0}, {1, 1}, {2, 0}, {3, 1}, {0xFF, 1}, {0xFE, 0}};
  for (const auto& c : reads) {
    block[DayFirstDatesOffset] = c.stored;
    EXPECT_EQ(c.read, GetDayFirstDates(block.data())) << int(c.stored);
  }
  struct {
    uint8_t given;
    uint8_t stored;
  } writes[] = {{0, 0}, {1, 1}, {2, 1}, {0xFF, 1}};
  for (const auto& c : writes) {
    SetDayFirstDates(block.data(), c.given);
    EXPECT_EQ(c.stored, block[DayFirstDatesOffset]) << int(c.given);
  }
}

TEST(LogAppInfo, KeywordKindAndUse) {
  std::vector<uint8_t> block(LogAppInfoSize, 0);
  struct Case {
    uint8_t kindByte;
    int kind;
  } kinds[] = {{0, 1}, {1, 2}, {2, 1}, {3, 2}, {0xFF, 2}};
  for (const auto& c : kinds) {
    SetKeywordKindByte(block.data(), 4, c.kindByte);
    EXPECT_EQ(c.kind, GetKeywordKind(block.data(), 4)) << int(c.kindByte);
  }
  // Use depends on the second text alone.
  SetKeywordName(block.data(), 4, "Name", 4);
  // A name alone does not mark the slot used. Clearing the name afterwards leaves the slot used,
  // because its text is still set.
  EXPECT_FALSE(KeywordSlotUsed(block.data(), 4));
  SetKeywordText(block.data(), 4, "Text", 4);
  EXPECT_TRUE(KeywordSlotUsed(block.data(), 4));
  SetKeywordName(block.data(), 4, "", 0);
  EXPECT_TRUE(KeywordSlotUsed(block.data(), 4));
}

TEST(UnitCodes, CodesToTexts) {
  struct Case {
    uint8_t code;
    const char* distance;
    const char* pace;
  } cases[] = {
      {0, " ", "   "}, {1, "M", "mpm"}, {2, "K", "mpk"}, {3, "Y", "mph"},
      {4, "m", "kph"}, {5, "", ""},     {0x20, "", ""},   {0xFF, "", ""},
  };
  // Codes 0 to 4 each map to one distance letter and one three-character pace text. Any other
  // code, including 0x20, gives an empty text rather than failing.
  for (const auto& c : cases) {
    EXPECT_STREQ(c.distance, DistanceUnitText(c.code)) << int(c.code);
    EXPECT_STREQ(c.pace, PaceUnitText(c.code)) << int(c.code);
  }
}

TEST(UnitCodes, TextsToCodes) {
  struct DistanceCase {
    uint8_t character;
    uint8_t code;
  } distances[] = {{' ', 0}, {'M', 1}, {'K', 2}, {'Y', 3}, {'m', 4},
                   {'x', 0}, {'k', 0}, {0, 0},   {0xC9, 0}};
  // An unknown letter, a lower-case k, NUL or a byte above 0x7F all give code 0, the same code a
  // space gives.
  for (const auto& c : distances) {
    EXPECT_EQ(c.code, DistanceUnitCode(c.character)) << int(c.character);
  }
  struct PaceCase {
    const char* text;
    uint32_t length;
    uint8_t code;
  } paces[] = {
      {"   ", 3, 0},  {"mpm", 3, 1},  {"mpk", 3, 2}, {"mph", 3, 3},  {"kph", 3, 4},
      {"mph ", 4, 0},  // compared whole
      {"mp", 2, 0},   {"", 0, 0},     {"MPH", 3, 0}, {"mphx", 3, 3},  // length bounds the text
  };
  // Only exactly three matching characters give a nonzero code. A length of 4 or 2 never matches
  // and the comparison is case sensitive, but a length of 3 makes mphx match as mph.
  for (const auto& c : paces) {
    EXPECT_EQ(c.code, PaceUnitCode(c.text, c.length)) << "'" << c.text << "' " << c.length;
  }
}

TEST(UnitCodes, EveryCodeRoundTrips) {
  // The first character of each distance text and the full three-character pace text both map back
  // to the code they came from, for every code 0 to 4.
  for (uint8_t code = 0; code <= 4; ++code) {
    EXPECT_EQ(code, DistanceUnitCode(static_cast<uint8_t>(DistanceUnitText(code)[0])));
    EXPECT_EQ(code, PaceUnitCode(PaceUnitText(code), 3));
  }
}

}  // namespace
