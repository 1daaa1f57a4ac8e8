// `hotsync init`: makes an empty home, ready for a first session: a handheld
// whose training log has a starter sports list and no entries, an empty
// desktop log named in the user folder's MergeLog.txt, and hotsync.conf
// with the desktop's date order.
#include <stdio.h>

#include <filesystem>

#include <string>
#include <vector>

#include "host/handheld_access/handheld_access.h"
#include "host/handheld_access/training_log_text.h"
#include "host/hotsync/command_options.h"
#include "host/hotsync/commands.h"
#include "host/hotsync/home/home.h"
#include "host/hotsync/home/usage_error.h"
#include "host/sync_manager/virtual_handheld.h"

namespace {

struct InitArguments {
  std::string home;
  bool dayFirst = false;
};

// The sports a new training log starts with; `handheld set-header` changes
// them.
std::string StarterHeader(bool dayFirst) {
  return std::string("Sports List: 3\rRun\tRMmpm\rBike\tBMmph\rSwim\tSY   \r") + "Preferences: 1  1  1  " +
         (dayFirst ? "2" : "1") + "  1  1\r";
}

int RunInit(const InitArguments& arguments) {
  HomeLayout home = LayoutOf(ResolveHome(arguments.home));
  if (IsHome(home)) {
    fprintf(stderr, "%s is already a hotsync home: left as it is\n", home.root.c_str());
    return 0;
  }
  std::error_code error;
  if (std::filesystem::exists(home.root, error) && !IsEmptyFolder(home.root)) {
    throw UsageError(home.root + " is neither empty nor a hotsync home: give hotsync init a new or empty folder");
  }
  MakeHomeAtomically(home.root, [&](const HomeLayout& stage, const HomeLayout& /*final*/) {
    std::string block;
    std::vector<HandheldRecordView> routes;
    std::vector<std::string> entries;
    ReadLogHeader(TransferLines(StarterHeader(arguments.dayFirst)), &block, &routes, &entries);
    if (VirtualHandheldSetFolder(stage.handheld.c_str()) != 0) {
      throw UsageError("cannot use " + stage.handheld + ": " + VirtualHandheldLastError());
    }
    std::string failure;
    if (!CreateTrainingLog(block, routes, &failure)) throw UsageError("cannot make the training log: " + failure);
    // The desktop program's log starts as the same header and no entries
    // (an empty file would stop the automerge).
    std::string desktopLog;
    for (const std::string& line : TransferLines(StarterHeader(arguments.dayFirst) + "Routes:  0\rKeywords:  0\r")) {
      desktopLog += line + "\r\n";
    }
    WriteFileAtomically(stage.root + "/desktop/Log.DAT", desktopLog);
    // Named from the user folder, so that a copied or moved home merges
    // into its own desktop log.
    WriteFileAtomically(stage.user + "MergeLog.txt", PathInFolder("..", "desktop/Log.DAT"));
    HostSettings settings;
    settings.hasLocaleDateOrder = true;
    settings.localeDateOrder = arguments.dayFirst ? 1 : 0;
    WriteHostSettings(stage.settings, settings);
  });
  fprintf(stderr,
          "Made the hotsync home %s:\n"
          "  handheld/KRVLog.pdb  the training log: sports Run (R), Bike (B), Swim (S), no entries\n"
          "  desktop/Log.DAT      the desktop program's log (the same sports, no entries), named in user/MergeLog.txt\n"
          "  hotsync.conf         dates %s\n"
          "Add entries with hotsync handheld add, then run hotsync sync.\n",
          home.root.c_str(), arguments.dayFirst ? "day first (dd/mm/yy)" : "month first (mm/dd/yy)");
  return 0;
}

}  // namespace

void AddInitCommand(CLI::App* app, int* status) {
  static InitArguments arguments;
  CLI::App* command = AddHomeCommand(app, "init", "make an empty home",
      "Makes an empty home in a new or empty folder: a handheld whose training log\n"
      "has the sports Run (R), Bike (B) and Swim (S) and no entries (change them with\n"
      "hotsync handheld set-header), a desktop log desktop/Log.DAT with no entries named in\n"
      "user/MergeLog.txt, and hotsync.conf.  On an existing home it changes nothing.",
      &arguments.home);
  AddSwitch(command, "--day-first", &arguments.dayFirst,
            "dates are written day first (dd/mm/yy) on the handheld and the desktop\n"
            "(default: month first, mm/dd/yy)");
  command->callback([status] { *status = RunInit(arguments); });
}
