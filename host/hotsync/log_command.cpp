// `hotsync log`: the HotSync log kept in the home's HotSync.log, one
// session under each heading, all sessions or the last N.
#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <string>
#include <vector>

#include "host/hotsync/command_options.h"
#include "host/hotsync/commands.h"
#include "host/hotsync/home/home.h"
#include "host/hotsync/home/home_lock.h"
#include "host/hotsync/home/usage_error.h"
#include "host/hotsync/home_checks.h"

namespace {

// Filled by the CLI options; `last` stays text so RunLog can check it and name the bad value in
// its error.
struct LogArguments {
  std::string home;
  std::string last;
  int waitSeconds = kDefaultHomeWaitSeconds;
};

// The sessions of HotSync.log: each starts at a "HotSync " heading and runs
// to the next one, blank lines dropped.
std::vector<std::vector<std::string>> ReadSessions(const std::string& path) {
  std::vector<std::vector<std::string>> sessions;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    // Drops the carriage return of CRLF lines so headings and text compare the same on every
    // platform.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A line before the first heading opens a session of its own, so text at the top of the file
    // is not lost; a line shorter than eight characters never matches.
    if (line.compare(0, 8, "HotSync ") == 0 || sessions.empty()) sessions.emplace_back();
    if (!line.empty()) sessions.back().push_back(line);
  }
  return sessions;
}

int RunLog(const LogArguments& arguments) {
  size_t last = 0;
  if (!arguments.last.empty()) {
    char* end = nullptr;
    long value = strtol(arguments.last.c_str(), &end, 10);
    // strtol must consume the whole text: "3x" and "0" are refused, while "2" gives last = 2.
    if (*end != '\0' || value < 1) throw UsageError("--last takes a number of sessions of 1 or more, not '" + arguments.last + "'");
    last = static_cast<size_t>(value);
  }
  HomeLayout home = LayoutOf(ResolveHome(arguments.home));
  HeldHome held;
  // The home is held before the folder check and the read, and stays held until RunLog returns.
  held.Take(home, "hotsync log", arguments.waitSeconds);
  CheckHomeFolder(home);
  std::vector<std::vector<std::string>> sessions = ReadSessions(home.log);
  if (sessions.empty()) {
    fprintf(stderr, "hotsync: no session yet in %s\n", home.log.c_str());
    return 0;
  }
  // With 5 sessions and --last 2, first = 3, so sessions 3 and 4 print; --last 9 or no --last
  // (last = 0) prints all 5.
  size_t first = last > 0 && last < sessions.size() ? sessions.size() - last : 0;
  for (size_t i = first; i < sessions.size(); ++i) {
    // A blank line separates sessions, none before the first.
    if (i > first) fputc('\n', stdout);
    for (const std::string& line : sessions[i]) printf("%s\n", line.c_str());
  }
  return 0;
}

}  // namespace

void AddLogCommand(CLI::App* app, int* status) {
  // Static because the callback reads it during parsing, after AddLogCommand has returned.
  static LogArguments arguments;
  CLI::App* command = AddHomeCommand(app, "log", "show the HotSync log of past sessions",
      "Prints the HotSync log kept in the home's HotSync.log: one session under each\n"
      "heading (\"HotSync DATE TIME - ACTION (N)\"), then the lines the conduit added.",
      &arguments.home);
  AddWaitOption(command, &arguments.waitSeconds);
  AddSingleOption(command, "--last", &arguments.last, "only the last N sessions (default: all)", "N");
  command->callback([status] { *status = RunLog(arguments); });
}
