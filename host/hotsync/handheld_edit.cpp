// The handheld's training log changed as its owner changes it on the
// handheld: `handheld add`, `edit`, `delete`, `mark`, `unmark` and
// `set-header`.  Text given for the handheld (UTF-8, from the terminal or a
// header file) is converted to the handheld's character set first
// (handheld_charset.h).  Every change is checked first, as the handheld
// would check it, and refused with UsageError before anything is written;
// the log is then written back once, atomically, by the virtual handheld.
#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "formats/host_api.h"
#include "host/handheld_access/handheld_charset.h"
#include "host/handheld_access/training_log_text.h"
#include "host/hotsync/command_options.h"
#include "host/hotsync/handheld_commands.h"
#include "host/hotsync/home/usage_error.h"

namespace {

// An entry given either as one transfer-file line or as --date, --sport and
// fields.
struct EntryArguments {
  // Empty unless --date was given. With date and sport both empty, WORDS must be one whole
  // transfer line.
  std::string date;
  std::string sport;
  // For edit, the first word is the entry number, which EntryLine skips.
  std::vector<std::string> words;
};

// One instance serves every edit subcommand. Only delete, mark and unmark read numbers, only mark
// and unmark read all, and only set-header reads file.
struct EditArguments {
  std::string home;
  EntryArguments entry;
  std::vector<std::string> numbers;
  bool all = false;
  std::string file;
  int waitSeconds = kDefaultHomeWaitSeconds;
};

// `before` goes in front of the WORDS help so that edit can say the number comes first. The
// options only fill *entry; EntryLine decides which of the two forms was given.
void AddEntryOptions(CLI::App* command, EntryArguments* entry, const std::string& before) {
  command->add_option("WORDS", entry->words,
                      before + "the entry: one transfer-file line (the date, two spaces, the sport letter,\n"
                               "then the fields separated by TABs), or with --date and --sport the fields\n"
                               "(distance, time, route, keyword, ...), each a word")
      ->type_name("LINE|FIELD...");
  AddSingleOption(command, "--date", &entry->date,
                  "the entry's date, in the handheld's order (mm/dd/yy, or dd/mm/yy when it\n"
                  "writes dates day first)",
                  "DATE");
  AddSingleOption(command, "--sport", &entry->sport, "the entry's sport letter (one of the sports list)", "LETTER");
}

// The handheld's bytes of text the user gave in UTF-8; refuses, naming
// `what`, text that is not UTF-8 or holds a character the handheld cannot.
std::string HandheldBytes(const std::string& utf8, const std::string& what) {
  HandheldTextResult converted = HandheldTextOfUtf8(utf8);
  // Any status but Converted is refused. The message names `what` and then the converter's
  // problem, e.g. "refused: field 2 " followed by the reason.
  if (converted.status != HandheldTextStatus::Converted) throw UsageError("refused: " + what + " " + converted.problem);
  return converted.text;
}

// The entry line the words and options give, in the handheld's bytes.
std::string EntryLine(const EntryArguments& entry, size_t firstWord) {
  // firstWord is 0 for add and 1 for edit, which skips the entry number. Clamping with min makes a
  // firstWord past the end give no words, instead of an iterator beyond end().
  std::vector<std::string> words(entry.words.begin() + static_cast<long>(std::min(firstWord, entry.words.size())),
                                 entry.words.end());
  // With neither option given, the words must be exactly one argument: the quoted line with its
  // TABs. It is converted whole and checked later by CheckedEntry.
  if (entry.date.empty() && entry.sport.empty()) {
    if (words.size() != 1) {
      throw UsageError("give the entry as one line (quoted, fields separated by TABs), or as --date DATE "
                       "--sport LETTER FIELD...");
    }
    return HandheldBytes(words[0], "the entry");
  }
  if (entry.date.empty() || entry.sport.empty()) throw UsageError("--date and --sport go together: give both");
  std::string sport = HandheldBytes(entry.sport, "the sport letter");
  // The length is checked after conversion. One UTF-8 character that the handheld holds as a
  // single byte therefore passes, while two letters do not.
  if (sport.size() != 1) throw UsageError("--sport takes one letter, not '" + ReadableHandheldText(sport) + "'");
  // Follows the transfer-file layout: the date, two spaces, the letter, then each field after a
  // TAB. For example, --date 11/20/26 --sport R 5.20 0:44:05 gives 11/20/26, two spaces, R, TAB,
  // 5.20, TAB, 0:44:05, with the letter at index 10.
  std::string line = HandheldBytes(entry.date, "the date") + "  " + sport;
  for (size_t i = 0; i < words.size(); ++i) line += "\t" + HandheldBytes(words[i], "field " + std::to_string(i + 1));
  // With no fields, a lone TAB still follows the sport letter.
  if (words.empty()) line += "\t";
  return line;
}

// The record index of entry `text` (1-based, as show numbers entries).
size_t EntryIndex(const TrainingLogView& log, const std::string& text) {
  char* end = nullptr;
  // strtol must consume the whole text, so "3x" and "" are refused, as are 0 and numbers past the
  // count. With 5 entries, "5" yields entries[4].
  long number = strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || number < 1 || static_cast<size_t>(number) > log.entries.size()) {
    throw UsageError("there is no entry " + text + ": the training log has " + std::to_string(log.entries.size()) +
                     " entries, numbered from 1 as hotsync handheld show lists them");
  }
  return log.entries[static_cast<size_t>(number) - 1];
}

