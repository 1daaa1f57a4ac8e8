// `hotsync info` and `hotsync configure` run as separate processes on the
// native conduit library: what the host learns of the conduit, and how the
// action chosen in the (terminal) dialog is kept in hotsync.conf.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "tests/support/test_support.h"

namespace {

using krvtest::FileExists;
using krvtest::ReadFileBytes;
using krvtest::TempDir;
using krvtest::WriteFileBytes;

// What one hotsync run left behind: its exit status (-1 when it did not exit normally) and
// everything it wrote to stdout and stderr.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs hotsync with `args`, feeding `keys` on standard input.
Outcome Hotsync(const TempDir& scratch, const std::string& args, const std::string& keys) {
  // Standard input and both outputs go through files in scratch rather than pipes, so the child
  // can never block on a full pipe, and both outputs are read once it has ended.
  std::string in = scratch / "stdin";
  std::string out = scratch / "stdout";
  std::string err = scratch / "stderr";
  WriteFileBytes(in, keys);
  // Only the paths are single-quoted here; args goes to the shell as given, so callers quote their
  // own --home value.
  std::string command = std::string("'") + KRV_HOTSYNC_PATH + "' " + args + " <'" + in + "' >'" + out +
                        "' 2>'" + err + "'";
  int raw = std::system(command.c_str());
  Outcome run;
  // std::system returns a wait status, which the wait.h macros decode into the exit code.
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = ReadFileBytes(out);
  run.err = ReadFileBytes(err);
  return run;
}

// info reads nothing from the keyboard, so its standard input is an empty file.
TEST(HotsyncInfo, PrintsNameVersionAndTheThreeAnswers) {
  TempDir scratch;
  Outcome run = Hotsync(scratch, "info", "");
  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_EQ(
      "Conduit name:                 Korvalo\n"
      "Conduit version:              1.1\n"
      "Name shown by HotSync:        Korvalo\n"
      "Fixed number (kind 1):        1280\n"
      "Default action:               Upload handheld log to desktop (2)\n",
      run.out);
}

// The line hotsync puts at the top of hotsync.conf whenever it saves the file; every expected file
// contents below begins with it.
const char kHeader[] = "# hotsync settings: the conduit's action and the desktop's date order\n";

// Each case drives the terminal dialog with keys. "\r" accepts the selection, a letter selects an
// action, and in the Set As Default case "a" follows the letter. Esc or running out of input ends
// with status 1 and leaves the file as it was.
TEST(HotsyncConfigure, KeepsTheChoiceAsDefaultOrForTheNextSession) {
  struct Case {
    const char* why;
    std::string settings;  // hotsync.conf before; "" = none
    std::string keys;
    int status;
    std::string opened;    // the selected line the dialog showed
    std::string after;     // hotsync.conf after; "" = unchanged
  } cases[] = {
      {"no settings: opens on the conduit's default (upload)", "", "\r", 0,
       "(*) [U]pload handheld log to desktop", std::string(kHeader) + "next-action=2\n"},
      {"default action opens the dialog", "default-action=3\n", "s\r", 0,
       "(*) [D]ownload desktop log to handheld",
       std::string(kHeader) + "default-action=3\nnext-action=0\n"},
      {"next action wins over the default", "default-action=3\nnext-action=1\n", "\r", 0,
       "(*) [S]ynchronize new entries", std::string(kHeader) + "default-action=3\nnext-action=0\n"},
      {"Set As Default replaces the default and the pending next action",
       "default-action=3\nnext-action=2\n", "na\r", 0, "(*) [U]pload handheld log to desktop",
       std::string(kHeader) + "default-action=6\n"},
      {"an unknown action opens on Do Nothing", "default-action=5\n", "\r", 0, "(*) Do [N]othing",
       std::string(kHeader) + "default-action=5\nnext-action=6\n"},
      {"Esc changes nothing", "default-action=3\n", "ua\x1b", 1, "(*) [D]ownload desktop log to handheld", ""},
      {"end of input is Cancel", "default-action=0\n", "u", 1, "(*) [S]ynchronize new entries", ""},
  };
  // Each case gets its own scratch folder and home, so no settings carry over from one case to the
  // next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir scratch;
    std::string home = scratch / "home";
    krvtest::MakeDirs(home + "/handheld");  // a home holds handheld/
    if (!c.settings.empty()) WriteFileBytes(home + "/hotsync.conf", c.settings);
    Outcome run = Hotsync(scratch, "configure --home '" + home + "'", c.keys);
    EXPECT_EQ(c.status, run.status) << run.out << run.err;
    // Checks only that the selected line appears somewhere in the output, not the whole screen.
    EXPECT_NE(std::string::npos, run.out.find(c.opened)) << run.out;
    // An empty after means the file must end exactly as it began, which includes staying absent
    // when there was none.
    std::string expected = c.after.empty() ? c.settings : c.after;
    if (expected.empty()) {
      // With no settings before and nothing saved, hotsync must not create the file at all.
      EXPECT_FALSE(FileExists(home + "/hotsync.conf"));
    } else {
      EXPECT_EQ(expected, ReadFileBytes(home + "/hotsync.conf"));
    }
  }
}

// A next-session choice runs once; then the default returns.
TEST(HotsyncConfigure, NextSessionChoiceIsUsedOnce) {
  TempDir scratch;
  std::string home = scratch / "home";
  krvtest::MakeDirs(home + "/handheld");  // a home holds handheld/
  WriteFileBytes(home + "/hotsync.conf", "default-action=3\n");
  // "n\r" picks Do Nothing for the next session only, leaving default-action=3 in place.
  ASSERT_EQ(0, Hotsync(scratch, "configure --home '" + home + "'", "n\r").status);
  Outcome first = Hotsync(scratch, "sync --home '" + home + "'", "");
  EXPECT_EQ(0, first.status) << first.err;
  EXPECT_EQ("Korvalo - sync configured to Do Nothing\n", first.out);
  // After the sync the next-action line is gone, and the file is rewritten with the header and
  // only the default.
  EXPECT_EQ(std::string(kHeader) + "default-action=3\n", ReadFileBytes(home + "/hotsync.conf"));
  // Esc cancels, so this run only shows that the dialog has gone back to the default action.
  Outcome second = Hotsync(scratch, "configure --home '" + home + "'", "\x1b");
  EXPECT_NE(std::string::npos, second.out.find("(*) [D]ownload desktop log to handheld")) << second.out;
}

TEST(HotsyncConfigure, RefusesAMissingHome) {
  TempDir scratch;
  Outcome run = Hotsync(scratch, "configure --home '" + (scratch / "absent") + "'", "\r");
  // A --home naming a folder that does not exist gives status 2 and a message on stderr.
  EXPECT_EQ(2, run.status);
  EXPECT_FALSE(run.err.empty());
}

}  // namespace
