// `hotsync handheld`: the virtual handheld as its owner uses it.  This file
// declares the command, opens the handheld and reads the training log for
// its subcommands (show, the edits, the database files).
#include <filesystem>
#include <string>

#include "formats/host_api.h"
#include "host/hotsync/command_options.h"
#include "host/hotsync/commands.h"
#include "host/hotsync/handheld_commands.h"
#include "host/hotsync/home/usage_error.h"
#include "host/hotsync/home_checks.h"
#include "host/sync_manager/virtual_handheld.h"

// Takes the home's lock into *held before checking the folder, so the checks and everything after
// them run under that lock, which lasts as long as the caller's HeldHome. A failure to point the
// virtual handheld at handheld/ becomes a UsageError carrying the library's last error.
HomeLayout OpenHandheld(const std::string& homeOption, HeldHome* held, const std::string& command, int waitSeconds) {
  HomeLayout home = LayoutOf(ResolveHome(homeOption));
  held->Take(home, command, waitSeconds);
  CheckHomeFolder(home);
  if (VirtualHandheldSetFolder(home.handheld.c_str()) != 0) {
    throw UsageError("cannot use " + home.handheld + ": " + VirtualHandheldLastError());
  }
  return home;
}

bool IsRouteRecord(const HandheldRecordView& record) {
  // A RouteCategory record is a route when its data is shorter than two bytes or starts with two
  // zero bytes, where an entry holds its packed date. A record of any other category is never a
  // route.
  return record.category == RouteCategory &&
         (record.data.size() < 2 || (record.data[0] == '\0' && record.data[1] == '\0'));
}

TrainingLogView ReadTrainingLog(const HomeLayout& home) {
  std::string file = PathInFolder(home.handheld, std::string(LogDatabaseName) + ".pdb");
  std::error_code ignored;
  // An error from exists() is ignored, so a log whose presence cannot be checked is reported as
  // missing.
  if (!std::filesystem::exists(file, ignored)) {
    throw UsageError("the handheld has no training log (" + file +
                     "): bring one back with hotsync handheld restore BACKUP-DIR or hotsync handheld install FILE.pdb, "
                     "or run a session, whose download creates it");
  }
  TrainingLogView log;
  std::string error;
  if (!ReadHandheldDatabase(LogDatabaseName, &log.database, &error)) {
    throw UsageError("cannot read " + file + ": " + error +
                     ": restore it with hotsync handheld restore BACKUP-DIR, or remove it to let the next "
                     "download create it");
  }
  // A short or missing block is replaced whole. It is first sized to LogAppInfoSize zero bytes so
  // that BuildEmptyLogAppInfo has room to write into it.
  if (!log.database.hasAppInfo || log.database.appInfo.size() < LogAppInfoSize) {
    // A log made by a download without a header: no sports, month-first
    // dates, as the handheld application starts one.
    log.hasHeader = false;
    log.database.appInfo.assign(LogAppInfoSize, '\0');
    BuildEmptyLogAppInfo(reinterpret_cast<uint8_t*>(&log.database.appInfo[0]));
  }
  log.block = reinterpret_cast<const uint8_t*>(log.database.appInfo.data());
  // Database order is kept, so entry N is the Nth non-route record, and each record lands in
  // exactly one of the two lists.
  for (size_t i = 0; i < log.database.records.size(); ++i) {
    (IsRouteRecord(log.database.records[i]) ? log.routes : log.entries).push_back(i);
  }
  return log;
}

void AddHandheldCommand(CLI::App* app, int* status) {
  CLI::App* handheld = app->add_subcommand("handheld", "look at and change the virtual handheld");
  handheld->footer(
      "The virtual handheld of the home (handheld/, one NAME.pdb per database), as its\n"
      "owner uses it: show the training log, add, edit, delete and mark entries, set\n"
      "its sports, routes and keywords, and list, back up, install and restore its\n"
      "databases.  Entries are numbered as `hotsync handheld show` numbers them.");
  // With require_subcommand(1), a bare `hotsync handheld` is a parse error.
  handheld->require_subcommand(1);
  AddHandheldShowCommand(handheld, status);
  AddHandheldEditCommands(handheld, status);
  AddHandheldFileCommands(handheld, status);
  AddHandheldServeCommand(handheld, status);
}
