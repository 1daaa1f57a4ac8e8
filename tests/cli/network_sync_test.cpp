// `hotsync sync --listen` against `hotsync handheld serve` over the
// loopback: each session gives what the same session gives on the virtual
// handheld directly; a stranger's handheld and bytes that are no HotSync
// are refused.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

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
using clitest::Lines;
using clitest::LinesNotFromHotsync;
using clitest::Outcome;
using clitest::Quoted;
using clitest::Snapshot;
using krvtest::ReadFileBytes;
using krvtest::TempDir;

// `text` with every `home` path in it written HOME.
std::string WithoutHome(std::string text, const std::string& home) {
  for (size_t at = text.find(home); at != std::string::npos; at = text.find(home, at)) text.replace(at, home.size(), "HOME");
  return text;
}

// The files under `root`.  A .pdb's creation, modification and backup dates
// and its modification number (bytes 36 to 51) are blanked: the dates tell
// when the file was written, which differs by the clock between two runs,
// and the number counts writes, which a device counts as its own.  (The desktop's files name the
// demo's folders, which the copies of a home share.)
std::map<std::string, std::string> FilesUnder(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& file : Snapshot(root)) {
    std::string content = file.second;
    if (file.first.size() > 4 && file.first.compare(file.first.size() - 4, 4, ".pdb") == 0 && content.size() >= 52) {
      content.replace(36, 16, 16, '\0');
    }
    files[file.first] = content;
  }
  return files;
}

// Three copies of one demo home: `direct` syncs its own virtual handheld;
// `desktop` syncs over the loopback the handheld `device` serves.
struct Homes {
  TempDir scratch;
  std::string direct = scratch / "direct";
  std::string desktop = scratch / "desktop";
  std::string device = scratch / "device";
  Homes() {
    Outcome made = Hotsync(scratch, "demo --home " + Quoted(direct));
    EXPECT_EQ(0, made.status) << made.err;
    for (const std::string& copy : {desktop, device}) fs::copy(direct, copy, fs::copy_options::recursive);
  }
};

// One session of `args` over the loopback; the device's outcome in *served.
Outcome SyncOverNetwork(const Homes& homes, const std::string& args, Outcome* served,
                        const std::string& serveArgs = "") {
  Listener listener("sync --home " + Quoted(homes.desktop) + " " + args);
  int port = listener.port();
  EXPECT_NE(0, port) << ReadFileBytes(listener.scratch / "stderr");
  TempDir scratch;
  *served = Hotsync(scratch, "handheld serve --home " + Quoted(homes.device) + " --connect 127.0.0.1:" +
                                 std::to_string(port) + " " + serveArgs);
  return listener.Finish();
}