// set-header is the only caller that passes a block and replace = true; the others pass null and
// only the records they change. Any failure becomes a UsageError, so no success line is printed
// after it.
void Write(const std::string* appInfo, bool replace, const std::vector<HandheldRecordView>& records) {
  std::string error;
  if (!ChangeTrainingLog(appInfo, replace, records, &error)) {
    throw UsageError("cannot change the training log: " + error);
  }
}

HandheldRecordView CheckedEntry(const TrainingLogView& log, const std::string& line) {
  // The line is checked against the log's own header block (its sports and date order). An empty
  // problem means it may be written, and the record is then built marked changed.
  std::string problem = EntryLineProblem(log.block, line);
  if (!problem.empty()) throw UsageError("refused: " + problem);
  return EntryRecord(log.block, line, RecordChangedAttribute);
}

// The line is converted and checked only after the home is locked and the log read, because the
// check needs the log's header. The number printed is the count of entries read, plus one.
int RunAdd(const EditArguments& arguments) {
  HeldHome held;
  HomeLayout home = OpenHandheld(arguments.home, &held, "hotsync handheld add", arguments.waitSeconds);
  TrainingLogView log = ReadTrainingLog(home);
  HandheldRecordView record = CheckedEntry(log, EntryLine(arguments.entry, 0));
  Write(nullptr, false, {record});
  fprintf(stderr, "Added entry %zu, marked changed\n", log.entries.size() + 1);
  return 0;
}

int RunEdit(const EditArguments& arguments) {
  if (arguments.entry.words.empty()) throw UsageError("give the entry's number, then the entry");
  HeldHome held;
  HomeLayout home = OpenHandheld(arguments.home, &held, "hotsync handheld edit", arguments.waitSeconds);
  TrainingLogView log = ReadTrainingLog(home);
  size_t index = EntryIndex(log, arguments.entry.words[0]);
  HandheldRecordView record = CheckedEntry(log, EntryLine(arguments.entry, 1));
  const HandheldRecordView& old = log.database.records[index];
  // The new text keeps the old record's unique id and its attributes with the changed mark added,
  // so the other attribute bits survive the edit.
  record.uniqueId = old.uniqueId;
  record.attributes = static_cast<uint8_t>(old.attributes | RecordChangedAttribute);
  Write(nullptr, false, {record});
  fprintf(stderr, "Changed entry %s, marked changed\n", arguments.entry.words[0].c_str());
  return 0;
}

// The records of the entries named (or all of them), each once.
std::vector<size_t> ChosenEntries(const TrainingLogView& log, const EditArguments& arguments) {
  // --all takes every entry in log order. Otherwise duplicates are dropped by a linear scan, so "2
  // 2 5" chooses two records, in the order first named.
  if (arguments.all && !arguments.numbers.empty()) throw UsageError("give entry numbers or --all, not both");
  if (arguments.all) return log.entries;
  if (arguments.numbers.empty()) throw UsageError("give the numbers of the entries, or --all");
  std::vector<size_t> chosen;
  for (const std::string& number : arguments.numbers) {
    size_t index = EntryIndex(log, number);
    bool seen = false;
    for (size_t c : chosen) seen = seen || c == index;
    if (!seen) chosen.push_back(index);
  }
  return chosen;
}

// Sets and clears attributes of the entries named (or all of them) in one
// write; returns their record indexes, each once, in the order named.
std::vector<size_t> ChangeAttributes(const TrainingLogView& log, const EditArguments& arguments, uint8_t set,
                                     uint8_t clear) {
  std::vector<size_t> chosen = ChosenEntries(log, arguments);
  std::vector<HandheldRecordView> records;
  for (size_t index : chosen) {
    HandheldRecordView record = log.database.records[index];
    // Clear happens before set. Delete clears nothing and sets deleted and changed, mark sets
    // changed, and unmark clears changed; every other bit stays as it was.
    record.attributes = static_cast<uint8_t>((record.attributes & ~clear) | set);
    records.push_back(record);
  }
  // All chosen records go in one Write call, so a failure reports none of them changed.
  Write(nullptr, false, records);
  return chosen;
}

