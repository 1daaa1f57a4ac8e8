// `hotsync sync`: one HotSync session on the home folder.
//
// Everything that can be wrong with the input (options, home, settings, the
// training log's database, the registry file, the conduit library) is
// checked before anything is changed; only then does the session run.
// Standard output carries exactly the session's HotSync log lines; what
// hotsync itself says (the action it runs, the summary, the trace) goes to
// standard error.
#include "host/hotsync/sync_command.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "host/hotsync/command_options.h"
#include "host/hotsync/commands.h"
#include "host/hotsync/conduit_library.h"
#include "host/hotsync/home/handheld_identity.h"
#include "host/hotsync/home/home.h"
#include "host/hotsync/home/home_lock.h"
#include "host/hotsync/home/local_time.h"
#include "host/hotsync/home/message_text.h"
#include "host/hotsync/home/usage_error.h"
#include "host/hotsync/home_checks.h"
#include "host/hotsync/network_session/listening_sync.h"
#include "host/hotsync_log/hotsync_log_control.h"
#include "host/sync_manager/virtual_handheld.h"

namespace {

// Raw option values as the command-line parser fills them; RequestOf turns them into a
// SyncRequest. An empty string or a false switch means the option was not given, and RequestOf
// relies on that to tell "given" from "default".
struct SyncArguments {
  std::string home;
  std::string conduit;
  std::string action;
  bool hardReset = false;
  std::string localeDateOrder;
  std::vector<std::string> failures;
  bool trace = false;
  std::string listen;
  bool keepListening = false;
  int timeoutSeconds = 0;  // 0: not given (60 with --listen)
  bool virtualHandheld = false;
  // Starts at the default wait, so the request carries a wait even when no wait option is given.
  int waitSeconds = kDefaultHomeWaitSeconds;
};

// Shown as the footer of `hotsync sync --help`; the exit statuses it lists are those RunSync and
// the session lambda return.
const char kDescription[] =
    "Runs one HotSync session of the Korvalo conduit on the home folder.\n"
    "Standard output gets the session's HotSync log lines, one per line, exactly as\n"
    "the conduit added them; hotsync's own lines (the action it runs, a closing\n"
    "summary, the --trace journal) go to standard error.  The exit status is 0\n"
    "whenever the session ran: the conduit reports trouble in the HotSync log, not\n"
    "in its result.  Lines to look for: \"Korvalo - Uploaded N new entries to ...\",\n"
    "\"Korvalo - Uploaded entries merged into ...\", \"Korvalo - Downloaded N new\n"
    "entries\"; trouble starts \"Korvalo - Problem ...\" or says an automerge was\n"
    "aborted or not activated.  The exit status is 1 when the conduit returned\n"
    "nonzero (it could not connect: the code is printed), 2 for bad input.";

// The names here are exactly the ones ParseAction accepts, with the numbers it maps them to.
const char kActionHelp[] =
    "the action to run, by name or number:\n"
    "  sync (0)     \"Synchronize new entries\": entries changed on the handheld go up\n"
    "               to PalmLog.dat and are merged into the desktop log, then\n"
    "               Download.dat comes down; 1 does the same\n"
    "  upload (2)   \"Upload handheld log to desktop\": the whole log, header and\n"
    "               every entry, into PalmLog.dat\n"
    "  download (3) \"Download desktop log to handheld\": the handheld's records are\n"
    "               replaced by Download.dat's header and entries\n"
    "  nothing (6)  \"Do Nothing\": one log line, the handheld untouched\n"
    "any other number is passed to the conduit as is, to test how it treats it\n"
    "(default: the action chosen with hotsync configure, else the conduit's own)";

// Accepts only a whole decimal number in int32 range: strtoll leaves `end` on the first character
// it could not use, so "12x" stops on 'x' and is refused. An overflowing text is clamped by
// strtoll to the long long limits, which then fail the range test.
bool ParseInt32(const std::string& text, int32_t* value) {
  // An empty text would leave `end` on the terminator and read as 0, so it is refused here first.
  if (text.empty()) return false;
  char* end = nullptr;
  long long parsed = strtoll(text.c_str(), &end, 10);
  if (*end != '\0' || parsed < INT32_MIN || parsed > INT32_MAX) return false;
  *value = static_cast<int32_t>(parsed);
  return true;
}

// Known names map to the action numbers listed in kActionHelp; any other text must be an int32 and
// passes unchanged, e.g. "7" gives 7, which RunSync later warns about but still runs.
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

// The operation names, comma-separated, with a line break before a line
// would pass `width` characters (0: one line).
std::string OperationNames(size_t width = 0) {
  // lineStart is where the current line begins in `names`, so names.size() - lineStart is that
  // line's length so far, including the comma just added.
  std::string names;
  size_t lineStart = 0;
  for (const std::string& name : SyncManagerOperations()) {
    if (!names.empty()) {
      names += ",";
      // The +1 counts the space that would follow the comma. With width 72, a line already 60 long
      // and a 14-character name, 60 + 14 + 1 = 75 > 72, so the name starts a new line.
      if (width > 0 && names.size() - lineStart + name.size() + 1 > width) {
        names += "\n";
        lineStart = names.size();
      } else {
        names += " ";
      }
    }
    names += name;
  }
  return names;
}

// Parses OPERATION=CODE[@N]: for a known operation X, "X=-5@3" gives code -5 and nth 3, and "X=-5"
// gives nth 1. An '=' at position 0 means an empty operation name and is refused.
PlannedFailure ParseFailure(const std::string& text) {
  size_t equals = text.find('=');
  if (equals == std::string::npos || equals == 0) {
    throw UsageError("--fail takes OPERATION=CODE[@N], not '" + text + "'");
  }
  PlannedFailure failure;
  failure.operation = text.substr(0, equals);
  if (!IsSyncManagerOperation(failure.operation)) {
    throw UsageError("--fail: unknown Sync Manager operation '" + failure.operation + "'; the operations are " +
                     OperationNames());
  }
  std::string rest = text.substr(equals + 1);
  // With no '@', `at` is npos and rest.substr(0, at) is the whole rest, so the code is read from
  // all of it and nth stays 1.
  size_t at = rest.find('@');
  int32_t nth = 1;
  // A zero code is refused, as is an N below 1; the second ParseInt32 runs only when an '@' was
  // found.
  if (!ParseInt32(rest.substr(0, at), &failure.code) || failure.code == 0 ||
      (at != std::string::npos && (!ParseInt32(rest.substr(at + 1), &nth) || nth < 1))) {
    throw UsageError("--fail takes OPERATION=CODE[@N] with a nonzero CODE and N >= 1, not '" + text + "'");
  }
  failure.nth = static_cast<uint32_t>(nth);
  return failure;
}

// Copies and parses the arguments, then refuses option combinations that do not go together, so a
// bad --fail or --action is reported before any home is touched.
SyncRequest RequestOf(const SyncArguments& arguments) {
  SyncRequest request;
  request.home = arguments.home;
  request.conduit = arguments.conduit;
  if (!arguments.action.empty()) {
    request.hasAction = true;
    request.action = ParseAction(arguments.action);
  }
  request.hardReset = arguments.hardReset;
  if (!arguments.localeDateOrder.empty()) {
    request.hasLocaleDateOrder = true;
    // The parser's check allows only "0", "1" or "2", so the first character minus '0' is 0, 1 or
    // 2.
    request.localeDateOrder = arguments.localeDateOrder[0] - '0';
  }
  for (const std::string& text : arguments.failures) request.failures.push_back(ParseFailure(text));
  request.trace = arguments.trace;
  request.listen = arguments.listen;
  request.keepListening = arguments.keepListening;
  // The default of 60 is applied even without --listen; the check below tests the raw argument, so
  // the default alone never trips it.
  request.timeoutSeconds = arguments.timeoutSeconds != 0 ? arguments.timeoutSeconds : 60;
  request.virtualHandheld = arguments.virtualHandheld;
  request.waitSeconds = arguments.waitSeconds;
  if (request.keepListening && request.listen.empty()) throw UsageError("--keep-listening goes with --listen");
  if (arguments.timeoutSeconds != 0 && request.listen.empty()) throw UsageError("--timeout goes with --listen");
  if (request.virtualHandheld && !request.listen.empty()) {
    throw UsageError("--virtual syncs the home's virtual handheld, --listen a handheld that connects: give one");
  }
  return request;
}

// Overwrites any value already in the environment.
void SetEnvironment(const char* name, const std::string& value) {
#if defined(_WIN32)
  _putenv_s(name, value.c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

// The HotSync log listener: each line goes to standard output as the conduit adds it, flushed at
// once so the lines appear while the session is still running.
void PrintLine(const char* text, int32_t activity, void* context) {
  fputs(text, stdout);
  fputc('\n', stdout);
  fflush(stdout);
}

// The session's start time, written into the HotSync.log heading.
std::string Now() { return LocalTimeText(time(nullptr), "%Y-%m-%d %H:%M:%S"); }

// The action numbers listed in kActionHelp; other numbers still run, with a warning.
bool IsConduitAction(int32_t action) { return action == 0 || action == 1 || action == 2 || action == 3 || action == 6; }

// The action of the session: --action, else the next-session choice (then
// *usedNextAction is set), else the default, else the conduit's own.
int32_t ChooseAction(const SyncRequest& request, const HostSettings& settings, const ConduitLibrary& conduit,
                     bool* usedNextAction) {
  *usedNextAction = false;
  // Precedence: --action, then the one-time next action, then the configured default, then the
  // conduit's answer.
  if (request.hasAction) return request.action;
  if (settings.hasNextAction) {
    *usedNextAction = true;
    return settings.nextAction;
  }
  if (settings.hasDefaultAction) return settings.defaultAction;
  uint32_t answer = 0;
  uint32_t size = sizeof answer;
  // A conduit without getConduitInfo, or one whose call returns nonzero, has no default to fall
  // back on.
  if (conduit.getConduitInfo == nullptr || conduit.getConduitInfo(2, nullptr, &answer, &size) != 0) {
    throw UsageError("the conduit has no default action; give --action");
  }
  return static_cast<int32_t>(answer);
}

// A home that has synced a handheld over the network keeps its identity;
// a session on the home's virtual handheld there would upload that empty
// stand-in over the real handheld's PalmLog.dat.  Refused unless asked for
// with --virtual.
void CheckNotBoundToNetworkHandheld(const SyncRequest& request, const HomeLayout& home) {
  // A session over the network, or one explicitly asked for with --virtual, skips the check.
  if (!request.listen.empty() || request.virtualHandheld) return;
  HandheldIdentity owner = ReadHandheldIdentity(SyncedHandheldPath(home.root));
  if (!owner.present) return;
  throw UsageError("this home syncs handheld " + DescribeHandheld(owner.userName, owner.userId) +
                   " over the network: add --listen [ADDRESS:]PORT to sync it, or --virtual to sync the home's "
                   "virtual handheld instead");
}

// A desktop log outside the home is merged into only when the user chose it
// with `hotsync configure --desktop-log`: a home copied or moved from another
// could otherwise still name the other home's log and merge into it.
void CheckDesktopLogChosen(const HomeLayout& home, const HostSettings& settings, int32_t action) {
  if (action != 0 && action != 1) return;  // only a synchronize session merges
  // An empty result means the desktop log is inside the home; a log equal to the configured
  // desktopLog was chosen by the user.
  const std::string outside = MergeLogOutsideHome(home);
  if (outside.empty() || outside == settings.desktopLog) return;
  throw UsageError("user/MergeLog.txt names a desktop log outside this home, " + outside +
                   ", which was not chosen for it (a copied home names the original's log): run hotsync "
                   "configure --desktop-log '" + outside + "' to merge into it, or name a log in this home");
}

// Appends the session's heading (naming a desktop log outside the home,
// when `outside` is not empty) and log lines to HotSync.log.  Returns
// false, with the reason in *reason, when they could not all be written.
bool KeepHotSyncLog(const HomeLayout& home, const std::string& started, int32_t action, bool hardReset,
                    const std::string& outside, int32_t result, std::string* reason) {
  // errno is cleared so that a value left over from an earlier call is not reported as this open's
  // reason.
  errno = 0;
  std::ofstream log(home.log, std::ios::binary | std::ios::app);
  if (!log) {
    *reason = strerror(errno);
    return false;
  }
  // Heading line: "HotSync", the start time, the action name and number, then the hard-reset and
  // outside-log notes only when they apply.
  log << "HotSync " << started << " - " << ActionName(action) << " (" << action << ")"
      << (hardReset ? ", after a hard reset" : "")
      << (outside.empty() ? "" : ", desktop log outside this home: " + outside) << "\n";
  for (uint32_t i = 0; i < HotSyncLogCount(); ++i) log << HotSyncLogText(i) << "\n";
  // A nonzero conduit result is recorded after the session's lines.
  if (result != 0) log << "OpenConduit returned " << result << "\n";
  log << "\n";
  log.flush();
  // The stream state is taken before close, and errno just after the flush, because close can
  // itself fail or change errno.
  bool written = static_cast<bool>(log);
  int error = errno;
  log.close();
  // Both the writes and the close must succeed; when the stream set no errno, the reason falls
  // back to "write error".
  if (written && !log.fail()) return true;
  *reason = error != 0 ? strerror(error) : "write error";
  return false;
}

}  // namespace

// The home is taken first, then every check runs; only after all of them pass does PrepareHome
// change anything.
int RunSync(const SyncRequest& request) {
  HomeLayout home = LayoutOf(ResolveHome(request.home));
  HeldHome held;
  held.Take(home, request.command, request.waitSeconds);
  CheckHomeFolder(home);
  CheckNotBoundToNetworkHandheld(request, home);
  HostSettings settings = ReadHostSettings(home.settings);

  bool usedNextAction = false;
  ConduitLibrary conduit;
  std::string error;
  if (!LoadConduitLibrary(request.conduit, nullptr, &conduit, &error)) throw UsageError(error);
  int32_t action = ChooseAction(request, settings, conduit, &usedNextAction);
  CheckDesktopLogChosen(home, settings, action);

  // A handheld on the network is checked by its own answers, not here.
  std::vector<std::string> damaged;
  // Only the virtual handheld's databases are checked; the damaged ones are reported later, once
  // the session is sure to run.
  if (request.listen.empty()) damaged = CheckHandheldDatabases(home);
  CheckRegistryFile(home);
  // userFolder is a fixed array: the path and its terminator, copied below with size() + 1, must
  // fit in it.
  if (home.user.size() >= sizeof(SyncProperties::userFolder)) {
    throw UsageError("the user folder path " + home.user + " is too long: choose a shorter --home");
  }

  // The input is sound: from here on the session runs.
  PrepareHome(home);
  // Set before any session runs; the date order is set only when given, and the option wins over
  // hotsync.conf.
  SetEnvironment("KRVSYNC_HOME", home.root);
  if (request.hasLocaleDateOrder || settings.hasLocaleDateOrder) {
    int32_t order = request.hasLocaleDateOrder ? request.localeDateOrder : settings.localeDateOrder;
    SetEnvironment("KRVSYNC_DATE_ORDER", std::to_string(order));
  }
  // Setting the virtual handheld's folder can fail; the reason comes from
  // VirtualHandheldLastError.
  if (VirtualHandheldSetFolder(home.handheld.c_str()) != 0) {
    throw UsageError("cannot use " + home.handheld + ": " + VirtualHandheldLastError());
  }
  for (const std::string& problem : damaged) {
    fprintf(stderr, "hotsync: leaving a damaged database alone (the conduit does not use it): %s\n",
            MessageText(problem).c_str());
  }
  if (!IsConduitAction(action)) {
    fprintf(stderr, "hotsync: action %d is none of the conduit's actions; passing it to the conduit as is\n",
            action);
  }

  // One session of the conduit on whatever the Sync Manager operations
  // stand on now: the journal and the fault plan start afresh for it.
  SessionRunner session = [&](const std::string& where) -> int32_t {
    if (!request.listen.empty()) {
      // A listening desktop serves one handheld after another; the settings
      // may have changed (hotsync configure) while the home was not held.
      settings = ReadHostSettings(home.settings);
      // Sets usedNextAction afresh, so a next action consumed by one handheld is not cleared again
      // for the next one.
      action = ChooseAction(request, settings, conduit, &usedNextAction);
    }
    // The journal and the fault plan are reset and the planned failures reapplied, so each session
    // counts N-th calls from its own start.
    VirtualHandheldClearJournal();
    VirtualHandheldKeepJournal(request.trace ? 1 : 0);  // only --trace reads it
    VirtualHandheldClearFaults();
    for (const PlannedFailure& failure : request.failures) {
      VirtualHandheldFailCall(failure.operation.c_str(), failure.code, failure.nth);
    }
    fprintf(stderr, "hotsync: HotSync session \"%s\" (action %d)%s on %s\n", ActionName(action).c_str(), action,
            request.hardReset ? " after a hard reset" : "", where.c_str());
    // A desktop log outside the home is named, so that a home copied from
    // another does not merge into the other's log unseen.
    const std::string outside = MergeLogOutsideHome(home);
    if (!outside.empty()) {
      fprintf(stderr, "hotsync: merging into a desktop log outside this home, named in user/MergeLog.txt: %s\n",
              MessageText(outside).c_str());
    }
    fflush(stderr);

    SyncProperties properties;
    // Zeroes every field not set below.
    memset(&properties, 0, sizeof properties);
    properties.syncType = action;
    memcpy(properties.userFolder, home.user.c_str(), home.user.size() + 1);
    // A hard reset is passed as reset state 2, and 0 otherwise.
    properties.resetState = request.hardReset ? 2 : 0;

    // The log is cleared so HotSyncLogCount and the log lines cover this session only; the
    // listener is removed once the conduit returns.
    HotSyncLogClear();
    HotSyncLogSetListener(PrintLine, nullptr);
    std::string started = Now();
    int32_t result = conduit.openConduit(nullptr, &properties);
    HotSyncLogSetListener(nullptr, nullptr);

    std::string logFailure;
    bool logKept = KeepHotSyncLog(home, started, action, request.hardReset, outside, result, &logFailure);
    // The next action is used once: it is cleared and the settings rewritten right after the
    // session that used it.
    if (usedNextAction) {
      settings.hasNextAction = false;
      WriteHostSettings(home.settings, settings);
      usedNextAction = false;
    }
    if (request.trace) {
      for (uint32_t i = 0; i < VirtualHandheldJournalCount(); ++i) {
        fprintf(stderr, "%s\n", VirtualHandheldJournalText(i));
      }
    }
    if (!logKept) {
      fprintf(stderr, "hotsync: the HotSync log could not be kept: %s: %s\n", MessageText(home.log).c_str(),
              logFailure.c_str());
    }
    // A nonzero result skips the summary; RunSync and the listening loop map it to exit status 1.
    if (result != 0) {
      fprintf(stderr, "OpenConduit returned %d\n", result);
      return result;
    }
    uint32_t lines = HotSyncLogCount();
    std::string kept = logKept ? "kept in " + home.log : "not kept: " + home.log + " could not be written";
    fprintf(stderr, "hotsync: session done: %u HotSync log line%s (%s); desktop files in %s\n", lines,
            lines == 1 ? "" : "s", kept.c_str(), home.user.c_str());
    return result;
  };
  // Listening serves the handhelds that connect through the same session lambda; otherwise one
  // session runs on the virtual handheld, 0 giving 0 and anything else 1.
  if (!request.listen.empty()) return RunListeningSync(request, home, session, &held);
  return session(home.root) == 0 ? 0 : 1;
}

void AddSyncCommand(CLI::App* app, int* status) {
  // Static because the parser keeps pointers into it and the callback runs after AddSyncCommand
  // has returned.
  static SyncArguments arguments;
  CLI::App* command = app->add_subcommand("sync", "run one HotSync session");
  command->footer(kDescription);
  AddHomeOption(command, &arguments.home);
  AddSingleOption(command, "--action", &arguments.action, kActionHelp, "sync|upload|download|nothing|N");
  AddSwitch(command, "--hard-reset", &arguments.hardReset,
            "the handheld was hard-reset (its memory wiped): the conduit skips the\n"
            "upload, so the desktop's copy is kept, and restores the training log from\n"
            "PalmLog.dat, then loads a waiting Download.dat; a restore cut short is\n"
            "finished by the next session");
  AddSingleOption(command, "--locale-date-order", &arguments.localeDateOrder,
                  "the desktop's short-date order: 0 month first, 1 day first, 2 year first\n"
                  "(default: hotsync.conf's locale-date-order, else the C library's LC_TIME)",
                  "ORDER")
      ->check(CLI::IsMember({"0", "1", "2"}));
  // Wrapped at 72 columns so the list of operations fits the help text.
  command->add_option("--fail", arguments.failures,
                      "make the N-th call (default 1st) of a Sync Manager operation fail with CODE;\n"
                      "may be repeated.  OPERATION is one of\n" + OperationNames(72))
      ->type_name("OPERATION=CODE[@N]")
      ->allow_extra_args(false);
  AddSwitch(command, "--trace", &arguments.trace, "print the journal of Sync Manager calls on standard error");
  AddConduitOption(command, &arguments.conduit);
  command->add_option("--listen", arguments.listen,
                      "sync a real handheld (or an emulator, or hotsync handheld serve) that\n"
                      "starts a network HotSync to this machine, instead of the virtual handheld:\n"
                      "waits for it on ADDRESS:PORT (default 127.0.0.1:14238; give 0.0.0.0:14238\n"
                      "to accept handhelds from the network; port 0: any free port, printed).  The first handheld is recorded as\n"
                      "the home's; another one is refused before any data moves")
      ->type_name("[ADDRESS:]PORT");
  AddSwitch(command, "--keep-listening", &arguments.keepListening,
            "with --listen: after a session, wait for the next handheld (until interrupted)");
  // The range starts at 1, so 0 can only mean "not given", which RequestOf relies on.
  command->add_option("--timeout", arguments.timeoutSeconds,
                      "with --listen: give a connected handheld up when it says nothing for this\n"
                      "many seconds (default 60)")
      ->type_name("SECONDS")
      ->check(CLI::Range(1, 86400));
  AddSwitch(command, "--virtual", &arguments.virtualHandheld,
            "sync the home's virtual handheld (handheld/) even when the home syncs a\n"
            "handheld over the network (it then holds synced-handheld.conf): without it\n"
            "such a home is refused unless --listen is given");
  AddWaitOption(command, &arguments.waitSeconds);
  // RequestOf runs inside the callback, so a UsageError from parsing --action or --fail is raised
  // only when the sync command actually runs.
  command->callback([status] { *status = RunSync(RequestOf(arguments)); });
}
