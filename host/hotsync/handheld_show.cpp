// `hotsync handheld show`: the training log read as its owner reads it on
// the handheld: sports by name, the date order, keywords, routes and entries
// apart, entries numbered from 1 with their date in the desktop's order,
// their sport by name and the changed mark as a word.  Text is shown as
// UTF-8 from the handheld's character set (Windows-1252), with control
// characters escaped (\xNN), never written raw.  --json gives the same for
// scripts, as valid UTF-8 (an undefined code as the C1 control of its
// number).
#include <stdio.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "formats/host_api.h"
#include "host/handheld_access/handheld_charset.h"
#include "host/handheld_access/training_log_text.h"
#include "host/hotsync/command_options.h"
#include "host/hotsync/handheld_commands.h"
#include "host/hotsync/home/usage_error.h"

namespace {

using nlohmann::json;

struct ShowArguments {
  std::string home;
  bool json = false;
  int waitSeconds = kDefaultHomeWaitSeconds;
};

// The handheld's 8-bit text as UTF-8 (handheld_charset.h); with `escape`,
// control characters and the character set's undefined codes as \xNN.
std::string Readable(const std::string& text, bool escape) {
  return escape ? ReadableHandheldText(text) : Utf8OfHandheldText(text);
}

// Splits at every TAB and keeps empty fields, so the result is never empty: "" gives one empty
// field, "a\t\tb" gives "a", "" and "b", and a trailing TAB adds a final empty field.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return fields;
}

// The one-line text form of a record: each field escaped, with " | " put between fields while the
// text built so far is non-empty.
std::string JoinedFields(const std::string& line) {
  std::string text;
  for (const std::string& field : Fields(line)) text += (text.empty() ? "" : " | ") + Readable(field, true);
  return text;
}

// 1 is day first and 2 is year first; every other value, 0 included, is month first. These are the
// values DesktopDateOrder returns, and AsJson maps them the same way.
const char* OrderText(int order) {
  return order == 1 ? "day first (dd/mm/yy)" : order == 2 ? "year first (yy/mm/dd)" : "month first (mm/dd/yy)";
}

// The slot's name is read into a SportNameSize buffer, and the string keeps the characters up to
// its first NUL.
std::string SportName(const uint8_t* block, int slot) {
  char name[SportNameSize];
  GetSportName(block, slot, name);
  return name;
}

// A used keyword slot's texts.
struct KeywordView {
  // The index of the keyword slot, from 0.
  int slot;
  // The value GetKeywordKind returns, printed as a plain number.
  int kind;
  std::string name;
  std::string text;
};

// The used keyword slots, in slot order.
std::vector<KeywordView> UsedKeywords(const uint8_t* block) {
  std::vector<KeywordView> keywords;
  // Every slot from 0 to KeywordSlotCount - 1 is tested, and unused ones are skipped, so the slot
  // numbers can have gaps.
  for (int slot = 0; slot < KeywordSlotCount; ++slot) {
    if (!KeywordSlotUsed(block, slot)) continue;
    char name[KeywordTextSize];
    char text[KeywordTextSize];
    GetKeywordName(block, slot, name);
    GetKeywordText(block, slot, text);
    keywords.push_back({slot, GetKeywordKind(block, slot), name, text});
  }
  return keywords;
}

// The record's first two bytes read as a big-endian word: bytes 0x12 0x34 give 0x1234. A record
// shorter than two bytes gives 0.
uint16_t DateWord(const std::string& data) {
  if (data.size() < 2) return 0;
  return static_cast<uint16_t>((static_cast<uint8_t>(data[0]) << 8) | static_cast<uint8_t>(data[1]));
}

// A line's TAB-separated fields as a JSON array of readable texts.
json FieldsAsJson(const std::string& line) {
  json fields = json::array();
  // Unescaped, unlike the text output, so that JSON holds the characters themselves as UTF-8.
  for (const std::string& field : Fields(line)) fields.push_back(Readable(field, false));
  return fields;
}