int RunSetMark(const EditArguments& arguments, const char* command, uint8_t set, uint8_t clear, const char* done) {
  HeldHome held;
  HomeLayout home = OpenHandheld(arguments.home, &held, command, arguments.waitSeconds);
  TrainingLogView log = ReadTrainingLog(home);
  size_t count = ChangeAttributes(log, arguments, set, clear).size();
  // count is of distinct entries, and "entr" takes "y" or "ies", e.g. "Marked changed: 3 entries".
  fprintf(stderr, "%s %zu entr%s\n", done, count, count == 1 ? "y" : "ies");
  return 0;
}

// Deletes the entries named and says, one line each, which entry went: its
// number, date, sport and fields.
int RunDelete(const EditArguments& arguments) {
  HeldHome held;
  HomeLayout home = OpenHandheld(arguments.home, &held, "hotsync handheld delete", arguments.waitSeconds);
  TrainingLogView log = ReadTrainingLog(home);
  // Deleted records are only marked deleted and changed; they stay in the database.
  std::vector<size_t> deleted =
      ChangeAttributes(log, arguments, RecordDeletedAttribute | RecordChangedAttribute, 0);
  int order = DesktopDateOrder(home);
  for (size_t index : deleted) {
    // The log was read before the write and still lists the deleted records. Each index is
    // therefore found in log.entries, and its position gives the number show used.
    size_t number = 1;
    while (log.entries[number - 1] != index) ++number;
    fprintf(stderr, "Deleted entry %zu: %s\n", number, EntrySummary(log, index, order).c_str());
  }
  return 0;
}

int RunSetHeader(const EditArguments& arguments) {
  // The file is read, converted and parsed before the home is opened, so a bad file is refused
  // without taking the lock.
  std::ifstream in(arguments.file, std::ios::binary);
  if (!in) throw UsageError("cannot read " + arguments.file + ": give a transfer file with a header");
  std::ostringstream content;
  content << in.rdbuf();
  std::string block;
  std::vector<HandheldRecordView> routes;
  std::vector<std::string> rest;
  std::vector<std::string> lines = TransferLines(content.str());
  for (size_t i = 0; i < lines.size(); ++i) {
    // Every line becomes handheld bytes first, and a refusal names the file and the 1-based line.
    lines[i] = HandheldBytes(lines[i], arguments.file + " line " + std::to_string(i + 1));
  }
  // ReadLogHeader fills the new application info block and the route records from the header
  // sections, and puts the lines after the header in rest. A non-empty result is the reason for
  // refusing.
  std::string problem = ReadLogHeader(lines, &block, &routes, &rest);
  if (!problem.empty()) throw UsageError(arguments.file + " " + problem);
  HeldHome held;
  HomeLayout home = OpenHandheld(arguments.home, &held, "hotsync handheld set-header", arguments.waitSeconds);
  TrainingLogView log = ReadTrainingLog(home);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(block.data());
  // The routes first, then the entries with the categories of the new
  // sports list; every entry must still name a listed sport.
  std::vector<HandheldRecordView> records = routes;
  for (size_t index : log.entries) {
    HandheldRecordView record = log.database.records[index];
    // The sport letter is read at index 10, after an eight-character date and two spaces. A record
    // whose data does not form an entry line keeps its old category.
    std::string line = LineOfRecord(record.data);
    if (IsEntryLine(line)) {
      int category = SportCategoryOf(bytes, static_cast<uint8_t>(line[10]));
      if (category == NoSportCategory) {
        throw UsageError("refused: entry " + ReadableHandheldText(line.substr(0, 8)) + " has the sport letter '" +
                         ReadableHandheldText(line.substr(10, 1)) + "', which " + arguments.file + " does not list");
      }
      record.category = category;
    }
    records.push_back(record);
  }
  // Written with the new block and replace = true. The records passed are the new routes and then
  // every entry; the old routes are not among them.
  Write(&block, true, records);
  // Lines after the header are only reported; adding entries is left to add.
  if (!rest.empty()) {
    fprintf(stderr, "hotsync: the %zu lines after the header of %s were not loaded (use hotsync handheld add)\n",
            rest.size(), arguments.file.c_str());
  }
  fprintf(stderr, "Set the sports, date order, %zu routes and the keywords from %s\n", routes.size(),
          arguments.file.c_str());
  return 0;
}

}  // namespace

