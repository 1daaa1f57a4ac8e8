// `hotsync configure`: the user picks the conduit's action in its dialog, as
// from the HotSync Manager's menu.  The dialog opens on the action the next
// session would run; OK with "Set As Default" stores the choice as the
// default action, OK without it as the action of the next session only.
#include <stdio.h>
#include <string.h>

#include <filesystem>
#include <string>

#include "host/hotsync/command_options.h"
#include "host/hotsync/commands.h"
#include "host/hotsync/conduit_library.h"
#include "host/hotsync/home/home.h"
#include "host/hotsync/home/home_lock.h"
#include "host/hotsync/home/usage_error.h"
#include "host/hotsync/home_checks.h"

namespace {

// The action the next session would run: the next-session choice, else the
// default, else the conduit's own default.
bool CurrentAction(const HostSettings& settings, const ConduitLibrary& conduit, int32_t* action) {
  if (settings.hasNextAction) {
    *action = settings.nextAction;
    return true;
  }
  if (settings.hasDefaultAction) {
    *action = settings.defaultAction;
    return true;
  }
  uint32_t answer = 0;
  uint32_t size = sizeof answer;
  if (conduit.getConduitInfo == nullptr || conduit.getConduitInfo(2, nullptr, &answer, &size) != 0) {
    return false;
  }
  *action = static_cast<int32_t>(answer);
  return true;
}

// Names `path` as the desktop log in "MergeLog.txt": from the user folder
// when it lies in the home (so that a copied home merges into its own), else
// as given, and then kept in hotsync.conf as the user's choice of a log
// outside the home.
int ChooseDesktopLog(const HomeLayout& home, HostSettings* settings, const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path log = fs::weakly_canonical(fs::absolute(path, error), error);
  if (error || log.filename().empty()) throw UsageError("cannot use " + path + " as the desktop log");
  fs::path root = fs::weakly_canonical(home.root, error);
  fs::path inside = log.lexically_relative(root);
  std::string named;
  if (!inside.empty() && *inside.begin() != "..") {
    named = fs::path("..").append(inside.string()).make_preferred().string();
    settings->desktopLog.clear();
  } else {
    named = log.make_preferred().string();
    settings->desktopLog = named;
  }
  WriteFileAtomically(home.user + "MergeLog.txt", named);
  WriteHostSettings(home.settings, *settings);
  printf("Desktop log: %s\n", log.string().c_str());
  return 0;
}

struct ConfigureArguments {
  std::string home;
  std::string conduit;
  std::string desktopLog;
  int waitSeconds = kDefaultHomeWaitSeconds;
};

int RunConfigure(const ConfigureArguments& options) {
  const std::string& conduitPath = options.conduit;
  HomeLayout home = LayoutOf(ResolveHome(options.home));
  HeldHome held;
  held.Take(home, "hotsync configure", options.waitSeconds);
  CheckHomeFolder(home);
  HostSettings settings = ReadHostSettings(home.settings);
  if (!options.desktopLog.empty()) return ChooseDesktopLog(home, &settings, options.desktopLog);
  ConduitLibrary conduit;
  std::string error;
  if (!LoadConduitLibrary(conduitPath, nullptr, &conduit, &error)) throw UsageError(error);
  if (conduit.configureConduit == nullptr) throw UsageError("the conduit does not export ConfigureConduit");
  int32_t action = 0;
  if (!CurrentAction(settings, conduit, &action)) throw UsageError("the conduit has no default action");

  SyncPreference preference;
  memset(&preference, 0, sizeof preference);
  preference.syncType = static_cast<uint32_t>(action);
  preference.preferenceScope = 0;
  int32_t result = conduit.configureConduit(&preference);
  if (result != 0) {
    printf("Cancelled: the action stays %s\n", ActionName(action).c_str());
    return 1;
  }
  int32_t chosen = static_cast<int32_t>(preference.syncType);
  if (preference.preferenceScope == 1) {
    // The new default also governs the next session.
    settings.hasDefaultAction = true;
    settings.defaultAction = chosen;
    settings.hasNextAction = false;
    WriteHostSettings(home.settings, settings);
    printf("Default action: %s (%d)\n", ActionName(chosen).c_str(), chosen);
  } else if (preference.preferenceScope == 2) {
    settings.hasNextAction = true;
    settings.nextAction = chosen;
    WriteHostSettings(home.settings, settings);
    printf("Action for the next HotSync only: %s (%d)\n", ActionName(chosen).c_str(), chosen);
  } else {
    fprintf(stderr, "hotsync: the conduit returned scope %u; nothing kept\n", preference.preferenceScope);
    return 1;
  }
  return 0;
}

}  // namespace

void AddConfigureCommand(CLI::App* app, int* status) {
  static ConfigureArguments arguments;
  CLI::App* command = AddHomeCommand(app, "configure", "choose the conduit's action in its dialog",
      "Shows the Korvalo conduit's action dialog (in the terminal: S, D, U, N choose an\n"
      "action, A ticks \"Set As Default\", Enter is OK, Esc is Cancel) and keeps the\n"
      "chosen action in hotsync.conf: as the default when \"Set As Default\" is ticked,\n"
      "else for the next session only.  Exits 0 on OK, 1 on Cancel.\n"
      "With --desktop-log PATH it shows no dialog and names PATH as the desktop\n"
      "program's log that synchronize sessions merge into (in user/MergeLog.txt); a\n"
      "log outside the home is merged into only when chosen this way.",
      &arguments.home);
  AddWaitOption(command, &arguments.waitSeconds);
  AddConduitOption(command, &arguments.conduit);
  command->add_option("--desktop-log", arguments.desktopLog,
                      "name PATH as the desktop log the automerge merges into, instead of choosing the action");
  command->callback([status] { *status = RunConfigure(arguments); });
}
