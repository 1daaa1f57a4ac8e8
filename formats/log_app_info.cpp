// LogAppInfo: typed access to the fields of the 1,626-byte block.
#include "formats/log_app_info.h"

#include <string.h>

// Each accessor checks its slot with these: sport slots are 0-15 and keyword slots 0-19.
static bool SportSlotInRange(int slot) { return slot >= 0 && slot < SportSlotCount; }
static bool KeywordSlotInRange(int slot) { return slot >= 0 && slot < KeywordSlotCount; }

// Copies the text in a slot of `size` bytes into `out` (room `size`),
// stopping at the slot's NUL or its end; `out` is always NUL-terminated.
static void ReadSlotText(const uint8_t* slot, uint32_t size, char* out) {
  uint32_t i = 0;
  // The `i + 1 < size` test keeps the last byte of `out` for the NUL. A 16-byte name slot with no
  // NUL gives 15 characters, and out[15] is the NUL.
  while (i + 1 < size && slot[i] != 0) {
    out[i] = static_cast<char>(slot[i]);
    ++i;
  }
  out[i] = '\0';
}

// Stores up to `length` characters of `text` (fewer at a NUL) in a slot of
// `size` bytes, cut to size - 1, and fills the rest of the slot with NULs.
static void WriteSlotText(uint8_t* slot, uint32_t size, const char* text, uint32_t length) {
  uint32_t i = 0;
  if (text != nullptr) {
    // A null text stores an empty slot. Copying stops at `length`, at a NUL or at size - 1.
    // Because i never exceeds size - 1, the memset always writes at least one NUL. For example,
    // "Running" with length 7 in a 16-byte slot gives 7 bytes and 9 NULs.
    while (i < length && i + 1 < size && text[i] != '\0') {
      slot[i] = static_cast<uint8_t>(text[i]);
      ++i;
    }
  }
  memset(slot + i, 0, size - i);
}

void BuildEmptyLogAppInfo(uint8_t* block) {
  // Zeroing first leaves every other sport and keyword slot empty. Slot 0 is named, but SportCount
  // never counts it.
  memset(block, 0, LogAppInfoSize);
  SetSportName(block, 0, "None", 4);
  SetSportLetter(block, 0, ' ');
  SetDistanceUnit(block, 0, 0x20);
  SetPaceUnit(block, 0, 0);
}

void GetSportName(const uint8_t* block, int slot, char name[SportNameSize]) {
  if (!SportSlotInRange(slot)) {
    name[0] = '\0';
    return;
  }
  ReadSlotText(block + SportNamesOffset + SportNameSize * slot, SportNameSize, name);
}

void SetSportName(uint8_t* block, int slot, const char* name, uint32_t length) {
  if (!SportSlotInRange(slot)) return;
  WriteSlotText(block + SportNamesOffset + SportNameSize * slot, SportNameSize, name, length);
}

uint8_t GetSportLetter(const uint8_t* block, int slot) {
  return SportSlotInRange(slot) ? block[SportLettersOffset + slot] : 0;
}

void SetSportLetter(uint8_t* block, int slot, uint8_t letter) {
  if (SportSlotInRange(slot)) block[SportLettersOffset + slot] = letter;
}

uint8_t GetDistanceUnit(const uint8_t* block, int slot) {
  return SportSlotInRange(slot) ? block[DistanceUnitsOffset + slot] : 0;
}

void SetDistanceUnit(uint8_t* block, int slot, uint8_t code) {
  if (SportSlotInRange(slot)) block[DistanceUnitsOffset + slot] = code;
}

uint8_t GetPaceUnit(const uint8_t* block, int slot) {
  return SportSlotInRange(slot) ? block[PaceUnitsOffset + slot] : 0;
}

void SetPaceUnit(uint8_t* block, int slot, uint8_t code) {
  if (SportSlotInRange(slot)) block[PaceUnitsOffset + slot] = code;
}

bool SportSlotUsed(const uint8_t* block, int slot) {
  return SportSlotInRange(slot) && block[SportNamesOffset + SportNameSize * slot] != 0;
}

int SportCount(const uint8_t* block) {
  int count = 0;
  // Slot 0 is left out; only slots 1-15 are counted.
  for (int slot = 1; slot < SportSlotCount; ++slot) {
    if (SportSlotUsed(block, slot)) ++count;
  }
  return count;
}

