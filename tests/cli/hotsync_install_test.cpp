// The `hotsync` command as installed by `cmake --install` to a temporary
// prefix: a new user's journey from an empty home to a restored handheld,
// and the handheld's databases going to and coming from an independent Palm
// database tool (perl's Palm::PDB).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/cli_support.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

using clitest::Lines;
using clitest::Outcome;
using clitest::Quoted;
using clitest::RunProgram;
using krvtest::CrLfLines;
using krvtest::ReadFileBytes;
using krvtest::TempDir;
using krvtest::WriteFileBytes;

// The build installed once for the whole test program.
class Installed : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    prefix_ = new TempDir;
    std::string command = Quoted(KRV_CMAKE_COMMAND) + " --install " + Quoted(KRV_BINARY_DIR) + " --prefix " +
                          Quoted(prefix_->path()) + " >" + Quoted(*prefix_ / "install.log") + " 2>&1";
    int raw = std::system(command.c_str());
    installStatus_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  static void TearDownTestSuite() {
    delete prefix_;
    prefix_ = nullptr;
  }
  void SetUp() override {
    ASSERT_EQ(0, installStatus_) << ReadFileBytes(*prefix_ / "install.log");
  }
  Outcome Hotsync(const std::string& args) { return RunProgram(*prefix_ / "bin/hotsync", outputs_, args); }

  static TempDir* prefix_;
  static int installStatus_;
  TempDir outputs_;
  TempDir root_;
  std::string home_ = root_ / "home";
  std::string homeOption_ = "--home " + Quoted(home_);
};

TempDir* Installed::prefix_ = nullptr;
int Installed::installStatus_ = -1;

TEST_F(Installed, TheCommandTheConduitAndTheHostLibrariesAreInstalled) {
  for (const char* file : {"bin/hotsync", "lib/libKRVConduit.so", "lib/libsync20.so", "lib/libhslog20.so",
                           "share/krvconduit/examples/handheld-log.dat"}) {
    EXPECT_TRUE(krvtest::FileExists(*prefix_ / file)) << file;
  }
  // The installed command finds its conduit in PREFIX/lib.
  Outcome version = Hotsync("--version");
  EXPECT_EQ(0, version.status) << version.err;
  EXPECT_NE(std::string::npos, version.out.find("conduit: Korvalo ")) << version.out;
}

TEST_F(Installed, ANewUsersJourneyFromInitToARestoredHandheld) {
  // Entries made in date order, as the automerge expects them.
  const std::string first = "11/01/26  B\t21.0\t1:05:12\t\tCommute";
  const std::string second = "11/03/26  R\t5.20\t0:44:05\tRiver loop\tEasy";
  const std::string secondEdited = "11/03/26  R\t5.40\t0:46:00\tRiver loop\tRace";
  const std::string third = "11/05/26  S\t1600\t0:35:40";

  ASSERT_EQ(0, Hotsync("init " + homeOption_).status);
  Outcome added = Hotsync("handheld add " + homeOption_ + " --date 11/01/26 --sport B 21.0 1:05:12 '' Commute");
  ASSERT_EQ(0, added.status) << added.err;
  ASSERT_EQ(0, Hotsync("handheld add " + homeOption_ + " " + Quoted(second)).status);
  ASSERT_EQ(0, Hotsync("handheld add " + homeOption_ + " --date=11/05/26 --sport=S 1600 0:35:40").status);

  // The three go up and are merged into the desktop log in date order.
  Outcome sync = Hotsync("sync " + homeOption_ + " --action sync");
  ASSERT_EQ(0, sync.status) << sync.err;
  EXPECT_NE(std::string::npos, sync.out.find("Korvalo - Uploaded 3 new entries")) << sync.out;
  EXPECT_NE(std::string::npos, sync.out.find("Korvalo - Uploaded entries merged into")) << sync.out;
  std::string desktopLog = ReadFileBytes(home_ + "/desktop/Log.DAT");
  EXPECT_NE(std::string::npos, desktopLog.find(CrLfLines({first, second, third}))) << desktopLog;

  // Only the edited entry goes up next time.
  ASSERT_EQ(0, Hotsync("handheld edit " + homeOption_ + " 2 " + Quoted(secondEdited)).status);
  sync = Hotsync("sync " + homeOption_ + " --action sync");
  ASSERT_EQ(0, sync.status) << sync.err;
  EXPECT_NE(std::string::npos, sync.out.find("Korvalo - Uploaded 1 new entries")) << sync.out;
  EXPECT_EQ(CrLfLines({secondEdited}), ReadFileBytes(home_ + "/user/PalmLog.dat"));
  EXPECT_NE(std::string::npos, ReadFileBytes(home_ + "/desktop/Log.DAT").find(CrLfLines({secondEdited})));

  // The whole log to PalmLog.dat, a backup, then the handheld loses its log.
  ASSERT_EQ(0, Hotsync("sync " + homeOption_ + " --action upload").status);
  ASSERT_EQ(0, Hotsync("handheld backup " + homeOption_ + " " + Quoted(root_ / "backup")).status);
  std::string before = ReadFileBytes(home_ + "/handheld/KRVLog.pdb");
  EXPECT_EQ(before, ReadFileBytes(root_ / "backup/KRVLog.pdb"));
  fs::remove(home_ + "/handheld/KRVLog.pdb");

  sync = Hotsync("sync " + homeOption_ + " --hard-reset");
  ASSERT_EQ(0, sync.status) << sync.err;
  EXPECT_NE(std::string::npos, sync.out.find("Korvalo - Restoring data from PalmLog.dat")) << sync.out;

  Outcome show = Hotsync("handheld show " + homeOption_ + " --json");
  ASSERT_EQ(0, show.status) << show.err;
  nlohmann::json log = nlohmann::json::parse(show.out);
  struct Expected {
    std::string line;
    std::string date;
    std::string sport;
  } expected[] = {{first, "11/01/26", "Bike"}, {secondEdited, "11/03/26", "Run"}, {third, "11/05/26", "Swim"}};
  ASSERT_EQ(3u, log.at("entries").size()) << show.out;
  for (size_t i = 0; i < 3; ++i) {
    const nlohmann::json& entry = log.at("entries")[i];
    EXPECT_EQ(expected[i].line, entry.at("line")) << i;
    EXPECT_EQ(expected[i].date, entry.at("date")) << i;
    EXPECT_EQ(expected[i].sport, entry.at("sport")) << i;
    EXPECT_EQ(false, entry.at("changed")) << i;
  }
  EXPECT_EQ(3u, log.at("sports").size());

  // The backup brings the log back as it was, unique ids and all.
  ASSERT_EQ(0, Hotsync("handheld restore " + homeOption_ + " " + Quoted(root_ / "backup")).status);
  EXPECT_EQ(before, ReadFileBytes(home_ + "/handheld/KRVLog.pdb"));
}

