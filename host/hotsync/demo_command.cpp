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

#include "formats/host_api.h"
#include "host/handheld_access/handheld_access.h"
#include "host/handheld_access/training_log_text.h"
#include "host/hotsync/command_options.h"
#include "host/hotsync/commands.h"
#include "host/hotsync/conduit_library.h"
#include "host/hotsync/home/home.h"
#include "host/hotsync/home/usage_error.h"
#include "host/hotsync/sync_command.h"
#include "host/sync_manager/virtual_handheld.h"

namespace fs = std::filesystem;

namespace {

// One static instance is filled by CLI11 while parsing and read by the callback.
struct DemoArguments {
  std::string home;
  std::string examples;
  int waitSeconds = kDefaultHomeWaitSeconds;
};

std::string ReadWholeFile(const std::string& path) {
  // Read in binary mode so CR bytes reach TransferLines unchanged.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw UsageError("cannot read sample file " + path + ": give the sample folder with --examples DIR");
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// The callback builds everything under the staging layout `stage`, which is renamed into place as
// `root`. Records are appended in order: the header's routes, then the log's entries unchanged
// (attribute 0), then handheld-new.dat's entries marked changed. Lines that are not entry lines
// are dropped from both files.
void MakeDemoHome(const std::string& examples, const std::string& root) {
  std::string summary;
  MakeHomeAtomically(root, [&](const HomeLayout& stage, const HomeLayout& home) {
    std::string block;
    std::vector<HandheldRecordView> records;
    std::vector<std::string> lines;
    std::vector<std::string> entries;
    std::string problem =
        ReadLogHeader(TransferLines(ReadWholeFile(examples + "/handheld-log.dat")), &block, &records, &lines);
    if (!problem.empty()) throw UsageError(examples + "/handheld-log.dat " + problem);
    for (const std::string& line : lines) {
      if (IsEntryLine(line)) entries.push_back(line);
    }
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(block.data());
    for (const std::string& line : entries) records.push_back(EntryRecord(bytes, line, 0));
    size_t changed = 0;
    for (const std::string& line : TransferLines(ReadWholeFile(examples + "/handheld-new.dat"))) {
      if (!IsEntryLine(line)) continue;
      records.push_back(EntryRecord(bytes, line, RecordChangedAttribute));
      ++changed;
    }
    int keywords = 0;
    for (int slot = 0; slot < KeywordSlotCount; ++slot) keywords += KeywordSlotUsed(bytes, slot) ? 1 : 0;
    // Routes are counted as whatever is not an entry: 3 routes, 10 entries and 2 changed make 15
    // records, and 15-10-2 = 3.
    summary = std::to_string(SportCount(bytes)) + " sports, " + std::to_string(records.size() - entries.size() - changed) +
              " routes, " + std::to_string(keywords) + " keywords, " + std::to_string(entries.size()) +
              " entries and " + std::to_string(changed) + " entries changed since the last HotSync";
    // The virtual handheld must point at the staging folder before CreateTrainingLog, so the log
    // is written into the new home.
    if (VirtualHandheldSetFolder(stage.handheld.c_str()) != 0) {
      throw UsageError("cannot use " + stage.handheld + ": " + VirtualHandheldLastError());
    }
    std::string failure;
    if (!CreateTrainingLog(block, records, &failure)) throw UsageError("cannot make the demo handheld: " + failure);

    WriteFileAtomically(stage.root + "/desktop/Season.DAT", ReadWholeFile(examples + "/Season.DAT"));
    // Named from the user folder, so that a copied or moved home merges
    // into its own desktop log.
    WriteFileAtomically(stage.user + "MergeLog.txt", PathInFolder("..", "desktop/Season.DAT"));
    WriteFileAtomically(stage.user + "Download.dat", ReadWholeFile(examples + "/Download.dat"));
    HostSettings settings;
    // The date order is stored as set, 0, rather than left unset.
    settings.hasLocaleDateOrder = true;
    settings.localeDateOrder = 0;
    WriteHostSettings(stage.settings, settings);
  });
  // Paths are printed from `root`, as the staging folder no longer exists once the home is in
  // place.
  HomeLayout home = LayoutOf(root);
  fprintf(stderr, "Made the demo home %s:\n", home.root.c_str());
  fprintf(stderr, "  handheld/KRVLog.pdb   %s\n", summary.c_str());
  fprintf(stderr, "  desktop/Season.DAT    the desktop program's log, named in user/MergeLog.txt\n");
  fprintf(stderr, "  user/Download.dat     an entry made on the desktop, waiting for the handheld\n\n");
}

// Declared here because it is defined after RunDemo in the same unnamed namespace.
std::string DefaultExamplesFolder();

int RunDemo(const DemoArguments& arguments) {
  std::string examples = arguments.examples;
  if (examples.empty()) examples = DefaultExamplesFolder();
  HomeLayout home = LayoutOf(ResolveHome(arguments.home));
  std::error_code error;
  // An exists() error counts as no folder, so a demo home is attempted there. An existing home
  // gets another session with its data untouched, and any other folder is refused.
  if (!fs::exists(home.root, error) || IsEmptyFolder(home.root)) {
    MakeDemoHome(examples, home.root);
  } else if (IsHome(home)) {
    fprintf(stderr, "%s is already a hotsync home: running another session on it, its data as they are\n",
            home.root.c_str());
  } else {
    throw UsageError(home.root + " is neither empty nor a hotsync home: give the demo a new or empty folder");
  }
  fprintf(stderr, "HotSync session \"Synchronize new entries\" on %s:\n", home.root.c_str());
  // Flushed so that this line comes out before anything the session writes.
  fflush(stderr);
  SyncRequest request;
  request.home = home.root;
  request.hasAction = true;
  request.action = 0;
  request.waitSeconds = arguments.waitSeconds;
  // This name is what another command's refusal shows as the home's user.
  request.command = "hotsync demo";
  return RunSync(request);
}

// The sample files: the source tree's examples/ when it is there, else the
// copy installed with the command (PREFIX/share/krvconduit/examples).
std::string DefaultExamplesFolder() {
  std::error_code error;
#ifdef KRV_SOURCE_DIR
  // Only builds that define KRV_SOURCE_DIR look in the source tree, and only when its examples
  // folder is there.
  if (fs::is_directory(std::string(KRV_SOURCE_DIR) + "/examples", error)) {
    return std::string(KRV_SOURCE_DIR) + "/examples";
  }
#endif
  // No argv0 is at hand here, so if the system cannot name the program this resolves from ".".
  // PREFIX/bin then leads to PREFIX/share/krvconduit/examples.
  return (fs::path(ProgramFolder(nullptr)).parent_path() / "share" / "krvconduit" / "examples").string();
}

}  // namespace

void AddDemoCommand(CLI::App* app, int* status) {
  // Static because the callback runs after parsing has ended and reads the values CLI11 stored
  // here.
  static DemoArguments arguments;
  CLI::App* command = AddHomeCommand(app, "demo", "make a home with sample data and run a session on it",
      "Makes a home with sample data (a handheld with sports, routes, keywords and\n"
      "entries changed since the last HotSync, a desktop log named in MergeLog.txt,\n"
      "a Download.dat) when the folder does not exist or is empty, then runs a\n"
      "\"Synchronize new entries\" session on it.  On an existing home it runs another\n"
      "session and leaves the home's data as they are; any other folder is refused.",
      &arguments.home);
  AddWaitOption(command, &arguments.waitSeconds);
  AddSingleOption(command, "--examples", &arguments.examples,
                  "the folder of the sample files (default: the examples/ of the source tree,\n"
                  "else the copy installed with hotsync)",
                  "DIR");
  // The callback runs only when `demo` was given, after the whole command line has parsed, and
  // stores RunDemo's exit status.
  command->callback([status] { *status = RunDemo(arguments); });
}
