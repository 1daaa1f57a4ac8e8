// `hotsync handheld show`: what the virtual handheld holds.  Every database
// with its record count; for the training log also its sports, date order,
// keywords and each record (index, category, changed mark, packed date,
// text with its field separators made visible).
#include <stdio.h>
#include <string.h>

#include <string>

#include "formats/log_app_info.h"
#include "host/hotsync/command_options.h"
#include "host/hotsync/commands.h"
#include "host/hotsync/handheld_access.h"
#include "host/hotsync/home.h"
#include "host/hotsync/home_checks.h"
#include "host/hotsync/usage_error.h"
#include "host/sync_manager/virtual_handheld.h"

namespace {

const char kUsage[] =
    "usage: hotsync handheld show [--home DIR]\n"
    "Shows the virtual handheld's databases and the training log's contents.\n";

const uint8_t kDirty = 0x40;
const uint8_t kDeleted = 0x80;

// The packed date word as yyyy-mm-dd (year 1904 + bits 15-9).
std::string DateOfWord(uint16_t word) {
  char text[16];
  snprintf(text, sizeof text, "%04d-%02d-%02d", 1904 + (word >> 9), (word >> 5) & 0x0F, word & 0x1F);
  return text;
}

// The record's text: bytes 2 to the end, NUL separators shown as " | " and
// the final NUL dropped; characters below 32 shown as \xNN.
std::string VisibleText(const std::string& data) {
  std::string text;
  if (data.size() < 3) return text;
  size_t end = data.size();
  if (data[end - 1] == '\0') --end;
  for (size_t i = 2; i < end; ++i) {
    unsigned char c = static_cast<unsigned char>(data[i]);
    if (c == 0) {
      text += " | ";
    } else if (c < 32 || c == 127) {
      char escaped[8];
      snprintf(escaped, sizeof escaped, "\\x%02X", c);
      text += escaped;
    } else {
      text += static_cast<char>(c);
    }
  }
  return text;
}

void ShowLogHeader(const HandheldDatabaseView& log) {
  if (!log.hasAppInfo || log.appInfo.size() < LogAppInfoSize) {
    printf("  application info: %s\n", log.hasAppInfo ? "too short to read" : "none");
    return;
  }
  const uint8_t* block = reinterpret_cast<const uint8_t*>(log.appInfo.data());
  printf("  sports (%d):\n", SportCount(block));
  for (int slot = 1; slot < SportSlotCount; ++slot) {
    if (!SportSlotUsed(block, slot)) continue;
    char name[SportNameSize];
    GetSportName(block, slot, name);
    uint8_t letter = GetSportLetter(block, slot);
    printf("    %2d  %-15s  letter '%c'  distance \"%s\"  pace \"%s\"\n", slot, name,
           letter >= 32 && letter < 127 ? letter : '?', DistanceUnitText(GetDistanceUnit(block, slot)),
           PaceUnitText(GetPaceUnit(block, slot)));
  }
  printf("  date order: %s\n", GetDayFirstDates(block) ? "day first (dd/mm/yy)" : "month first (mm/dd/yy)");
  int keywords = 0;
  for (int slot = 0; slot < KeywordSlotCount; ++slot) keywords += KeywordSlotUsed(block, slot) ? 1 : 0;
  printf("  keywords (%d):\n", keywords);
  for (int slot = 0; slot < KeywordSlotCount; ++slot) {
    if (!KeywordSlotUsed(block, slot)) continue;
    char name[KeywordTextSize];
    char text[KeywordTextSize];
    GetKeywordName(block, slot, name);
    GetKeywordText(block, slot, text);
    printf("    %2d  kind %d  %-31s  %s\n", slot, GetKeywordKind(block, slot), name, text);
  }
}

void ShowRecords(const HandheldDatabaseView& log) {
  printf("  records (%zu):\n", log.records.size());
  printf("    index  cat  mark     date word  text\n");
  for (size_t i = 0; i < log.records.size(); ++i) {
    const HandheldRecordView& record = log.records[i];
    const char* mark = (record.attributes & kDeleted) ? "deleted" : (record.attributes & kDirty) ? "changed" : "-";
    if (record.data.size() < 2) {
      printf("    %5zu  %3d  %-7s  (record of %zu bytes)\n", i, record.category, mark, record.data.size());
      continue;
    }
    uint16_t word = static_cast<uint16_t>((static_cast<uint8_t>(record.data[0]) << 8) |
                                          static_cast<uint8_t>(record.data[1]));
    std::string date = word == 0 ? "" : " " + DateOfWord(word);
    printf("    %5zu  %3d  %-7s  0x%04X%-11s  %s\n", i, record.category, mark, word, date.c_str(),
           VisibleText(record.data).c_str());
  }
}

}  // namespace

int RunHandheldCommand(int argc, char** argv) {
  CommandOptions options = ParseCommandOptions(argc, argv, "handheld", OptionHome, true);
  if (options.help) {
    fputs(kUsage, stdout);
    return 0;
  }
  if (options.words != std::vector<std::string>{"show"}) {
    throw UsageError("handheld takes one subcommand: show (see hotsync handheld --help)");
  }

  HomeLayout home = LayoutOf(ResolveHome(options.home));
  CheckHomeFolder(home);
  CheckHandheldDatabases(home);
  std::vector<std::string> names = ListHandheldDatabases(home.handheld);
  printf("Handheld %s\n", home.handheld.c_str());
  if (names.empty()) {
    printf("  no databases\n");
    return 0;
  }
  if (VirtualHandheldSetFolder(home.handheld.c_str()) != 0) {
    throw UsageError("cannot use " + home.handheld + ": " + VirtualHandheldLastError());
  }
  for (const std::string& name : names) {
    HandheldDatabaseView database;
    std::string error;
    if (!ReadHandheldDatabase(name, &database, &error)) throw UsageError(error);
    std::string info;
    if (database.hasAppInfo) info = ", application info of " + std::to_string(database.appInfo.size()) + " bytes";
    printf("\n%s: %zu records%s\n", name.c_str(), database.records.size(), info.c_str());
    if (name == LogDatabaseName) {
      ShowLogHeader(database);
      ShowRecords(database);
    }
  }
  return 0;
}