// The independent tool of tests/pdb_interop.
std::string Tool(const std::string& arguments, int* status) {
  std::string command = Quoted(KRV_PERL) + " " + Quoted(KRV_PDB_TOOL) + " " + arguments;
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    *status = -1;
    return output;
  }
  char buffer[4096];
  size_t got = 0;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  *status = pclose(pipe);
  return output;
}

bool ToolUsable() {
  if (std::string(KRV_PERL).empty()) return false;
  int status = 0;
  Tool("check x 2>/dev/null", &status);
  return status == 0;
}

TEST_F(Installed, DatabasesOfAnIndependentPalmToolInstallAndBackUpExactly) {
  if (!ToolUsable()) GTEST_SKIP() << "perl with Palm::PDB not found (apt-get install libpalm-perl)";
  int status = 0;
  std::string theirs = root_ / "theirs.pdb";
  Tool("write " + Quoted(theirs), &status);
  ASSERT_EQ(0, status);
  std::string theirDump = Tool("dump " + Quoted(theirs), &status);
  ASSERT_EQ(0, status);
  ASSERT_NE(std::string::npos, theirDump.find("record 3 ")) << theirDump;

  // A log made here, backed up, read by the other tool: each record with the
  // unique id, category and changed flag that show gives it.
  ASSERT_EQ(0, Hotsync("init " + homeOption_).status);
  ASSERT_EQ(0, Hotsync("handheld add " + homeOption_ + " --date 11/20/26 --sport R 5.2").status);
  ASSERT_EQ(0, Hotsync("handheld add " + homeOption_ + " --date 11/21/26 --sport S 1600").status);
  ASSERT_EQ(0, Hotsync("handheld unmark " + homeOption_ + " 1").status);
  ASSERT_EQ(0, Hotsync("handheld backup " + homeOption_ + " " + Quoted(root_ / "backup")).status);
  std::string backup = root_ / "backup/KRVLog.pdb";
  EXPECT_EQ(ReadFileBytes(home_ + "/handheld/KRVLog.pdb"), ReadFileBytes(backup));
  std::string ourDump = Tool("dump " + Quoted(backup), &status);
  ASSERT_EQ(0, status) << ourDump;
  Outcome show = Hotsync("handheld show " + homeOption_ + " --json");
  ASSERT_EQ(0, show.status) << show.err;
  nlohmann::json log = nlohmann::json::parse(show.out);
  ASSERT_EQ(2u, log.at("entries").size());
  for (size_t i = 0; i < 2; ++i) {
    const nlohmann::json& entry = log.at("entries")[i];
    char expected[128];
    snprintf(expected, sizeof expected, "record %zu id %u category %d flags 0x%02X data ", i,
             entry.at("uniqueId").get<unsigned>(), entry.at("category").get<int>(),
             entry.at("changed").get<bool>() ? 0x40 : 0);
    EXPECT_NE(std::string::npos, ourDump.find(expected)) << expected << "\n" << ourDump;
  }

  // The other tool's file goes onto the handheld byte for byte.
  Outcome install = Hotsync("handheld install " + homeOption_ + " " + Quoted(theirs));
  ASSERT_EQ(0, install.status) << install.err;
  EXPECT_EQ(ReadFileBytes(theirs), ReadFileBytes(home_ + "/handheld/KRVLog.pdb"));
  Outcome list = Hotsync("handheld list " + homeOption_);
  EXPECT_EQ(0, list.status) << list.err;
  EXPECT_NE(std::string::npos, list.out.find("KRVLog")) << list.out;
  EXPECT_NE(std::string::npos, list.out.find("KRVd")) << list.out;

  // And the other tool's file comes back whole through restore.
  fs::remove_all(root_ / "backup");
  fs::create_directories(root_ / "backup");
  fs::copy_file(theirs, root_ / "backup/KRVLog.pdb");
  ASSERT_EQ(0, Hotsync("handheld restore " + homeOption_ + " " + Quoted(root_ / "backup")).status);
  EXPECT_EQ(theirDump, Tool("dump " + Quoted(home_ + "/handheld/KRVLog.pdb"), &status));
}

}  // namespace