void AddHandheldEditCommands(CLI::App* handheld, int* status) {
  // Static because the callbacks run after this function returns. The six subcommands share it,
  // and only the chosen one runs.
  static EditArguments arguments;
  CLI::App* add = AddHomeCommand(handheld, "add", "add an entry, as made on the handheld",
      "Adds an entry as the handheld application would: a new record, marked changed\n"
      "since the last HotSync, in the category of its sport, its date packed in the\n"
      "log's date order.  A date that names no day or lies after 2031, a sport letter\n"
      "not in the sports list, a control character or a line longer than 1021\n"
      "characters is refused.  The text is taken as UTF-8 and held in the handheld's\n"
      "character set, Windows-1252; a character it cannot hold is refused.  Example:\n"
      "  hotsync handheld add --date 11/20/26 --sport R 5.20 0:44:05 'River loop' Easy",
      &arguments.home);
  AddWaitOption(add, &arguments.waitSeconds);
  AddEntryOptions(add, &arguments.entry, "");
  // Each callback stores its command's result in *status. A UsageError thrown inside a callback
  // leaves through the parse call.
  add->callback([status] { *status = RunAdd(arguments); });

  CLI::App* edit = AddHomeCommand(handheld, "edit", "change an entry and mark it changed",
      "Replaces entry NUMBER (as show numbers them) and marks it changed; checked as add is.", &arguments.home);
  AddWaitOption(edit, &arguments.waitSeconds);
  AddEntryOptions(edit, &arguments.entry, "the entry's NUMBER, then ");
  edit->callback([status] { *status = RunEdit(arguments); });

  CLI::App* remove = AddHomeCommand(handheld, "delete", "delete entries",
      "Deletes entries as the handheld does: each record is marked deleted (and\n"
      "changed) and no longer shown, counted or sent up.  Each entry deleted is named\n"
      "on standard error by its number, date, sport and fields.",
      &arguments.home);
  AddWaitOption(remove, &arguments.waitSeconds);
  // delete requires at least one number and offers no --all.
  remove->add_option("NUMBER", arguments.numbers, "the entries' numbers, as show numbers them")->required();
  remove->callback([status] {
    // Cleared so that ChosenEntries takes only the numbers given.
    arguments.all = false;
    *status = RunDelete(arguments);
  });

  // Built with add_subcommand and AddHomeOption rather than AddHomeCommand, so mark, like unmark,
  // carries no footer.
  CLI::App* mark = handheld->add_subcommand("mark", "mark entries changed (the next sync sends them up)");
  AddHomeOption(mark, &arguments.home);
  AddWaitOption(mark, &arguments.waitSeconds);
  // Not required, because --all is the alternative. ChosenEntries refuses both being given and
  // neither being given.
  mark->add_option("NUMBER", arguments.numbers, "the entries' numbers, as show numbers them");
  AddSwitch(mark, "--all", &arguments.all, "every entry");
  mark->callback([status] { *status = RunSetMark(arguments, "hotsync handheld mark", RecordChangedAttribute, 0, "Marked changed:"); });

  CLI::App* unmark = handheld->add_subcommand("unmark", "clear the changed mark of entries");
  AddHomeOption(unmark, &arguments.home);
  AddWaitOption(unmark, &arguments.waitSeconds);
  unmark->add_option("NUMBER", arguments.numbers, "the entries' numbers, as show numbers them");
  AddSwitch(unmark, "--all", &arguments.all, "every entry");
  unmark->callback([status] { *status = RunSetMark(arguments, "hotsync handheld unmark", 0, RecordChangedAttribute, "Cleared the mark of"); });

  CLI::App* header = AddHomeCommand(handheld, "set-header", "set sports, date order, routes and keywords",
      "Sets the training log's sports, date order, routes and keywords from the header\n"
      "of a transfer file (\"Sports List:\", \"Preferences:\", \"Routes:\", \"Keywords:\"\n"
      "sections, as PalmLog.dat holds them).  The routes replace the old ones; the\n"
      "entries keep their text and marks, take the category of their sport in the new\n"
      "list (refused when their letter is not in it) and get new unique ids.  The file\n"
      "is read as UTF-8 and held in the handheld's character set, Windows-1252.",
      &arguments.home);
  AddWaitOption(header, &arguments.waitSeconds);
  header->add_option("FILE", arguments.file, "the transfer file")->required();
  header->callback([status] { *status = RunSetHeader(arguments); });
}
