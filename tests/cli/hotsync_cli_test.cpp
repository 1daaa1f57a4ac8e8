// The `hotsync` command run as a separate process on temporary homes: the
// exit status, standard output and error, and the files it leaves.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

using krvtest::ReadFileBytes;
using krvtest::TempDir;
using krvtest::WriteFileBytes;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs hotsync with `args` (already shell-quoted where needed).
Outcome Hotsync(const TempDir& scratch, const std::string& args) {
  std::string out = scratch / "stdout";
  std::string err = scratch / "stderr";
  std::string command = std::string("'") + KRV_HOTSYNC_PATH + "' " + args + " >'" + out + "' 2>'" + err + "' </dev/null";
  int raw = std::system(command.c_str());
  Outcome run;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = ReadFileBytes(out);
  run.err = ReadFileBytes(err);
  return run;
}

// Every file under `root` with its content.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> files;
  std::error_code error;
  if (!fs::exists(root, error)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files[entry.path().string()] = ReadFileBytes(entry.path().string());
  }
  return files;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// A demo home (it has a handheld, a desktop log and a download file), after
// its first session.
struct DemoHome {
  TempDir scratch;
  std::string home = scratch / "home";
  DemoHome() {
    Outcome made = Hotsync(scratch, "demo --home '" + home + "'");
    EXPECT_EQ(0, made.status) << made.err;
  }
  std::map<std::string, std::string> UserAndHandheld() const {
    std::map<std::string, std::string> files = Snapshot(home + "/user");
    for (const auto& file : Snapshot(home + "/handheld")) files.insert(file);
    return files;
  }
};

TEST(HotsyncCli, DoNothingPrintsItsOneLineAndTouchesNothing) {
  DemoHome demo;
  auto before = demo.UserAndHandheld();
  Outcome run = Hotsync(demo.scratch, "sync --home '" + demo.home + "' --action nothing");
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_EQ("Korvalo - sync configured to Do Nothing\n", run.out);
  EXPECT_EQ(before, demo.UserAndHandheld());
}

TEST(HotsyncCli, AFailedConnectionIsReportedWithItsCode) {
  DemoHome demo;
  auto before = demo.UserAndHandheld();
  Outcome run = Hotsync(demo.scratch, "sync --home '" + demo.home + "' --action sync --fail ConnectConduit=5 --trace");
  EXPECT_EQ(1, run.status);
  EXPECT_EQ("", run.out);
  std::vector<std::string> err = Lines(run.err);
  ASSERT_EQ(2u, err.size()) << run.err;
  EXPECT_EQ(0u, err[0].find("ConnectConduit(")) << err[0];
  EXPECT_EQ("OpenConduit returned 5", err[1]);
  EXPECT_EQ(before, demo.UserAndHandheld());
}

TEST(HotsyncCli, AnActionWithoutPassesOnlyConnectsAndDisconnects) {
  DemoHome demo;
  auto before = demo.UserAndHandheld();
  Outcome run = Hotsync(demo.scratch, "sync --home '" + demo.home + "' --action 4 --trace");
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_EQ("", run.out);
  std::vector<std::string> journal = Lines(run.err);
  ASSERT_EQ(2u, journal.size()) << run.err;
  EXPECT_EQ(0u, journal[0].find("ConnectConduit(")) << journal[0];
  EXPECT_EQ(0u, journal[1].find("DisconnectConduit(")) << journal[1];
  EXPECT_EQ(before, demo.UserAndHandheld());
}

TEST(HotsyncCli, BadInputGetsOneLineAndExitStatus2AndChangesNothing) {
  struct Case {
    const char* name;
    std::string args;     // after "sync --home HOME" unless `ownHome`
    bool ownHome;
    std::string corruptPdb;  // written to handheld/KRVLog.pdb first
    std::string registry = "";  // written to registry.reg first
  };
  const Case cases[] = {
      {"unknown option", "--action sync --bogus", false, ""},
      {"missing value", "--action", false, ""},
      {"unknown action word", "--action sometimes", false, ""},
      {"bad date order", "--locale-date-order 3", false, ""},
      {"unknown operation", "--fail Explode=3", false, ""},
      {"zero fault code", "--fail WriteRecord=0", false, ""},
      {"missing home", "sync --home /nonexistent/krvsync-home --action sync", true, ""},
      {"truncated pdb", "--action sync", false, std::string(40, 'x')},
      {"pdb with a wild record offset",
       "--action sync", false,
       [] {
         std::string pdb(78 + 8 + 2, '\0');
         memcpy(&pdb[0], "KRVLog", 6);
         memcpy(&pdb[60], "DATAKRVd", 8);
         pdb[77] = 1;                        // one record
         pdb[78] = 0x7F;                     // at an offset far past the end
         return pdb;
       }()},
      {"unknown command", "frobnicate", true, ""},
      {"malformed registry file", "--action sync", false, "",
       "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\X]\r\n\"Name\"=\"open\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DemoHome demo;
    if (!c.corruptPdb.empty()) WriteFileBytes(demo.home + "/handheld/KRVLog.pdb", c.corruptPdb);
    if (!c.registry.empty()) WriteFileBytes(demo.home + "/registry.reg", c.registry);
    auto before = Snapshot(demo.home);
    Outcome run = Hotsync(demo.scratch, c.ownHome ? c.args : "sync --home '" + demo.home + "' " + c.args);
    EXPECT_EQ(2, run.status) << run.err;
    EXPECT_EQ("", run.out);
    std::vector<std::string> err = Lines(run.err);
    ASSERT_EQ(1u, err.size()) << run.err;
    EXPECT_EQ(0u, err[0].find("hotsync: ")) << err[0];
    EXPECT_EQ(before, Snapshot(demo.home));
  }
}

TEST(HotsyncCli, HandheldShowListsTheTrainingLog) {
  DemoHome demo;
  auto before = Snapshot(demo.home);
  Outcome run = Hotsync(demo.scratch, "handheld show --home '" + demo.home + "'");
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_NE(std::string::npos, run.out.find("KRVLog: ")) << run.out;
  EXPECT_NE(std::string::npos, run.out.find("Run")) << run.out;
  EXPECT_NE(std::string::npos, run.out.find("month first")) << run.out;
  EXPECT_NE(std::string::npos, run.out.find("River loop | 5.2 | Flat path along the river")) << run.out;
  EXPECT_EQ(before, Snapshot(demo.home));
}

}  // namespace
