// `hotsync handheld list|backup|install --listen` against `hotsync handheld
// serve` over the loopback: each gives what the local command gives on the
// same handheld; a stranger's handheld is refused before any data moves; a
// connection cut or stalled at any point leaves no half-written backup file
// and no database claimed installed that the handheld does not hold whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "tests/cli/cli_support.h"
#include "tests/cli/network_support.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

using clitest::CuttingProxy;
using clitest::Hotsync;
using clitest::Listener;
using clitest::Outcome;
using clitest::Quoted;
using clitest::Snapshot;
using krvtest::ReadFileBytes;
using krvtest::TempDir;

// A demo home for the desktop and a copy of it whose handheld is served,
// with a second database (KRVCopy, KRVLog under another name) on it.
struct Homes {
  TempDir scratch;
  std::string desktop = scratch / "desktop";
  std::string device = scratch / "device";
  std::string copy = scratch / "KRVCopy.pdb";  // a database to install
  Homes() {
    Outcome made = Hotsync(scratch, "demo --home " + Quoted(desktop));
    EXPECT_EQ(0, made.status) << made.err;
    fs::copy(desktop, device, fs::copy_options::recursive);
    std::string log = ReadFileBytes(device + "/handheld/KRVLog.pdb");
    EXPECT_GT(log.size(), 78u);
    log.replace(0, 32, std::string("KRVCopy").append(25, '\0'));
    krvtest::WriteFileBytes(copy, log);
  }
};

// `command --home desktop --listen ...` served by the device home's
// handheld; the device's outcome in *served.
Outcome OverNetwork(const Homes& homes, const std::string& command, Outcome* served,
                    const std::string& serveArgs = "") {
  Listener listener(command + " --home " + Quoted(homes.desktop));
  int port = listener.port();
  EXPECT_NE(0, port) << ReadFileBytes(listener.scratch / "stderr");
  TempDir scratch;
  *served = Hotsync(scratch, "handheld serve --home " + Quoted(homes.device) + " --connect 127.0.0.1:" +
                                 std::to_string(port) + " " + serveArgs);
  return listener.Finish();
}

// The files of a folder, with a .pdb's creation and modification dates and
// its modification number (bytes 36 to 43 and 48 to 51) blanked: a database
// installed over the network carries the handheld's own.
std::map<std::string, std::string> WithoutWriteDates(const std::map<std::string, std::string>& files) {
  std::map<std::string, std::string> blanked;
  for (const auto& file : files) {
    std::string content = file.second;
    if (content.size() >= 52) {
      content.replace(36, 8, 8, '\0');
      content.replace(48, 4, 4, '\0');
    }
    blanked[file.first] = content;
  }
  return blanked;
}

TEST(NetworkFiles, ListAndBackupGiveWhatTheLocalCommandsGive) {
  Homes homes;
  TempDir scratch;
  ASSERT_EQ(0, Hotsync(scratch, "handheld install --home " + Quoted(homes.device) + " " + Quoted(homes.copy)).status);

  Outcome served;
  Outcome listed = OverNetwork(homes, "handheld list", &served);
  ASSERT_EQ(0, listed.status) << listed.err;
  ASSERT_EQ(0, served.status) << served.err;
  Outcome local = Hotsync(scratch, "handheld list --home " + Quoted(homes.device));
  EXPECT_EQ(local.out, listed.out);
  EXPECT_NE(std::string::npos, listed.out.find("KRVCopy")) << listed.out;
  EXPECT_EQ("Listed 2 databases\n", served.out) << "the handheld's HotSync log says what was done";

  // Byte for byte: the databases hold no records marked deleted, and the
  // unique-id seed a copy gets (above every record id) is the one the
  // virtual handheld keeps after appending them.
  std::string network = scratch / "network-backup";
  std::string direct = scratch / "local-backup";
  Outcome backedUp = OverNetwork(homes, "handheld backup " + Quoted(network), &served);
  ASSERT_EQ(0, backedUp.status) << backedUp.err;
  ASSERT_EQ(0, served.status) << served.err;
  EXPECT_EQ("Backed up 2 databases\n", served.out);
  EXPECT_NE(std::string::npos, backedUp.err.find("Backed up 2 databases to")) << backedUp.err;
  ASSERT_EQ(0, Hotsync(scratch, "handheld backup --home " + Quoted(homes.device) + " " + Quoted(direct)).status);
  std::map<std::string, std::string> fromNetwork = Snapshot(network);
  EXPECT_EQ(2u, fromNetwork.size());
  EXPECT_EQ(Snapshot(direct), fromNetwork);
}

