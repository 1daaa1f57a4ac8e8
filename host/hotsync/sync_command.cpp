// `hotsync sync`: one HotSync session on the home folder.
//
// Everything that can be wrong with the input (options, home, settings, the
// handheld's databases, the registry file, the conduit library) is checked
// before anything is changed; only then does the session run.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "host/hotsync/commands.h"
#include "host/hotsync/conduit_library.h"
#include "host/hotsync/home.h"
#include "host/hotsync/home_checks.h"
#include "host/hotsync/usage_error.h"
#include "host/hotsync_log/hotsync_log_control.h"
#include "host/sync_manager/virtual_handheld.h"

namespace {

struct PlannedFailure {
  std::string operation;
  int32_t code;
  uint32_t nth;
};

struct SyncOptions {
  std::string home;
  std::string conduit;
  bool hasAction = false;
  int32_t action = 0;
  bool hardReset = false;
  bool hasLocaleDateOrder = false;
  int32_t localeDateOrder = 0;
  std::vector<PlannedFailure> failures;
  bool trace = false;
};

const char kUsage[] =
    "usage: hotsync sync [--home DIR] [--action sync|upload|download|nothing|N] [--hard-reset]\n"
    "                    [--locale-date-order 0|1|2] [--fail OPERATION=CODE[@N]]... [--trace]\n"
    "                    [--conduit PATH]\n"
    "Runs one HotSync session of the Korvalo conduit on the home folder.\n";

bool ParseInt32(const std::string& text, int32_t* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  long long parsed = strtoll(text.c_str(), &end, 10);
  if (*end != '\0' || parsed < INT32_MIN || parsed > INT32_MAX) return false;
  *value = static_cast<int32_t>(parsed);
  return true;
}

int32_t ParseAction(const std::string& text) {
  if (text == "sync") return 0;
  if (text == "upload") return 2;
  if (text == "download") return 3;
  if (text == "nothing") return 6;
  int32_t value = 0;
  if (!ParseInt32(text, &value)) {
    throw UsageError("--action takes sync, upload, download, nothing or a number, not '" + text + "'");
  }
  return value;
}

PlannedFailure ParseFailure(const std::string& text) {
  size_t equals = text.find('=');
  if (equals == std::string::npos || equals == 0) {
    throw UsageError("--fail takes OPERATION=CODE[@N], not '" + text + "'");
  }
  PlannedFailure failure{text.substr(0, equals), 0, 1};
  std::string rest = text.substr(equals + 1);
  size_t at = rest.find('@');
  int32_t nth = 1;
  if (!ParseInt32(rest.substr(0, at), &failure.code) || failure.code == 0 ||
      (at != std::string::npos && (!ParseInt32(rest.substr(at + 1), &nth) || nth < 1))) {
    throw UsageError("--fail takes OPERATION=CODE[@N] with a nonzero CODE and N >= 1, not '" + text + "'");
  }
  failure.nth = static_cast<uint32_t>(nth);
  return failure;
}

SyncOptions ParseSyncOptions(int argc, char** argv) {
  SyncOptions options;
  for (int i = 0; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--home") {
      options.home = OptionValue(argc, argv, &i);
    } else if (arg == "--conduit") {
      options.conduit = OptionValue(argc, argv, &i);
    } else if (arg == "--action") {
      options.hasAction = true;
      options.action = ParseAction(OptionValue(argc, argv, &i));
    } else if (arg == "--hard-reset") {
      options.hardReset = true;
    } else if (arg == "--locale-date-order") {
      std::string value = OptionValue(argc, argv, &i);
      if (value != "0" && value != "1" && value != "2") {
        throw UsageError("--locale-date-order takes 0, 1 or 2, not '" + value + "'");
      }
      options.hasLocaleDateOrder = true;
      options.localeDateOrder = value[0] - '0';
    } else if (arg == "--fail") {
      options.failures.push_back(ParseFailure(OptionValue(argc, argv, &i)));
    } else if (arg == "--trace") {
      options.trace = true;
    } else {
      throw UsageError("unknown option '" + arg + "' (see hotsync sync --help)");
    }
  }
  return options;
}