// Numbers routes and entries from 1 by their place in log.routes and log.entries, which hold
// indexes into log.database.records. The number is that place, not the record index, and it
// matches the text listing.
json AsJson(const TrainingLogView& log, int order) {
  const uint8_t* block = log.block;
  json out;
  out["database"] = LogDatabaseName;
  out["hasApplicationInfo"] = log.hasHeader;
  // Only the lowest bit is tested, so the handheld's own order is either day first or month first.
  // The desktop's order can also be year first.
  out["dateOrder"] = (GetDayFirstDates(block) & 1) ? "day first" : "month first";
  out["desktopDateOrder"] = order == 1 ? "day first" : order == 2 ? "year first" : "month first";
  out["sports"] = json::array();
  // The loop starts at slot 1, so slot 0 is never listed. This matches ShowText and the 1 to
  // SportSlotCount - 1 range used for an entry's category.
  for (int slot = 1; slot < SportSlotCount; ++slot) {
    if (!SportSlotUsed(block, slot)) continue;
    out["sports"].push_back({{"slot", slot},
                             {"name", Readable(SportName(block, slot), false)},
                             {"letter", Readable(std::string(1, static_cast<char>(GetSportLetter(block, slot))), false)},
                             {"distanceUnit", DistanceUnitText(GetDistanceUnit(block, slot))},
                             {"paceUnit", PaceUnitText(GetPaceUnit(block, slot))}});
  }
  out["keywords"] = json::array();
  for (const KeywordView& keyword : UsedKeywords(block)) {
    out["keywords"].push_back({{"slot", keyword.slot}, {"kind", keyword.kind},
                               {"name", Readable(keyword.name, false)}, {"text", Readable(keyword.text, false)}});
  }
  out["routes"] = json::array();
  for (size_t n = 0; n < log.routes.size(); ++n) {
    const HandheldRecordView& record = log.database.records[log.routes[n]];
    std::string line = LineOfRecord(record.data);
    out["routes"].push_back({{"number", n + 1}, {"uniqueId", record.uniqueId}, {"line", Readable(line, false)},
                             {"fields", FieldsAsJson(line)}});
  }
  out["entries"] = json::array();
  for (size_t n = 0; n < log.entries.size(); ++n) {
    const HandheldRecordView& record = log.database.records[log.entries[n]];
    std::string line = LineOfRecord(record.data);
    // A category of 0 or SportSlotCount and above gives an empty sport, so SportName is never
    // called outside the listed slots.
    json entry = {{"number", n + 1},
                  {"uniqueId", record.uniqueId},
                  {"date", DateTextOfWord(DateWord(record.data), order)},
                  {"category", record.category},
                  {"sport", record.category >= 1 && record.category < SportSlotCount
                                ? Readable(SportName(block, record.category), false)
                                : ""},
                  {"changed", (record.attributes & RecordChangedAttribute) != 0},
                  {"line", Readable(line, false)},
                  {"fields", FieldsAsJson(line)}};
    out["entries"].push_back(entry);
  }
  return out;
}

// In text output, a category outside 1 to SportSlotCount - 1 shows as "(none)"; otherwise the
// sport's name is shown with its control characters escaped.
std::string SportText(const uint8_t* block, int category) {
  return category >= 1 && category < SportSlotCount ? Readable(SportName(block, category), true) : "(none)";
}

void ShowText(const HomeLayout& home, const TrainingLogView& log, int order) {
  const uint8_t* block = log.block;
  printf("KRVLog: the training log in %s/KRVLog.pdb\n", home.handheld.c_str());
  printf("Dates on the handheld: %s; shown here in the desktop's order, %s\n",
         (GetDayFirstDates(block) & 1) ? "day first (dd/mm/yy)" : "month first (mm/dd/yy)", OrderText(order));
  // This note is printed in addition to the listings below, which are still printed from
  // log.block.
  if (!log.hasHeader) printf("No application info block: no sports, dates month first\n");
  printf("\nSports (%d):\n", SportCount(block));
  for (int slot = 1; slot < SportSlotCount; ++slot) {
    if (!SportSlotUsed(block, slot)) continue;
    printf("  %-15s  letter %s  distance in \"%s\"  pace in \"%s\"\n", Readable(SportName(block, slot), true).c_str(),
           Readable(std::string(1, static_cast<char>(GetSportLetter(block, slot))), true).c_str(),
           DistanceUnitText(GetDistanceUnit(block, slot)), PaceUnitText(GetPaceUnit(block, slot)));
  }
  std::vector<KeywordView> keywords = UsedKeywords(block);
  // Unlike the sports heading, which takes its count from SportCount, the keyword count is the
  // number of slots UsedKeywords found.
  printf("\nKeywords (%zu):\n", keywords.size());
  for (const KeywordView& keyword : keywords) {
    printf("  %-31s  %s (kind %d)\n", Readable(keyword.name, true).c_str(), Readable(keyword.text, true).c_str(),
           keyword.kind);
  }
  printf("\nRoutes (%zu):\n", log.routes.size());
  for (size_t n = 0; n < log.routes.size(); ++n) {
    printf("  %3zu  %s\n", n + 1, JoinedFields(LineOfRecord(log.database.records[log.routes[n]].data)).c_str());
  }
  printf("\nEntries (%zu):\n", log.entries.size());
  // The column widths match the printf below: three-digit number, eight-character date,
  // fifteen-character sport, seven-character mark.
  printf("    #  date      sport            mark     fields\n");
  for (size_t n = 0; n < log.entries.size(); ++n) {
    const HandheldRecordView& record = log.database.records[log.entries[n]];
    std::string date = DateTextOfWord(DateWord(record.data), order);
    std::string sport = SportText(block, record.category);
    // An empty date text prints as "undated". The changed attribute bit prints as "changed", and
    // when it is clear a "-" is printed.
    printf("  %3zu  %-8s  %-15s  %-7s  %s\n", n + 1, date.empty() ? "undated" : date.c_str(), sport.c_str(),
           (record.attributes & RecordChangedAttribute) ? "changed" : "-",
           JoinedFields(LineOfRecord(record.data)).c_str());
  }
}

