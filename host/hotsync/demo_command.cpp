// `hotsync demo`: makes a home with the sample data of examples/ when the
// home does not exist yet (or is an empty folder), then runs a "Synchronize
// new entries" session on it.  Run again, it runs another session on the
// same home.
//
// The home is built in a temporary folder beside it and renamed into place
// only when complete, so a failure leaves nothing half-made.
#include <stdio.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "formats/entry_dates.h"
#include "formats/log_app_info.h"
#include "formats/transfer_file.h"
#include "host/hotsync/command_options.h"
#include "host/hotsync/commands.h"
#include "host/hotsync/handheld_access.h"
#include "host/hotsync/home.h"
#include "host/hotsync/usage_error.h"
#include "host/sync_manager/virtual_handheld.h"

namespace fs = std::filesystem;

namespace {

const char kUsage[] =
    "usage: hotsync demo [--home DIR] [--examples DIR]\n"
    "Makes a home with sample data (unless it exists) and runs a \"Synchronize new\n"
    "entries\" session on it.  --examples names the folder of the sample files\n"
    "(default: the examples/ folder of the source tree).\n";

const uint8_t kChangedOnHandheld = 0x40;

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw UsageError("cannot read sample file " + path);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// The lines of a transfer file: split at CR, LF dropped.
std::vector<std::string> TransferLines(const std::string& content) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : content) {
    if (c == '\r') {
      lines.push_back(line);
      line.clear();
    } else if (c != '\n') {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

bool IsEntryLine(const std::string& line) { return line.size() > 10 && line[2] == '/' && line[5] == '/'; }

// The handheld's log from a transfer file with a header: the block from the
// sports, preferences and keywords sections, the routes as records.  Entry
// lines are returned separately.
void ReadSampleLog(const std::vector<std::string>& lines, std::string* block,
                   std::vector<HandheldRecordView>* routes, std::vector<std::string>* entries) {
  block->assign(LogAppInfoSize, '\0');
  uint8_t* bytes = reinterpret_cast<uint8_t*>(&(*block)[0]);
  BuildEmptyLogAppInfo(bytes);
  size_t i = 0;
  if (i < lines.size() && IsSportsHeader(lines[i].c_str())) {
    int32_t count = ScanHeaderCount(lines[i].c_str(), "Sports List:");
    ++i;
    for (int32_t s = 0; s < count && i < lines.size(); ++s, ++i) ApplySportLine(bytes, s + 1, lines[i].c_str());
    if (i < lines.size()) SetDayFirstDates(bytes, DayFirstFromPreferencesLine(lines[i++].c_str()));
  }
  if (i < lines.size() && IsRoutesHeader(lines[i].c_str())) {
    int32_t count = ScanHeaderCount(lines[i].c_str(), "Routes:");
    ++i;
    for (int32_t r = 0; r < count && i < lines.size(); ++r, ++i) {
      HandheldRecordView route;
      route.category = RouteCategory;
      route.data = TrainingLogRecord(0, lines[i]);
      routes->push_back(route);
    }
  }
  if (i < lines.size() && IsKeywordsHeader(lines[i].c_str())) {
    int32_t count = ScanHeaderCount(lines[i].c_str(), "Keywords:");
    ++i;
    for (int32_t k = 0; k < count && i < lines.size(); ++k, ++i) ApplyKeywordLine(bytes, k, lines[i].c_str());
  }
  for (; i < lines.size(); ++i) {
    if (IsEntryLine(lines[i])) entries->push_back(lines[i]);
  }
}

HandheldRecordView EntryRecord(const uint8_t* block, const std::string& line, uint8_t attributes) {
  HandheldRecordView record;
  record.attributes = attributes;
  record.category = NoSportCategory;
  uint8_t letter = static_cast<uint8_t>(line[10]);
  int sports = SportCount(block);
  for (int slot = 1; slot <= sports; ++slot) {
    if (GetSportLetter(block, slot) == letter) {
      record.category = slot;
      break;
    }
  }
  record.data = TrainingLogRecord(PackEntryDate(line.c_str(), GetDayFirstDates(block)), line);
  return record;
}

bool IsEmptyFolder(const std::string& path) {
  std::error_code error;
  return fs::is_directory(path, error) && fs::is_empty(path, error);
}

void MakeDemoHome(const std::string& examples, const std::string& root) {
  fs::path final = fs::path(root);
  fs::path staging = final.parent_path() / (final.filename().string() + ".making");
  std::error_code error;
  fs::remove_all(staging, error);
  HomeLayout stage = LayoutOf(staging.string());
  HomeLayout home = LayoutOf(final.string());
  for (const std::string& folder : {stage.root, stage.handheld, stage.user, stage.windows,
                                    stage.root + "/desktop"}) {
    if (!fs::create_directories(folder, error) && error) {
      throw UsageError("cannot make " + folder + ": " + error.message());
    }
  }
  std::string summary;
  try {
    std::string block;
    std::vector<HandheldRecordView> records;
    std::vector<std::string> entries;
    ReadSampleLog(TransferLines(ReadWholeFile(examples + "/handheld-log.dat")), &block, &records, &entries);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(block.data());
    for (const std::string& line : entries) records.push_back(EntryRecord(bytes, line, 0));
    size_t changed = 0;
    for (const std::string& line : TransferLines(ReadWholeFile(examples + "/handheld-new.dat"))) {
      if (!IsEntryLine(line)) continue;
      records.push_back(EntryRecord(bytes, line, kChangedOnHandheld));
      ++changed;
    }
    int keywords = 0;
    for (int slot = 0; slot < KeywordSlotCount; ++slot) keywords += KeywordSlotUsed(bytes, slot) ? 1 : 0;
    summary = std::to_string(SportCount(bytes)) + " sports, " + std::to_string(records.size() - entries.size() - changed) +
              " routes, " + std::to_string(keywords) + " keywords, " + std::to_string(entries.size()) +
              " entries and " + std::to_string(changed) + " entries changed since the last HotSync";
    if (VirtualHandheldSetFolder(stage.handheld.c_str()) != 0) {
      throw UsageError("cannot use " + stage.handheld + ": " + VirtualHandheldLastError());
    }
    std::string failure;
    if (!CreateTrainingLog(block, records, &failure)) throw UsageError("cannot make the demo handheld: " + failure);

    std::string desktopLog = home.root + "/desktop/Season.DAT";
    WriteFileAtomically(stage.root + "/desktop/Season.DAT", ReadWholeFile(examples + "/Season.DAT"));
    WriteFileAtomically(stage.user + "MergeLog.txt", desktopLog);
    WriteFileAtomically(stage.user + "Download.dat", ReadWholeFile(examples + "/Download.dat"));
    HostSettings settings;
    settings.hasLocaleDateOrder = true;
    settings.localeDateOrder = 0;
    WriteHostSettings(stage.settings, settings);
  } catch (...) {
    fs::remove_all(staging, error);
    throw;
  }
  if (IsEmptyFolder(final.string())) fs::remove(final, error);
  fs::rename(staging, final, error);
  if (error) {
    fs::remove_all(staging, error);
    throw UsageError("cannot make " + final.string());
  }
  printf("Made the demo home %s:\n", home.root.c_str());
  printf("  handheld/KRVLog.pdb   %s\n", summary.c_str());
  printf("  desktop/Season.DAT    the desktop program's log, named in user/MergeLog.txt\n");
  printf("  user/Download.dat     an entry made on the desktop, waiting for the handheld\n\n");
}

}  // namespace

int RunDemoCommand(int argc, char** argv) {
  CommandOptions options = ParseCommandOptions(argc, argv, "demo", OptionHome | OptionExamples, false);
  if (options.help) {
    fputs(kUsage, stdout);
    return 0;
  }
  std::string examples = options.examples;
#ifdef KRV_SOURCE_DIR
  if (examples.empty()) examples = std::string(KRV_SOURCE_DIR) + "/examples";
#endif
  if (examples.empty()) throw UsageError("give the folder of the sample files with --examples DIR");
  HomeLayout home = LayoutOf(ResolveHome(options.home));
  std::error_code error;
  if (!fs::exists(home.root, error) || IsEmptyFolder(home.root)) {
    MakeDemoHome(examples, home.root);
  }
  printf("HotSync session \"Synchronize new entries\" on %s:\n", home.root.c_str());
  std::string root = home.root;
  char homeFlag[] = "--home";
  char actionFlag[] = "--action";
  char action[] = "sync";
  std::vector<char*> args = {homeFlag, &root[0], actionFlag, action};
  return RunSyncCommand(static_cast<int>(args.size()), args.data());
}
