// The `hotsync handheld …` commands and what they share: opening the home's
// handheld and reading its training log with its records sorted into routes
// and entries, as `show` numbers them.
#ifndef KRV_HOST_HOTSYNC_HANDHELD_COMMANDS_H
#define KRV_HOST_HOTSYNC_HANDHELD_COMMANDS_H

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "host/handheld_access/handheld_access.h"
#include "host/hotsync/home/home.h"
#include "host/hotsync/home/home_lock.h"

// The training log as `show` presents it.
struct TrainingLogView {
  HandheldDatabaseView database;
  const uint8_t* block = nullptr;  // LogAppInfoSize bytes of database.appInfo
  bool hasHeader = true;           // false: the database has no application info block of
                                   // LogAppInfoSize bytes, and `block` is an empty one
  std::vector<size_t> routes;      // indexes into database.records
  std::vector<size_t> entries;     // indexes into database.records; entry N is entries[N - 1]
};

// The home of --home, checked to be a home and held for `command` (its
// lock taken into *held, waiting up to `waitSeconds`), with the virtual
// handheld pointed at its handheld/ folder.
HomeLayout OpenHandheld(const std::string& homeOption, HeldHome* held, const std::string& command, int waitSeconds);

// Reads KRVLog whole.  Throws UsageError when there is none (naming how to
// make one) or when it cannot be read.  A log without a whole application
// info block is shown with an empty one (no sports).
TrainingLogView ReadTrainingLog(const HomeLayout& home);

// The desktop's short-date order (0 month first, 1 day first, 2 year
// first): hotsync.conf, else $KRVSYNC_DATE_ORDER, else month first.
int DesktopDateOrder(const HomeLayout& home);

// The entry of record `recordIndex` as one line for a message, as show
// presents it: its date in the desktop's `order`, its sport's name and its
// fields, readable (UTF-8, control characters escaped), e.g.
// "11/20/26 Run 5.20 | 0:44:05 | River loop | Easy".
std::string EntrySummary(const TrainingLogView& log, size_t recordIndex, int order);

// Whether a record is a route: category 15 and no packed date.
bool IsRouteRecord(const HandheldRecordView& record);

void AddHandheldEditCommands(CLI::App* handheld, int* status);
void AddHandheldShowCommand(CLI::App* handheld, int* status);
void AddHandheldFileCommands(CLI::App* handheld, int* status);
// `handheld serve`: the virtual handheld as a network HotSync device.
void AddHandheldServeCommand(CLI::App* handheld, int* status);

#endif