TEST(NetworkFiles, InstallPutsDatabasesOnTheHandheldAsTheLocalInstallDoes) {
  Homes homes;
  TempDir scratch;
  std::string replacement = scratch / "KRVLog.pdb";
  fs::copy(homes.desktop + "/handheld/KRVLog.pdb", replacement);

  Outcome served;
  Outcome installed = OverNetwork(
      homes, "handheld install " + Quoted(homes.copy) + " " + Quoted(replacement), &served);
  ASSERT_EQ(0, installed.status) << installed.err;
  ASSERT_EQ(0, served.status) << served.err;
  EXPECT_NE(std::string::npos, installed.err.find("Installed KRVCopy (")) << installed.err;
  EXPECT_NE(std::string::npos, installed.err.find("Replaced KRVLog (")) << installed.err;
  EXPECT_EQ("Installed KRVCopy\nReplaced KRVLog\n", served.out);

  // A later local list shows it, and a local backup holds the files as
  // they were installed (record ids, attributes and categories kept), but
  // for the dates the handheld gave them.
  Outcome listed = Hotsync(scratch, "handheld list --home " + Quoted(homes.device));
  EXPECT_NE(std::string::npos, listed.out.find("KRVCopy")) << listed.out;
  std::string backup = scratch / "backup";
  ASSERT_EQ(0, Hotsync(scratch, "handheld backup --home " + Quoted(homes.device) + " " + Quoted(backup)).status);
  std::map<std::string, std::string> expected = {{"KRVCopy.pdb", ReadFileBytes(homes.copy)},
                                                 {"KRVLog.pdb", ReadFileBytes(replacement)}};
  EXPECT_EQ(WithoutWriteDates(expected), WithoutWriteDates(Snapshot(backup)));
}

