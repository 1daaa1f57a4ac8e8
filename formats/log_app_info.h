// The handheld log database KRVLog: its identity, the 1,626-byte application
// info block LogAppInfo with typed access to every field, and the record
// categories.
//
// The block is a plain byte array; every field is one byte or a
// NUL-terminated text in a fixed slot, copied byte for byte.  Readers never
// go past a slot (a text that fills its slot without a NUL ends at the slot's
// end); writers cut texts to the slot's room and always leave a NUL.  Bytes
// the system gives no meaning (offsets 0-1, 258-274, 276-277) are preserved
// by every accessor and set to 0 only when a block is built from nothing.
#ifndef KRV_FORMATS_LOG_APP_INFO_H
#define KRV_FORMATS_LOG_APP_INFO_H

#include <stdint.h>

// Database identity.
constexpr char LogDatabaseName[] = "KRVLog";
constexpr uint32_t LogDatabaseCreator = 0x4B525664u;  // "KRVd"
constexpr uint32_t LogDatabaseType = 0x44415441u;  // "DATA"
constexpr int LogDatabaseCardNo = 0;
constexpr int LogDatabaseCreateFlags = 8;
constexpr int LogDatabaseVersion = 1;

// Record categories.
constexpr int NoSportCategory = 0;
constexpr int RouteCategory = 15;

// Layout of the block.
constexpr int LogAppInfoSize = 1626;
constexpr int SportSlotCount = 16;
constexpr int SportNamesOffset = 2;
constexpr int SportNameSize = 16;
constexpr int DayFirstDatesOffset = 275;
constexpr int SportLettersOffset = 278;
constexpr int DistanceUnitsOffset = 294;
constexpr int PaceUnitsOffset = 310;
constexpr int KeywordSlotCount = 20;
constexpr int KeywordNamesOffset = 326;
constexpr int KeywordTextsOffset = 966;
constexpr int KeywordTextSize = 32;
constexpr int KeywordKindsOffset = 1606;
// Keyword slots the upload examines.
constexpr int UploadKeywordSlotCount = 16;

// Fills the block with zeros and sets slot 0: name "None", letter ' ',
// distance byte 0x20, pace code 0.
void BuildEmptyLogAppInfo(uint8_t* block);

// Sport slot s (0-15).  Get* of a slot outside 0-15 gives "" or 0; Set* of
// one does nothing.  Names are cut to 15 characters.
void GetSportName(const uint8_t* block, int slot, char name[SportNameSize]);
void SetSportName(uint8_t* block, int slot, const char* name, uint32_t length);
uint8_t GetSportLetter(const uint8_t* block, int slot);
void SetSportLetter(uint8_t* block, int slot, uint8_t letter);
uint8_t GetDistanceUnit(const uint8_t* block, int slot);
void SetDistanceUnit(uint8_t* block, int slot, uint8_t code);
uint8_t GetPaceUnit(const uint8_t* block, int slot);
void SetPaceUnit(uint8_t* block, int slot, uint8_t code);
// Whether slot s has a name (its first byte is not 0).
bool SportSlotUsed(const uint8_t* block, int slot);
// Slots among 1-15 whose name is not empty.
int SportCount(const uint8_t* block);

// The category of an entry of sport `letter`: the lowest slot among 1 to
// SportCount(block) whose letter it is (letters compare as unsigned bytes),
// else NoSportCategory.
int SportCategoryOf(const uint8_t* block, uint8_t letter);

// SportCategoryOf for every letter at once, for a pass that looks up one
// letter per entry.
struct SportCategories {
  uint8_t ofLetter[256];
};
void MapSportCategories(const uint8_t* block, SportCategories* map);

// Bit 0 of dayFirstDates: 1 when the log's dates are day first.
uint8_t GetDayFirstDates(const uint8_t* block);
// Stores 1 when `dayFirst` is nonzero, else 0.
void SetDayFirstDates(uint8_t* block, uint8_t dayFirst);

// Keyword slot k (0-19); texts are cut to 31 characters.
void GetKeywordName(const uint8_t* block, int slot, char name[KeywordTextSize]);
void SetKeywordName(uint8_t* block, int slot, const char* name, uint32_t length);
void GetKeywordText(const uint8_t* block, int slot, char text[KeywordTextSize]);
void SetKeywordText(uint8_t* block, int slot, const char* text, uint32_t length);
// The kind number: 1 when bit 0 of the kind byte is clear, 2 when set (0
// for a slot outside 0-19).  Get* of a keyword slot outside 0-19 gives ""
// and false; Set* of one does nothing.
int GetKeywordKind(const uint8_t* block, int slot);
void SetKeywordKindByte(uint8_t* block, int slot, uint8_t kindByte);
// Whether slot k's keywordTexts entry is not empty.
bool KeywordSlotUsed(const uint8_t* block, int slot);

// Unit codes and their texts.  A code above 4 gives "" (no text).
const char* DistanceUnitText(uint8_t code);
const char* PaceUnitText(uint8_t code);
// Text to code; anything not in the table gives 0, as does empty pace text.
uint8_t DistanceUnitCode(uint8_t character);
uint8_t PaceUnitCode(const char* text, uint32_t length);

#endif