void SetEnvironment(const char* name, const std::string& value) {
#if defined(_WIN32)
  _putenv_s(name, value.c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

void PrintLine(const char* text, int32_t activity, void* context) {
  fputs(text, stdout);
  fputc('\n', stdout);
  fflush(stdout);
}

std::string Now() {
  time_t now = time(nullptr);
  struct tm local;
#if defined(_WIN32)
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

}  // namespace

int RunSyncCommand(int argc, char** argv) {
  for (int i = 0; i < argc; ++i) {
    if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
      fputs(kUsage, stdout);
      return 0;
    }
  }
  SyncOptions options = ParseSyncOptions(argc, argv);
  HomeLayout home = LayoutOf(ResolveHome(options.home));
  CheckHomeFolder(home);
  HostSettings settings = ReadHostSettings(home.settings);

  int32_t action = 0;
  bool usedNextAction = false;
  ConduitLibrary conduit;
  std::string error;
  if (!LoadConduitLibrary(options.conduit, nullptr, &conduit, &error)) throw UsageError(error);
  if (options.hasAction) {
    action = options.action;
  } else if (settings.hasNextAction) {
    action = settings.nextAction;
    usedNextAction = true;
  } else if (settings.hasDefaultAction) {
    action = settings.defaultAction;
  } else {
    uint32_t answer = 0;
    uint32_t size = sizeof answer;
    if (conduit.getConduitInfo == nullptr || conduit.getConduitInfo(2, nullptr, &answer, &size) != 0) {
      throw UsageError("the conduit has no default action; give --action");
    }
    action = static_cast<int32_t>(answer);
  }

  CheckHandheldDatabases(home);
  CheckRegistryFile(home);
  for (const PlannedFailure& failure : options.failures) {
    if (!IsSyncManagerOperation(failure.operation)) {
      throw UsageError("--fail: unknown Sync Manager operation '" + failure.operation + "'");
    }
  }

  // The input is sound: from here on the session runs.
  PrepareHome(home);
  SetEnvironment("KRVSYNC_HOME", home.root);
  if (options.hasLocaleDateOrder || settings.hasLocaleDateOrder) {
    int32_t order = options.hasLocaleDateOrder ? options.localeDateOrder : settings.localeDateOrder;
    SetEnvironment("KRVSYNC_DATE_ORDER", std::to_string(order));
  }
  if (VirtualHandheldSetFolder(home.handheld.c_str()) != 0) {
    throw UsageError("cannot use " + home.handheld + ": " + VirtualHandheldLastError());
  }
  for (const PlannedFailure& failure : options.failures) {
    VirtualHandheldFailCall(failure.operation.c_str(), failure.code, failure.nth);
  }

  SyncProperties properties;
  memset(&properties, 0, sizeof properties);
  properties.syncType = action;
  if (home.user.size() >= sizeof properties.userFolder) {
    throw UsageError("the user folder path " + home.user + " is too long");
  }
  memcpy(properties.userFolder, home.user.c_str(), home.user.size() + 1);
  properties.resetState = options.hardReset ? 2 : 0;

  HotSyncLogClear();
  HotSyncLogSetListener(PrintLine, nullptr);
  std::string started = Now();
  int32_t result = conduit.openConduit(nullptr, &properties);
  HotSyncLogSetListener(nullptr, nullptr);

  {
    std::ofstream log(home.log, std::ios::binary | std::ios::app);
    log << "HotSync " << started << " - " << ActionName(action) << " (" << action << ")"
        << (options.hardReset ? ", after a hard reset" : "") << "\n";
    for (uint32_t i = 0; i < HotSyncLogCount(); ++i) log << HotSyncLogText(i) << "\n";
    if (result != 0) log << "OpenConduit returned " << result << "\n";
    log << "\n";
  }
  if (usedNextAction) {
    settings.hasNextAction = false;
    WriteHostSettings(home.settings, settings);
  }
  if (options.trace) {
    for (uint32_t i = 0; i < VirtualHandheldJournalCount(); ++i) {
      fprintf(stderr, "%s\n", VirtualHandheldJournalText(i));
    }
  }
  if (result != 0) {
    fprintf(stderr, "OpenConduit returned %d\n", result);
    return 1;
  }
  return 0;
}
