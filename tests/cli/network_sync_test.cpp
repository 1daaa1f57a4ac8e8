// `hotsync sync --listen` against `hotsync handheld serve` over the
// loopback: each session gives what the same session gives on the virtual
// handheld directly; a stranger's handheld and bytes that are no HotSync
// are refused.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <thread>

#include "tests/cli/cli_support.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

using clitest::Hotsync;
using clitest::Lines;
using clitest::LinesNotFromHotsync;
using clitest::Outcome;
using clitest::Quoted;
using clitest::Snapshot;
using krvtest::ReadFileBytes;
using krvtest::TempDir;

// A desktop waiting with `hotsync sync --listen 127.0.0.1:0 ARGS`: runs in
// the background; port() is the one it printed once listening.
struct Listener {
  TempDir scratch;
  std::future<Outcome> run;
  explicit Listener(const std::string& args) {
    run = std::async(std::launch::async, [this, args] { return Hotsync(scratch, "sync --listen 127.0.0.1:0 " + args); });
  }
  // The port, or 0 when the listener did not say within ten seconds.
  int port() {
    const std::string marker = "waiting for a handheld on 127.0.0.1:";
    for (int i = 0; i < 1000; ++i) {
      std::string err = ReadFileBytes(scratch / "stderr");
      size_t at = err.find(marker);
      if (at != std::string::npos && err.find('\n', at) != std::string::npos) {
        return atoi(err.c_str() + at + marker.size());
      }
      if (run.wait_for(std::chrono::milliseconds(10)) == std::future_status::ready) return 0;
    }
    return 0;
  }
  Outcome Finish() {
    if (run.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << "the listener did not finish";
    }
    return run.get();
  }
};

// `text` with every `home` path in it written HOME.
std::string WithoutHome(std::string text, const std::string& home) {
  for (size_t at = text.find(home); at != std::string::npos; at = text.find(home, at)) text.replace(at, home.size(), "HOME");
  return text;
}

// The files under `root`.  A .pdb's creation, modification and backup dates
// (bytes 36 to 47) are blanked: they tell when the file was written, which
// differs by the clock between two runs.  (The desktop's files name the
// demo's folders, which the copies of a home share.)
std::map<std::string, std::string> FilesUnder(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& file : Snapshot(root)) {
    std::string content = file.second;
    if (file.first.size() > 4 && file.first.compare(file.first.size() - 4, 4, ".pdb") == 0 && content.size() >= 48) {
      content.replace(36, 12, 12, '\0');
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
  Listener listener("--home " + Quoted(homes.desktop) + " " + args);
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
    const char* prepare;  // a shell command run in each home first ("" none)
    const char* why;
  };
  const Case cases[] = {
      {"--action sync", "", "changed entries up, merged, Download.dat down"},
      {"--action upload", "", "the whole log up"},
      {"--action download", "", "the handheld's records replaced by Download.dat"},
      {"--action download", "rm handheld/KRVLog.pdb", "a full download creates the training log"},
      {"--action sync --hard-reset", "", "a hard-reset handheld is restored, its records not uploaded"},
      {"--action nothing", "", "one log line, nothing moves"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Homes homes;
    if (c.prepare[0] != '\0') {
      for (const std::string& home : {homes.direct, homes.device}) {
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
    Listener listener("--home " + Quoted(homes.desktop) + " --timeout 5");
    int port = listener.port();
    ASSERT_NE(0, port);
    int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address));
    if (!c.bytes.empty()) ASSERT_EQ(ssize_t(c.bytes.size()), write(socket, c.bytes.data(), c.bytes.size()));
    shutdown(socket, SHUT_WR);
    Outcome refused = listener.Finish();
    close(socket);
    EXPECT_EQ(1, refused.status) << refused.err;
    EXPECT_EQ("", refused.out);
    EXPECT_NE(std::string::npos, refused.err.find("refused a connection that is not a HotSync")) << refused.err;
    EXPECT_FALSE(fs::exists(homes.desktop + "/synced-handheld.conf"));
  }
}

}  // namespace