TEST(NetworkFiles, AStrangersHandheldIsRefusedBeforeAnyDataMoves) {
  Homes homes;
  Outcome served;
  Outcome first = OverNetwork(homes, "handheld list", &served, "--user-name Alice --user-id 7");
  ASSERT_EQ(0, first.status) << first.err;
  std::map<std::string, std::string> deviceBefore = Snapshot(homes.device + "/handheld");

  struct Case {
    std::string command;
    const char* why;
  };
  TempDir scratch;
  std::string backup = scratch / "backup";
  const Case cases[] = {
      {"handheld list", "no list"},
      {"handheld backup " + Quoted(backup), "no backup"},
      {"handheld install " + Quoted(homes.copy), "no install"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Outcome refused = OverNetwork(homes, c.command, &served, "--user-name Bob --user-id 8");
    EXPECT_EQ(1, refused.status);
    EXPECT_EQ("", refused.out);
    EXPECT_NE(std::string::npos, refused.err.find("refused handheld \"Bob\" (user id 8)")) << refused.err;
    EXPECT_EQ(0, served.status) << "the sync ended cleanly on the handheld: " << served.err;
    EXPECT_EQ("", served.out) << "nothing in the handheld's HotSync log";
    EXPECT_FALSE(fs::exists(backup));
    EXPECT_EQ(deviceBefore, Snapshot(homes.device + "/handheld"));
  }
}

// Runs `command` with the handheld's connection cut (or stalled) before
// its packet `cutAt`.  *cut tells whether it was.
Outcome Interrupted(const Homes& homes, const std::string& command, int cutAt, bool stall, bool* cut,
                    Outcome* served) {
  Listener listener(command + " --timeout 1 --home " + Quoted(homes.desktop));
  int port = listener.port();
  EXPECT_NE(0, port);
  {
    CuttingProxy proxy(port, cutAt, stall);
    EXPECT_NE(0, proxy.port());
    TempDir scratch;
    *served = Hotsync(scratch, "handheld serve --timeout 5 --home " + Quoted(homes.device) +
                                   " --connect 127.0.0.1:" + std::to_string(proxy.port()));
    proxy.forwarder.Finish();
    *cut = proxy.cut;
  }
  return listener.Finish();
}

TEST(NetworkFiles, ABackupCutAtAnyPacketWritesNoFile) {
  Homes homes;
  TempDir scratch;
  std::string expected = scratch / "expected";
  ASSERT_EQ(0, Hotsync(scratch, "handheld backup --home " + Quoted(homes.device) + " " + Quoted(expected)).status);
  bool ranToTheEnd = false;
  for (int cutAt = 1; cutAt <= 100 && !ranToTheEnd; ++cutAt) {
    SCOPED_TRACE("cut before the handheld's packet " + std::to_string(cutAt));
    std::string backup = scratch / ("backup" + std::to_string(cutAt));
    bool cut = false;
    Outcome served;
    Outcome run = Interrupted(homes, "handheld backup " + Quoted(backup), cutAt, false, &cut, &served);
    if (!cut) {
      ranToTheEnd = true;
      EXPECT_EQ(0, run.status) << run.err;
    } else {
      EXPECT_NE(0, run.status) << run.err;
    }
    // No backup, or a whole one: it is written only once every database
    // was read (a cut after that, in the log entries or the end of the
    // sync, leaves it whole).
    if (fs::exists(backup)) {
      EXPECT_EQ(Snapshot(expected), Snapshot(backup)) << run.err;
    }
  }
  EXPECT_TRUE(ranToTheEnd) << "no backup ran to its end within 100 packets";
}

TEST(NetworkFiles, AnInstallCutAtAnyPacketClaimsNoDatabaseTheHandheldDoesNotHoldWhole) {
  TempDir scratch;
  bool ranToTheEnd = false;
  for (int cutAt = 1; cutAt <= 100 && !ranToTheEnd; ++cutAt) {
    SCOPED_TRACE("cut before the handheld's packet " + std::to_string(cutAt));
    Homes homes;
    bool cut = false;
    Outcome served;
    Outcome run = Interrupted(homes, "handheld install " + Quoted(homes.copy), cutAt, false, &cut, &served);
    if (!cut) ranToTheEnd = true;
    bool claimed = run.err.find("Installed KRVCopy") != std::string::npos;
    EXPECT_EQ(!cut, claimed && run.status == 0) << run.err;
    std::string installed = homes.device + "/handheld/KRVCopy.pdb";
    if (claimed) {
      // Claimed installed: the handheld holds it whole.
      ASSERT_TRUE(fs::exists(installed)) << run.err;
      EXPECT_EQ(WithoutWriteDates({{"KRVCopy", ReadFileBytes(homes.copy)}}),
                WithoutWriteDates({{"KRVCopy", ReadFileBytes(installed)}}));
    } else {
      EXPECT_NE(0, run.status);
      if (fs::exists(installed)) {
        EXPECT_NE(std::string::npos, run.err.find("install it again")) << "a part may stay, and is named: "
                                                                       << run.err;
      }
    }
  }
  EXPECT_TRUE(ranToTheEnd) << "no install ran to its end within 100 packets";
}

TEST(NetworkFiles, AStalledHandheldIsGivenUp) {
  struct Case {
    const char* command;
    int stallAt;
    const char* why;
  };
  const Case cases[] = {
      {"handheld list", 3, "silent in the handshake"},
      {"handheld backup BACKUP", 8, "silent while the backup reads records"},
      {"handheld install COPY", 8, "silent while the install writes records"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Homes homes;
    std::string backup = homes.scratch / "backup";
    std::string command = c.command;
    if (command.find("BACKUP") != std::string::npos) command.replace(command.find("BACKUP"), 6, Quoted(backup));
    if (command.find("COPY") != std::string::npos) command.replace(command.find("COPY"), 4, Quoted(homes.copy));
    bool stalled = false;
    Outcome served;
    auto started = std::chrono::steady_clock::now();
    Outcome run = Interrupted(homes, command, c.stallAt, true, &stalled, &served);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_TRUE(stalled);
    EXPECT_EQ(1, run.status) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("stalled past the time limit")) << run.err;
    EXPECT_LT(seconds, 8.0) << "given up after its one-second limit, not the proxy's or the device's";
    EXPECT_FALSE(fs::exists(backup));
    EXPECT_EQ(std::string::npos, run.err.find("Installed KRVCopy")) << run.err;
  }
}

}  // namespace