void MapSportCategories(const uint8_t* block, SportCategories* map) {
  memset(map->ofLetter, NoSportCategory, sizeof map->ofLetter);
  // From the highest slot down, so that the lowest slot of a letter stays.
  for (int slot = SportCount(block); slot >= 1; --slot) {
    map->ofLetter[GetSportLetter(block, slot)] = static_cast<uint8_t>(slot);
  }
}

// The whole 256-entry map is built on each call; a pass with many lookups should call
// MapSportCategories once instead.
int SportCategoryOf(const uint8_t* block, uint8_t letter) {
  SportCategories map;
  MapSportCategories(block, &map);
  return map.ofLetter[letter];
}

uint8_t GetDayFirstDates(const uint8_t* block) { return block[DayFirstDatesOffset] & 1; }

void SetDayFirstDates(uint8_t* block, uint8_t dayFirst) {
  // Any nonzero `dayFirst` is stored as 1. GetDayFirstDates masks bit 0, so other stored values
  // read back as 0 or 1.
  block[DayFirstDatesOffset] = dayFirst != 0 ? 1 : 0;
}

void GetKeywordName(const uint8_t* block, int slot, char name[KeywordTextSize]) {
  if (!KeywordSlotInRange(slot)) {
    name[0] = '\0';
    return;
  }
  ReadSlotText(block + KeywordNamesOffset + KeywordTextSize * slot, KeywordTextSize, name);
}

void SetKeywordName(uint8_t* block, int slot, const char* name, uint32_t length) {
  if (!KeywordSlotInRange(slot)) return;
  WriteSlotText(block + KeywordNamesOffset + KeywordTextSize * slot, KeywordTextSize, name, length);
}

void GetKeywordText(const uint8_t* block, int slot, char text[KeywordTextSize]) {
  if (!KeywordSlotInRange(slot)) {
    text[0] = '\0';
    return;
  }
  ReadSlotText(block + KeywordTextsOffset + KeywordTextSize * slot, KeywordTextSize, text);
}

void SetKeywordText(uint8_t* block, int slot, const char* text, uint32_t length) {
  if (!KeywordSlotInRange(slot)) return;
  WriteSlotText(block + KeywordTextsOffset + KeywordTextSize * slot, KeywordTextSize, text, length);
}

int GetKeywordKind(const uint8_t* block, int slot) {
  if (!KeywordSlotInRange(slot)) return 0;
  // Only bit 0 of the kind byte counts: byte 0 gives 1, and bytes 1 or 3 give 2.
  return (block[KeywordKindsOffset + slot] & 1) + 1;
}

void SetKeywordKindByte(uint8_t* block, int slot, uint8_t kindByte) {
  // The raw byte is stored as given; ApplyKeywordLine passes its kind number minus 1.
  if (KeywordSlotInRange(slot)) block[KeywordKindsOffset + slot] = kindByte;
}

bool KeywordSlotUsed(const uint8_t* block, int slot) {
  // A slot counts as used by its text's first byte, not by its name.
  return KeywordSlotInRange(slot) && block[KeywordTextsOffset + KeywordTextSize * slot] != 0;
}

// Code tables: index = code.
static const char* const DistanceUnitTexts[] = {" ", "M", "K", "Y", "m"};
static const char* const PaceUnitTexts[] = {"   ", "mpm", "mpk", "mph", "kph"};
// Both unit tables have this many entries, so a code below it indexes either table.
constexpr int kUnitCodeCount = 5;

const char* DistanceUnitText(uint8_t code) {
  return code < kUnitCodeCount ? DistanceUnitTexts[code] : "";
}

const char* PaceUnitText(uint8_t code) {
  return code < kUnitCodeCount ? PaceUnitTexts[code] : "";
}

uint8_t DistanceUnitCode(uint8_t character) {
  for (uint8_t code = 0; code < kUnitCodeCount; ++code) {
    // Only the first character of each distance text is compared. Code 0 (" ") and an unknown
    // character both give 0.
    if (static_cast<uint8_t>(DistanceUnitTexts[code][0]) == character) return code;
  }
  return 0;
}

uint8_t PaceUnitCode(const char* text, uint32_t length) {
  // The three bytes are compared with memcmp, so "mph" gives 3 and "   " gives 0.
  if (text == nullptr || length != 3) return 0;  // every pace text has 3 characters
  for (uint8_t code = 0; code < kUnitCodeCount; ++code) {
    if (memcmp(PaceUnitTexts[code], text, 3) == 0) return code;
  }
  return 0;
}
