// Two `hotsync` commands on one home at once: each waits for the other
// (the home's lock), so nothing is lost or merged twice; a command that
// waits too long refuses, naming the holder; a killed holder never keeps
// the home.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/cli_support.h"
#include "tests/support/test_support.h"

namespace {

using clitest::Hotsync;
using clitest::Lines;
using clitest::Outcome;
using clitest::Quoted;
using krvtest::ReadFileBytes;
using krvtest::TempDir;
using krvtest::WriteFileBytes;

// A home made by `hotsync init`.
struct LockHome : clitest::InitHome {
  // The entry lines on the handheld, and how many are marked changed.
  std::vector<std::string> Entries(size_t* changed = nullptr) const {
    TempDir out;
    Outcome show = Hotsync(out, "handheld show --json" + Arg());
    EXPECT_EQ(0, show.status) << show.err;
    std::vector<std::string> lines;
    if (changed != nullptr) *changed = 0;
    nlohmann::json log = nlohmann::json::parse(show.out);
    for (const auto& entry : log.at("entries")) {
      lines.push_back(entry.at("line").get<std::string>());
      if (changed != nullptr && entry.at("changed").get<bool>()) ++*changed;
    }
    return lines;
  }
};

// Runs `script` with sh, HOTSYNC standing for the command; returns its
// exit status.
int RunScript(const std::string& script) {
  std::string command = "HOTSYNC=" + Quoted(KRV_HOTSYNC_PATH) + "; " + script;
  int raw = std::system(("sh -c " + Quoted(command)).c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// A shell loop of `count` `handheld add` of entries dated MONTH/01.. with
// the text PREFIXn; each command's status and message go to OUT.
std::string AddLoop(const LockHome& h, const std::string& month, const std::string& prefix, int count,
                    const std::string& out) {
  return "( i=1; while [ $i -le " + std::to_string(count) + " ]; do d=$(printf %02d $i); \"$HOTSYNC\" handheld add" +
         h.Arg() + " --wait 120 --date " + month + "/$d/26 --sport R " + prefix + "$i 2>>" + Quoted(out) +
         " || echo FAILED >>" + Quoted(out) + "; i=$((i+1)); done )";
}

std::string SyncLoop(const LockHome& h, int count, const std::string& out) {
  return "( i=1; while [ $i -le " + std::to_string(count) + " ]; do \"$HOTSYNC\" sync" + h.Arg() +
         " --wait 120 --action sync >/dev/null 2>>" + Quoted(out) + " || echo FAILED >>" + Quoted(out) +
         "; i=$((i+1)); done )";
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The entry lines the desktop log holds (the merge target of an init home).
std::multiset<std::string> DesktopEntries(const LockHome& h) {
  std::multiset<std::string> lines;
  std::string log = ReadFileBytes(h.home + "/desktop/Log.DAT");
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find("\r\n", start);
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(start, end - start);
    if (line.size() > 10 && line[2] == '/' && line[5] == '/') lines.insert(line);
    start = end + 2;
  }
  return lines;
}

TEST(HomeLock, TwoLoopsOfAddsKeepEveryEntryAndReportEachOnce) {
  LockHome h;
  std::string a = h.outputs / "a.err";
  std::string b = h.outputs / "b.err";
  ASSERT_EQ(0, RunScript(AddLoop(h, "11", "a", 20, a) + " & " + AddLoop(h, "10", "b", 20, b) + " & wait"));
  std::string reports = ReadFileBytes(a) + ReadFileBytes(b);
  EXPECT_EQ(0u, Count(reports, "FAILED")) << reports;
  EXPECT_EQ(40u, Count(reports, "Added entry ")) << reports;
  std::vector<std::string> entries = h.Entries();
  std::set<std::string> distinct(entries.begin(), entries.end());
  EXPECT_EQ(40u, entries.size());
  for (int i = 1; i <= 20; ++i) {
    char day[4];
    snprintf(day, sizeof day, "%02d", i);
    EXPECT_EQ(1u, distinct.count(std::string("11/") + day + "/26  R\ta" + std::to_string(i))) << i;
    EXPECT_EQ(1u, distinct.count(std::string("10/") + day + "/26  R\tb" + std::to_string(i))) << i;
  }
  // Each add reported the number its entry got: 1 to 40, each once.
  std::set<std::string> numbers;
  for (const std::string& line : Lines(reports)) {
    if (line.compare(0, 12, "Added entry ") == 0) numbers.insert(line.substr(12, line.find(',') - 12));
  }
  EXPECT_EQ(40u, numbers.size()) << reports;
}

TEST(HomeLock, AddsBesideSessionsAreEachMergedOnce) {
  LockHome h;
  std::string adds = h.outputs / "adds.err";
  std::string syncs = h.outputs / "syncs.err";
  ASSERT_EQ(0, RunScript(AddLoop(h, "11", "n", 16, adds) + " & " + SyncLoop(h, 6, syncs) + " & wait"));
  EXPECT_EQ(0u, Count(ReadFileBytes(adds) + ReadFileBytes(syncs), "FAILED")) << ReadFileBytes(syncs);
  Outcome last = Hotsync(h.outputs, "sync --action sync" + h.Arg());
  ASSERT_EQ(0, last.status) << last.err;
  size_t changed = 99;
  std::vector<std::string> entries = h.Entries(&changed);
  EXPECT_EQ(16u, entries.size());
  EXPECT_EQ(0u, changed);
  std::multiset<std::string> merged = DesktopEntries(h);
  EXPECT_EQ(16u, merged.size());
  for (const std::string& entry : entries) EXPECT_EQ(1u, merged.count(entry)) << entry;
}

TEST(HomeLock, TwoSessionsAtOnceMergeAndDownloadEachEntryOnce) {
  LockHome h;
  std::set<std::string> added;
  std::set<std::string> downloaded;
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::string adds = h.outputs / "adds.err";
    ASSERT_EQ(0, RunScript(AddLoop(h, "0" + std::to_string(round), "r" + std::to_string(round) + "-", 12, adds)));
    std::string download;
    for (int i = 1; i <= 12; ++i) {
      char line[64];
      snprintf(line, sizeof line, "0%d/%02d/27  R\td%d-%d\r\n", round, i, round, i);
      download += line;
      std::string text(line);
      downloaded.insert(text.substr(0, text.size() - 2));
    }
    WriteFileBytes(h.home + "/user/Download.dat", download);
    std::string one = h.outputs / "one.err";
    std::string two = h.outputs / "two.err";
    ASSERT_EQ(0, RunScript(SyncLoop(h, 1, one) + " & " + SyncLoop(h, 1, two) + " & wait"));
    EXPECT_EQ(0u, Count(ReadFileBytes(one) + ReadFileBytes(two), "FAILED"))
        << ReadFileBytes(one) << ReadFileBytes(two);
  }
  Outcome last = Hotsync(h.outputs, "sync --action sync" + h.Arg());
  ASSERT_EQ(0, last.status) << last.err;
  std::vector<std::string> entries = h.Entries();
  std::multiset<std::string> onHandheld(entries.begin(), entries.end());
  for (const std::string& line : downloaded) EXPECT_EQ(1u, onHandheld.count(line)) << line;
  std::multiset<std::string> merged = DesktopEntries(h);
  size_t own = 0;
  for (const std::string& entry : entries) {
    if (downloaded.count(entry) != 0) continue;
    ++own;
    EXPECT_EQ(1u, merged.count(entry)) << entry;
  }
  EXPECT_EQ(36u, own);
  EXPECT_EQ(36u, merged.size());
}

// `hotsync ARGS` started in the background; its pid is the command's own.
struct Background {
  pid_t pid = -1;
  Background(const TempDir& scratch, const std::string& args) {
    std::string command = "exec " + Quoted(KRV_HOTSYNC_PATH) + " " + args + " >" + Quoted(scratch / "bg.out") +
                          " 2>" + Quoted(scratch / "bg.err") + " </dev/null";
    pid = fork();
    if (pid == 0) {
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  void Kill() {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
  }
  ~Background() { Kill(); }
};

// A desktop that takes a connection and never answers: a handheld served
// to it stays busy (and holds its home) until it gives up or is killed.
struct SilentDesktop {
  int listener = -1;
  int port = 0;
  SilentDesktop() {
    listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener, 4);
    socklen_t size = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
  }
  ~SilentDesktop() { close(listener); }
};

// Waits until the home's lock file names a holder; returns its line.
std::string AwaitHolder(const std::string& home) {
  for (int i = 0; i < 500; ++i) {
    std::string line = ReadFileBytes(home + "/hotsync.lock");
    if (!line.empty()) return line;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return "";
}

TEST(HomeLock, ACommandWaitsThenRefusesNamingTheHolderAndAKilledHolderLeavesTheHomeFree) {
  LockHome h;
  SilentDesktop desktop;
  Background holder(h.outputs, "handheld serve" + h.Arg() + " --connect 127.0.0.1:" + std::to_string(desktop.port));
  std::string line = AwaitHolder(h.home);
  ASSERT_EQ(std::to_string(holder.pid) + " hotsync handheld serve\n", line);

  TempDir out;
  std::string log = ReadFileBytes(h.home + "/handheld/KRVLog.pdb");
  auto start = std::chrono::steady_clock::now();
  Outcome refused = Hotsync(out, "handheld add --wait 1 --date 11/01/26 --sport R 5" + h.Arg());
  double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(2, refused.status);
  EXPECT_EQ("hotsync: home in use by process " + std::to_string(holder.pid) + " (hotsync handheld serve)\n",
            refused.err);
  EXPECT_GE(waited, 0.9);
  EXPECT_EQ(log, ReadFileBytes(h.home + "/handheld/KRVLog.pdb"));
  // A session is refused the same way.
  Outcome session = Hotsync(out, "sync --wait 0 --action sync" + h.Arg());
  EXPECT_EQ(2, session.status);
  EXPECT_EQ(refused.err, session.err);

  // kill -9: the lock goes with the process; its line stays, as information.
  holder.Kill();
  EXPECT_EQ(line, ReadFileBytes(h.home + "/hotsync.lock"));
  Outcome added = Hotsync(out, "handheld add --wait 0 --date 11/01/26 --sport R 5" + h.Arg());
  EXPECT_EQ(0, added.status) << added.err;
  EXPECT_EQ("Added entry 1, marked changed\n", added.err);
  EXPECT_EQ(1u, h.Entries().size());
  // A clean release leaves the lock file empty, never removed.
  EXPECT_TRUE(std::filesystem::exists(h.home + "/hotsync.lock"));
  EXPECT_EQ("", ReadFileBytes(h.home + "/hotsync.lock"));
}

TEST(HomeLock, EveryHomeCommandTakesWait) {
  TempDir scratch;
  for (const char* command : {"sync", "demo", "log", "configure", "handheld show", "handheld add", "handheld edit",
                              "handheld delete", "handheld mark", "handheld unmark", "handheld set-header",
                              "handheld list", "handheld backup", "handheld install", "handheld restore",
                              "handheld serve"}) {
    Outcome help = Hotsync(scratch, std::string(command) + " --help");
    EXPECT_EQ(0, help.status) << command;
    EXPECT_NE(std::string::npos, help.out.find("--wait SECONDS")) << command;
    EXPECT_NE(std::string::npos, help.out.find("home in use by process N")) << command;
  }
}

}  // namespace