int RunShow(const ShowArguments& arguments) {
  // The HeldHome lives until RunShow returns, so the home stays held while the log is read and
  // printed.
  HeldHome held;
  HomeLayout home = OpenHandheld(arguments.home, &held, "hotsync handheld show", arguments.waitSeconds);
  TrainingLogView log = ReadTrainingLog(home);
  // The date order is read after the home is opened and held.
  int order = DesktopDateOrder(home);
  if (arguments.json) {
    printf("%s\n", AsJson(log, order).dump(2).c_str());
  } else {
    ShowText(home, log, order);
  }
  return 0;
}

}  // namespace

// A locale-date-order in hotsync.conf wins and is returned as it stands. Otherwise
// KRVSYNC_DATE_ORDER counts only when it is exactly "1" or "2". Any other case, such as "12", "0"
// or an unset variable, gives 0, which means month first.
int DesktopDateOrder(const HomeLayout& home) {
  HostSettings settings = ReadHostSettings(home.settings);
  if (settings.hasLocaleDateOrder) return settings.localeDateOrder;
  const char* env = getenv("KRVSYNC_DATE_ORDER");
  if (env != nullptr && (env[0] == '1' || env[0] == '2') && env[1] == '\0') return env[0] - '0';
  return 0;
}

// Gives the date, the sport and the fields from the second one onward. Field 0 is left out, and
// the separator is chosen by index, so empty fields keep theirs: with an empty date text, the line
// "x\tb\t\tc" gives "undated SPORT b |  | c".
std::string EntrySummary(const TrainingLogView& log, size_t recordIndex, int order) {
  const HandheldRecordView& record = log.database.records[recordIndex];
  std::string date = DateTextOfWord(DateWord(record.data), order);
  std::vector<std::string> fields = Fields(LineOfRecord(record.data));
  std::string text;
  for (size_t i = 1; i < fields.size(); ++i) text += (i == 1 ? "" : " | ") + Readable(fields[i], true);
  return (date.empty() ? "undated" : date) + " " + SportText(log.block, record.category) + " " + text;
}

void AddHandheldShowCommand(CLI::App* handheld, int* status) {
  // The arguments are static because the callback runs after this function has returned, once the
  // command line is parsed. The callback captures only the status pointer.
  static ShowArguments arguments;
  CLI::App* show = AddHomeCommand(handheld, "show", "show the training log as the handheld shows it",
      "Shows the training log: its sports, date order, keywords, routes and entries.\n"
      "Entries are numbered from 1 (the numbers edit, delete, mark and unmark take),\n"
      "with their date in the desktop's order, their sport by name, \"changed\" when\n"
      "the next sync sends them up, and their fields separated by \" | \".",
      &arguments.home);
  AddWaitOption(show, &arguments.waitSeconds);
  AddSwitch(show, "--json", &arguments.json,
            "print the same as one JSON object: database, dateOrder, desktopDateOrder,\n"
            "sports, keywords, routes and entries (number, uniqueId, date, category, sport,\n"
            "changed, line, fields)");
  show->callback([status] { *status = RunShow(arguments); });
}