TEST(NetworkSync, EachSessionGivesWhatItGivesOnTheVirtualHandheldDirectly) {
  struct Case {
    const char* args;
    const char* prepare;  // a shell command run in each of the three homes first ("" none)
    const char* why;
  };
  const Case cases[] = {
      {"--action sync", "", "changed entries up, merged, Download.dat down"},
      {"--action upload", "", "the whole log up"},
      {"--action download", "", "the handheld's records replaced by Download.dat"},
      {"--action download", "rm handheld/KRVLog.pdb", "a full download creates the training log"},
      {"--action sync --hard-reset", "", "a hard-reset handheld is restored, its records not uploaded"},
      {"--action nothing", "", "one log line, nothing moves"},
      {"--action download", "printf '11/20/26  R\\t4.00\\t0:30:00\\t\\tNew\\r\\n' > user/Download.dat",
       "a download of a waiting entry"},
      {"--action download --fail WriteRecord=5 --trace",
       "printf '11/20/26  R\\t4.00\\t0:30:00\\t\\tNew\\r\\n' > user/Download.dat",
       "a planned fault fires on a network handheld as on the virtual one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Homes homes;
    if (c.prepare[0] != '\0') {
      for (const std::string& home : {homes.direct, homes.desktop, homes.device}) {
        ASSERT_EQ(0, std::system(("cd " + Quoted(home) + " && " + c.prepare).c_str()));
      }
    }
    TempDir scratch;
    Outcome direct = Hotsync(scratch, "sync --home " + Quoted(homes.direct) + " " + c.args);
    ASSERT_EQ(0, direct.status) << direct.err;
    Outcome served;
    Outcome network = SyncOverNetwork(homes, c.args, &served);
    ASSERT_EQ(0, network.status) << network.err;
    ASSERT_EQ(0, served.status) << served.err;

    // The same log lines, desktop files and handheld databases; the log
    // lines also reached the handheld's own HotSync log.
    EXPECT_EQ(WithoutHome(direct.out, homes.direct), WithoutHome(network.out, homes.desktop));
    EXPECT_EQ(WithoutHome(direct.out, homes.direct), WithoutHome(served.out, homes.desktop));
    EXPECT_EQ(FilesUnder(homes.direct + "/user"), FilesUnder(homes.desktop + "/user"));
    EXPECT_EQ(FilesUnder(homes.direct + "/handheld"), FilesUnder(homes.device + "/handheld"));
    if (std::string(c.args).find("--fail") != std::string::npos) {
      EXPECT_NE(std::string::npos, network.err.find(") = 5 [planned fault]"))
          << network.err;
    }
    // The handheld carries the sync's record; the desktop the handheld's.
    std::string device = ReadFileBytes(homes.device + "/device.conf");
    std::string recorded = ReadFileBytes(homes.desktop + "/synced-handheld.conf");
    EXPECT_EQ(device, recorded);
    EXPECT_EQ(std::string::npos, device.find("last-sync-date=0\n")) << device;
  }
}

TEST(NetworkSync, AStrangersHandheldIsRefusedBeforeAnyDataMoves) {
  Homes homes;
  Outcome served;
  Outcome first = SyncOverNetwork(homes, "--action sync", &served, "--user-name Alice --user-id 7");
  ASSERT_EQ(0, first.status) << first.err;
  std::map<std::string, std::string> desktopBefore = Snapshot(homes.desktop + "/user");
  std::map<std::string, std::string> deviceBefore = Snapshot(homes.device + "/handheld");

  Outcome refused = SyncOverNetwork(homes, "--action sync", &served, "--user-name Bob --user-id 8");
  EXPECT_EQ(1, refused.status);
  EXPECT_EQ("", refused.out);
  EXPECT_NE(std::string::npos, refused.err.find("refused handheld \"Bob\" (user id 8)")) << refused.err;
  EXPECT_NE(std::string::npos, refused.err.find("--home")) << refused.err;
  EXPECT_EQ(0, served.status) << served.err;  // the sync ended cleanly on the handheld
  EXPECT_EQ("", served.out);
  EXPECT_EQ(desktopBefore, Snapshot(homes.desktop + "/user"));
  EXPECT_EQ(deviceBefore, Snapshot(homes.device + "/handheld"));
}

TEST(NetworkSync, BytesThatAreNoHotSyncAreRefusedWithoutACrash) {
  struct Case {
    std::string bytes;
    const char* why;
  };
  const Case cases[] = {
      {"GET / HTTP/1.0\r\n\r\n", "a web client"},
      {std::string("\x01\xff\x7f\xff\xff\xff", 6), "a packet header announcing a huge packet"},
      {std::string("\x01\xff\x00\x00\x00\x02" "ab", 8), "a greeting of the wrong length"},
      {"", "a connection closed at once"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Homes homes;
    Listener listener("sync --home " + Quoted(homes.desktop) + " --timeout 5");
    int port = listener.port();
    ASSERT_NE(0, port);
    int socket = krvtest::ConnectLoopback(port);
    ASSERT_GE(socket, 0);
    if (!c.bytes.empty()) {
      ASSERT_EQ(ssize_t(c.bytes.size()), write(socket, c.bytes.data(), c.bytes.size()));
    }
    shutdown(socket, SHUT_WR);
    Outcome refused = listener.Finish();
    close(socket);
    EXPECT_EQ(1, refused.status) << refused.err;
    EXPECT_EQ("", refused.out);
    EXPECT_NE(std::string::npos, refused.err.find("refused a connection that is not a HotSync")) << refused.err;
    EXPECT_FALSE(fs::exists(homes.desktop + "/synced-handheld.conf"));
  }
}

TEST(NetworkSync, ASessionCutAtAnyPacketOfTheHandheldLosesNothing) {
  // The handheld has a new entry (marked changed) and the desktop an entry
  // waiting in Download.dat.
  TempDir scratch;
  std::string model = scratch / "model";
  ASSERT_EQ(0, Hotsync(scratch, "demo --home " + Quoted(model)).status);
  Outcome added = Hotsync(scratch, "handheld add --home " + Quoted(model) + " " +
                                       Quoted("11/21/26  R\t4.00\t0:30:00\t\tCutTestEntry"));
  ASSERT_EQ(0, added.status) << added.err;
  krvtest::WriteFileBytes(model + "/user/Download.dat", "11/20/26  R\t4.00\t0:30:00\t\tDownloadCheck\r\n");

  bool ranToTheEnd = false;
  for (int cutAt = 1; cutAt <= 200 && !ranToTheEnd; ++cutAt) {
    SCOPED_TRACE("cut before the handheld's packet " + std::to_string(cutAt));
    TempDir run;
    std::string desktop = run / "desktop";
    std::string device = run / "device";
    fs::copy(model, desktop, fs::copy_options::recursive);
    fs::copy(model, device, fs::copy_options::recursive);
    Listener listener("sync --home " + Quoted(desktop) + " --action sync --timeout 5");
    int port = listener.port();
    ASSERT_NE(0, port);
    Outcome served;
    bool cut = false;
    {
      CuttingProxy proxy(port, cutAt);
      ASSERT_NE(0, proxy.port());
      served = Hotsync(run, "handheld serve --timeout 5 --home " + Quoted(device) + " --connect 127.0.0.1:" +
                                std::to_string(proxy.port()));
      proxy.forwarder.Finish();
      cut = proxy.cut;
    }
    Outcome synced = listener.Finish();
    if (!cut) {
      ranToTheEnd = true;
      EXPECT_EQ(0, synced.status) << synced.err;
      EXPECT_EQ(0, served.status) << served.err;
    } else {
      // (The handheld may have ended its sync when its last answer is lost.)
      EXPECT_NE(0, synced.status) << synced.err;
    }
    std::string shown = Hotsync(run, "handheld show --home " + Quoted(device)).out;
    size_t entry = shown.find("CutTestEntry");
    ASSERT_NE(std::string::npos, entry) << shown;
    size_t lineStart = shown.rfind('\n', entry);
    bool stillChanged = shown.substr(lineStart, entry - lineStart).find("changed") != std::string::npos;
    bool uploaded = ReadFileBytes(desktop + "/user/PalmLog.dat").find("CutTestEntry") != std::string::npos ||
                    ReadFileBytes(desktop + "/desktop/Season.DAT").find("CutTestEntry") != std::string::npos;
    // The changed mark goes only once the entry reached the desktop.
    EXPECT_TRUE(stillChanged || uploaded) << shown;
    // The download's entry is on the handheld exactly once, or still waits
    // in Download.dat for the next session.
    bool waiting = ReadFileBytes(desktop + "/user/Download.dat").find("DownloadCheck") != std::string::npos;
    size_t first = shown.find("DownloadCheck");
    bool downloaded = first != std::string::npos;
    EXPECT_TRUE(waiting || downloaded) << shown << synced.out << synced.err;
    if (downloaded) {
      EXPECT_EQ(std::string::npos, shown.find("DownloadCheck", first + 1)) << shown;
    }
    if (!cut) {
      EXPECT_TRUE(uploaded && !stillChanged && downloaded && !waiting) << shown;
    }
  }
  EXPECT_TRUE(ranToTheEnd) << "no session ran to its end within 200 packets";
}

}  // namespace

namespace {

using clitest::Hotsync;
using clitest::Listener;
using clitest::Lines;
using clitest::Outcome;
using clitest::Quoted;
using krvtest::ReadFileBytes;
using krvtest::TempDir;

TEST(NetworkSync, AListeningDesktopLeavesTheHomeFreeWhileItWaitsAndTheHomeThenNeedsListen) {
  TempDir scratch;
  std::string desktop = scratch / "desktop";
  std::string device = scratch / "device";
  ASSERT_EQ(0, Hotsync(scratch, "demo --home " + Quoted(desktop)).status);
  ASSERT_EQ(0, Hotsync(scratch, "demo --home " + Quoted(device)).status);

  Listener listener("sync --home " + Quoted(desktop) + " --action sync");
  int port = listener.port();
  ASSERT_NE(0, port) << ReadFileBytes(listener.scratch / "stderr");
  // While it waits for a handheld, other commands use the home at once.
  TempDir outputs;
  Outcome show = Hotsync(outputs, "handheld show --wait 0 --home " + Quoted(desktop));
  EXPECT_EQ(0, show.status) << show.err;
  Outcome served = Hotsync(outputs, "handheld serve --home " + Quoted(device) + " --connect 127.0.0.1:" +
                                        std::to_string(port));
  EXPECT_EQ(0, served.status) << served.err;
  Outcome network = listener.Finish();
  ASSERT_EQ(0, network.status) << network.err;
  EXPECT_EQ("", ReadFileBytes(desktop + "/hotsync.lock"));

  // The home now belongs to that handheld: a session with the virtual
  // handheld is refused, and PalmLog.dat stays the handheld's.
  std::string upload = ReadFileBytes(desktop + "/user/PalmLog.dat");
  Outcome local = Hotsync(outputs, "sync --action sync --home " + Quoted(desktop));
  EXPECT_EQ(2, local.status);
  ASSERT_EQ(1u, Lines(local.err).size()) << local.err;
  EXPECT_NE(std::string::npos, local.err.find("add --listen")) << local.err;
  EXPECT_EQ(upload, ReadFileBytes(desktop + "/user/PalmLog.dat"));
}

}  // namespace
