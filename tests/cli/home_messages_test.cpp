// What `hotsync` says and refuses on a home: a home bound to a handheld on
// the network is not synced with the virtual handheld by mistake; the
// summary tells whether the HotSync log was kept; input echoed in an error
// never reaches the terminal raw; a stopped network session's temporaries
// are cleared by the next command.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/cli_support.h"
#include "tests/support/test_support.h"

namespace {

using clitest::HomeDigest;
using clitest::Hotsync;
using clitest::Lines;
using clitest::Outcome;
using clitest::Quoted;
using krvtest::ReadFileBytes;
using krvtest::TempDir;
using krvtest::WriteFileBytes;

// A home made by init, with one entry on the handheld.
struct Home : clitest::InitHome {
  // Each Home adds one entry when it is built, so a sync of a fresh Home has exactly one entry to
  // upload, and the checks below expect "Uploaded 1 new entries".
  Home() {
    Outcome added = InitHome::Run("handheld add" + Arg() + " --date 11/01/26 --sport R 5 River");
    EXPECT_EQ(0, added.status) << added.err;
  }
  // Hides InitHome::Run so that every call through Home appends Arg() after the case's own
  // arguments; the constructor calls InitHome::Run directly and appends Arg() itself.
  Outcome Run(const std::string& args) const { return InitHome::Run(args + Arg()); }
};

// What a network session leaves in a home: the identity of its handheld.
const char kSyncedHandheld[] = "user-name=Pat\nuser-id=4242\nlast-sync-pc=1\nlast-sync-date=3900000000\n";

TEST(HomeMessages, AHomeThatSyncsANetworkHandheldIsNotSyncedWithTheVirtualOneUnlessAsked) {
  // The last three rows are refused for how their options combine: --timeout needs --listen, and
  // --virtual and --listen may not be given together.
  struct Case {
    const char* why;
    std::string args;
    int status;
    std::string said;  // in the one line of a refusal
  } cases[] = {
      {"a plain session", "sync --action sync", 2, "add --listen"},
      {"the default action", "sync", 2, "--virtual"},
      {"a download", "sync --action download", 2, "\"Pat\" (user id 4242)"},
      {"--timeout without --listen", "sync --virtual --timeout 5", 2, "--timeout goes with --listen"},
      {"--virtual with --listen", "sync --virtual --listen 0", 2, "give one"},
      {"--timeout of a file command without --listen", "handheld list --timeout 5", 2,
       "--timeout goes with --listen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Each case gets a fresh Home, so a case that did write something cannot affect the next one.
    Home h;
    // This file binds the home to a handheld on the network; its user-name and user-id are what
    // the download case expects to see echoed as "Pat" (user id 4242).
    WriteFileBytes(h.home + "/synced-handheld.conf", kSyncedHandheld);
    // The digest is taken after the binding file is written, so the comparison at the end shows
    // that the refusal changed nothing under the root, that file included.
    std::string before = HomeDigest(h.root.path());
    Outcome run = h.Run(c.args);
    EXPECT_EQ(c.status, run.status) << run.err;
    std::vector<std::string> err = Lines(run.err);
    // A refusal is exactly one line on standard error, with nothing on standard output.
    ASSERT_EQ(1u, err.size()) << run.err;
    EXPECT_NE(std::string::npos, err[0].find(c.said)) << err[0];
    EXPECT_EQ("", run.out);
    EXPECT_EQ(before, HomeDigest(h.root.path()));
  }
  // Asked for explicitly, the virtual handheld is synced.
  Home h;
  // With --virtual given, the same binding no longer refuses, and the one entry added by the Home
  // constructor is uploaded.
  WriteFileBytes(h.home + "/synced-handheld.conf", kSyncedHandheld);
  Outcome run = h.Run("sync --virtual --action sync");
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_NE(std::string::npos, run.out.find("Korvalo - Uploaded 1 new entries")) << run.out;
}

TEST(HomeMessages, TheSummarySaysTheLogWasKeptOnlyWhenItWas) {
  Home kept;
  Outcome run = kept.Run("sync --action sync");
  ASSERT_EQ(0, run.status) << run.err;
  // A plain session names the log's path in its summary on standard error.
  EXPECT_NE(std::string::npos, run.err.find("(kept in " + kept.home + "/HotSync.log)")) << run.err;

  // HotSync.log on a full disk.
  Home full;
  // Writes to /dev/full fail with no space left on the device, so HotSync.log cannot be written
  // while the rest of the home stays writable.
  std::filesystem::create_symlink("/dev/full", full.home + "/HotSync.log");
  run = full.Run("sync --action sync");
  // The session itself still succeeds and uploads. Only the summary changes: "kept in" is gone,
  // one line names the log that could not be kept, and a "(not kept: ...)" note takes the place of
  // the kept note.
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_NE(std::string::npos, run.out.find("Korvalo - Uploaded 1 new entries")) << run.out;
  EXPECT_EQ(std::string::npos, run.err.find("kept in")) << run.err;
  EXPECT_NE(std::string::npos, run.err.find("the HotSync log could not be kept: " + full.home + "/HotSync.log")) << run.err;
  EXPECT_NE(std::string::npos, run.err.find("(not kept: " + full.home + "/HotSync.log could not be written)"))
      << run.err;
}

TEST(HomeMessages, InputEchoedInAnErrorHasItsControlCharactersEscaped) {
  // An ESC byte followed by plain text. An error must show the ESC as the four characters \x1B and
  // never as the raw byte.
  const std::string esc = "\x1b[2J";
  struct Case {
    const char* why;
    std::string args;  // HOME stands for the home
  } cases[] = {
      {"an unknown option", "sync --home HOME --b" + esc},
      {"an unknown command", "frob" + esc},
      {"help on an unknown command", "help frob" + esc},
      {"an action word", "sync --home HOME --action " + esc},
      {"a fault plan", "sync --home HOME --fail " + esc + "=3"},
      {"a sport letter", "handheld add --home HOME --date 11/01/26 --sport " + esc + " 5"},
      {"an entry number", "handheld edit --home HOME 9" + esc + " --date 11/01/26 --sport R 5"},
      {"a session count", "log --home HOME --last " + esc},
      {"a home that does not exist", "sync --home HOME/no" + esc},
      {"a header file that does not exist", "handheld set-header --home HOME HOME/no" + esc},
      {"a database file that does not exist", "handheld install --home HOME HOME/no" + esc + ".pdb"},
      {"a user id", "handheld serve --home HOME --connect 127.0.0.1:1 --user-id " + esc},
      {"a line of hotsync.conf", "handheld show --home HOME"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Home h;
    // Only this case writes a file: hotsync.conf gets a line whose key holds the ESC sequence,
    // while the command line itself carries none.
    if (std::string(c.why) == "a line of hotsync.conf") {
      WriteFileBytes(h.home + "/hotsync.conf", "locale-date-order=0\n" + esc + "=1\n");
    }
    std::string args = c.args;
    // Each HOME becomes the quoted home, so "HOME/no" turns into the quoted path followed by /no
    // and the ESC text outside the quotes.
    for (size_t at = args.find("HOME"); at != std::string::npos; at = args.find("HOME", at + 1)) {
      args.replace(at, 4, Quoted(h.home));
    }
    // Hotsync is called directly rather than through Home::Run, so nothing is appended and each
    // case's options stand exactly as written.
    Outcome run = Hotsync(h.outputs, args);
    EXPECT_EQ(2, run.status) << run.err;
    std::vector<std::string> err = Lines(run.err);
    ASSERT_EQ(1u, err.size()) << run.err;
    // The raw byte must appear nowhere in the error, and its escaped form must appear, so the
    // echoed input is still shown but with the ESC spelled out.
    EXPECT_EQ(std::string::npos, run.err.find('\x1b')) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("\\x1B[2J")) << run.err;
  }
}

TEST(HomeMessages, TemporariesOfAStoppedNetworkSessionAreRemovedByTheNextCommand) {
  Home h;
  for (const char* name : {"synced-handheld.conf.tmp", "device.conf.tmp", "hotsync.conf.tmp"}) {
    // Each of the three named temporaries gets partial content, as a session stopped part way
    // through a write would leave.
    WriteFileBytes(h.home + "/" + name, "user-name=half writ");
  }
  // This .tmp file is not one of those names and must survive, so the cleanup removes only the
  // known temporaries and not every .tmp file.
  WriteFileBytes(h.home + "/notes.tmp", "mine");
  // handheld show does not sync, so the cleanup has to run even on a command unrelated to the
  // network session.
  Outcome run = h.Run("handheld show");
  EXPECT_EQ(0, run.status) << run.err;
  for (const char* name : {"synced-handheld.conf.tmp", "device.conf.tmp", "hotsync.conf.tmp"}) {
    EXPECT_FALSE(std::filesystem::exists(h.home + "/" + name)) << name;
  }
  EXPECT_EQ("mine", ReadFileBytes(h.home + "/notes.tmp"));
}

}  // namespace
