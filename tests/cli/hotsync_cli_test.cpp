// The `hotsync` command run as a separate process on temporary homes: the
// exit status, standard output and error, and the files it leaves.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/cli/cli_support.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

using clitest::Hotsync;
using clitest::Lines;
using clitest::LinesNotFromHotsync;
using clitest::Outcome;
using clitest::Snapshot;
using krvtest::ReadFileBytes;
using krvtest::TempDir;
using krvtest::WriteFileBytes;

// A demo home (it has a handheld, a desktop log and a download file), after
// its first session.
struct DemoHome {
  // Declared before home, because members are initialized in declaration order and home is built
  // from scratch's path.
  TempDir scratch;
  std::string home = scratch / "home";
  DemoHome() {
    // The home goes in single quotes so that a path with spaces stays one argument. A failure here
    // is only an EXPECT, so the test goes on.
    Outcome made = Hotsync(scratch, "demo --home '" + home + "'");
    EXPECT_EQ(0, made.status) << made.err;
  }
  // Each file's name is prefixed with its folder, so files of the same name in user and handheld
  // do not overwrite each other in the map, and a change to either one shows up in a comparison.
  std::map<std::string, std::string> UserAndHandheld() const {
    std::map<std::string, std::string> files;
    for (const auto& file : Snapshot(home + "/user")) files["user/" + file.first] = file.second;
    for (const auto& file : Snapshot(home + "/handheld")) files["handheld/" + file.first] = file.second;
    return files;
  }
};

TEST(HotsyncCli, DoNothingPrintsItsOneLineAndTouchesNothing) {
  DemoHome demo;
  auto before = demo.UserAndHandheld();
  // With --action nothing the command prints one fixed line on standard output, and the user and
  // handheld files compare equal before and after.
  Outcome run = Hotsync(demo.scratch, "sync --home '" + demo.home + "' --action nothing");
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_EQ("Korvalo - sync configured to Do Nothing\n", run.out);
  EXPECT_EQ(before, demo.UserAndHandheld());
}

TEST(HotsyncCli, AFailedConnectionIsReportedWithItsCode) {
  DemoHome demo;
  auto before = demo.UserAndHandheld();
  // --fail ConnectConduit=5 makes that operation return code 5. Exit status 1 marks a failed
  // session, unlike the status 2 of refused input below. --trace puts the call journal on standard
  // error.
  Outcome run = Hotsync(demo.scratch, "sync --home '" + demo.home + "' --action sync --fail ConnectConduit=5 --trace");
  EXPECT_EQ(1, run.status);
  EXPECT_EQ("", run.out);
  // Beside hotsync's own heading: the journal, then the code.
  std::vector<std::string> err = LinesNotFromHotsync(run.err);
  // LinesNotFromHotsync drops hotsync's own heading, which leaves the journal line for the failed
  // call and the line that gives its code.
  ASSERT_EQ(2u, err.size()) << run.err;
  EXPECT_EQ(0u, err[0].find("ConnectConduit(")) << err[0];
  EXPECT_EQ("OpenConduit returned 5", err[1]);
  EXPECT_EQ(before, demo.UserAndHandheld());
}

TEST(HotsyncCli, AnActionWithoutPassesOnlyConnectsAndDisconnects) {
  DemoHome demo;
  auto before = demo.UserAndHandheld();
  // With action 4 the journal holds only the connect and disconnect calls, with no reads or writes
  // between them, and no log line reaches standard output.
  Outcome run = Hotsync(demo.scratch, "sync --home '" + demo.home + "' --action 4 --trace");
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_EQ("", run.out);
  std::vector<std::string> journal = LinesNotFromHotsync(run.err);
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
  // Every row but the last leaves registry out, and so uses the member's default of empty.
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
         // The buffer is 78 + 8 + 2 = 88 bytes and stays zero except for the four writes below:
         // the name at the start, the eight characters at 60, the count byte and the offset byte.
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
    // The damage is written before the snapshot, so the check compares against the damaged files
    // and shows that the refusal did not repair, replace or remove them.
    if (!c.corruptPdb.empty()) WriteFileBytes(demo.home + "/handheld/KRVLog.pdb", c.corruptPdb);
    if (!c.registry.empty()) WriteFileBytes(demo.home + "/registry.reg", c.registry);
    auto before = Snapshot(demo.home);
    // Rows marked ownHome are whole command lines; the others are appended to a sync on the demo
    // home.
    Outcome run = Hotsync(demo.scratch, c.ownHome ? c.args : "sync --home '" + demo.home + "' " + c.args);
    EXPECT_EQ(2, run.status) << run.err;
    EXPECT_EQ("", run.out);
    std::vector<std::string> err = Lines(run.err);
    ASSERT_EQ(1u, err.size()) << run.err;
    // A find result of 0 means the line starts with the program's prefix.
    EXPECT_EQ(0u, err[0].find("hotsync: ")) << err[0];
    // The snapshot covers the whole home, not just user and handheld, so a refusal must not leave
    // HotSync.log or any other file behind either.
    EXPECT_EQ(before, Snapshot(demo.home));
  }
}

TEST(HotsyncCli, HandheldShowListsTheTrainingLog) {
  DemoHome demo;
  auto before = Snapshot(demo.home);
  Outcome run = Hotsync(demo.scratch, "handheld show --home '" + demo.home + "'");
  EXPECT_EQ(0, run.status) << run.err;
  // show reads the demo's log without changing any file. Its output includes the log's name, a
  // sport name, the date order, and one row with its fields joined by " | ".
  EXPECT_NE(std::string::npos, run.out.find("KRVLog: ")) << run.out;
  EXPECT_NE(std::string::npos, run.out.find("Run")) << run.out;
  EXPECT_NE(std::string::npos, run.out.find("month first")) << run.out;
  EXPECT_NE(std::string::npos, run.out.find("River loop | 5.2 | Flat path along the river")) << run.out;
  EXPECT_EQ(before, Snapshot(demo.home));
}

}  // namespace

namespace {

using clitest::HomeDigest;
using clitest::Quoted;

using clitest::InitHome;

// A .pdb file of 40 bytes: too short for a header.
const std::string kJunkPdb(40, 'x');

TEST(HotsyncCli, EveryRefusalIsOneLineNamingTheValueWithStatus2AndChangesNothing) {
  struct Case {
    const char* why;
    std::string args;        // HOME and ROOT stand for the paths
    // The captureless lambdas below convert to this plain function pointer, which is why none of
    // them captures anything.
    void (*prepare)(const InitHome&);
    std::string named;       // the message names this (the value or the file)
    std::string advice;      // and says what to do
  };
  // none leaves the fresh home exactly as init made it.
  auto none = [](const InitHome&) {};
  // A folder holding a file of its own is neither a home nor empty, so sync, add and configure
  // must refuse it, and so must init and demo.
  auto plainFolder = [](const InitHome& h) {
    krvtest::MakeDirs(h.root / "plain");
    WriteFileBytes(h.root / "plain/notes.txt", "mine");
  };
  // The same 40 bytes are written either as the training log or as a second database, so a session
  // and a backup meet the damage in different files.
  auto damagedLog = [](const InitHome& h) { WriteFileBytes(h.home + "/handheld/KRVLog.pdb", kJunkPdb); };
  auto damagedOther = [](const InitHome& h) { WriteFileBytes(h.home + "/handheld/Other.pdb", kJunkPdb); };
  auto junkFile = [](const InitHome& h) { WriteFileBytes(h.root / "junk.pdb", kJunkPdb); };
  // An entry line with no Sports List section before it.
  auto noHeader = [](const InitHome& h) { WriteFileBytes(h.root / "entries.dat", "11/01/26  R\t5\r\n"); };
  // The header claims 3 sports but gives only one sport line, so reading three lines runs into the
  // Preferences line.
  auto shortHeader = [](const InitHome& h) {
    WriteFileBytes(h.root / "short.dat", "Sports List: 3\r\nRun\tRMmpm\r\nPreferences: 1  1  1  1  1  1\r\n");
  };
  // In the long-line case the message counts the whole entry: "11/01/26" (8 characters), two
  // spaces, "R" and a tab make 12 characters before the 1100 x's, 1112 in all. The date 01/05/35
  // is refused with 2031 in the advice, while a later test accepts 12/31/31.
  const Case cases[] = {
      {"an unknown option", "sync --home HOME --bogus", none, "--bogus", "--help"},
      {"a repeated single option", "sync --home HOME --home HOME", none, "--home", "give it once"},
      {"a repeated flag", "handheld show --home HOME --json --json", none, "--json", "give it once"},
      {"an unknown command", "frobnicate", none, "frobnicate", "--help"},
      {"an unknown handheld command", "handheld frobnicate --home HOME", none, "frobnicate", "--help"},
      {"help on an unknown command", "help frobnicate", none, "frobnicate", "hotsync --help"},
      {"an action word the conduit does not know", "sync --home HOME --action sometimes", none, "sometimes",
       "sync, upload, download, nothing"},
      {"a date order out of range", "sync --home HOME --locale-date-order 3", none, "3", "{0,1,2}"},
      {"an unknown Sync Manager operation", "sync --home HOME --fail Explode=3", none, "Explode", "ConnectConduit"},
      {"a fault code of zero", "sync --home HOME --fail WriteRecord=0", none, "WriteRecord=0", "nonzero CODE"},
      {"sync in a folder that is not a home", "sync --home ROOT/plain", plainFolder, "plain", "hotsync init"},
      {"sync in a folder that does not exist", "sync --home ROOT/nowhere", none, "nowhere", "hotsync init"},
      {"handheld add in a folder that is not a home", "handheld add --home ROOT/plain --date 11/01/26 --sport R 5",
       plainFolder, "plain", "hotsync init"},
      {"configure in a folder that is not a home", "configure --home ROOT/plain", plainFolder, "plain",
       "hotsync init"},
      {"init in a folder with files of its own", "init --home ROOT/plain", plainFolder, "plain", "new or empty"},
      {"demo in a folder with files of its own", "demo --home ROOT/plain", plainFolder, "plain", "new or empty"},
      {"a damaged training log stops a session", "sync --home HOME --action sync", damagedLog, "KRVLog.pdb",
       "restore"},
      {"a date that names no day", "handheld add --home HOME --date 02/30/26 --sport R 5", none, "02/30/26",
       "mm/dd/yy"},
      {"a month of 13", "handheld add --home HOME --date 13/01/26 --sport R 5", none, "13/01/26", "mm/dd/yy"},
      {"a date the packed word cannot hold", "handheld add --home HOME --date 01/05/35 --sport R 5", none,
       "01/05/35", "2031"},
      {"a sport letter not in the list", "handheld add --home HOME --date 11/01/26 --sport Q 5", none, "'Q'",
       "R (Run)"},
      {"a line that is no entry", "handheld add --home HOME 'River loop'", none, "River loop", "two spaces"},
      {"a control character in a field", "handheld add --home HOME --date 11/01/26 --sport R \"$(printf 'a\\033b')\"",
       none, "0x1B", "only TAB"},
      {"a line too long for a record", "handheld add --home HOME --date 11/01/26 --sport R " + std::string(1100, 'x'),
       none, "1112 characters", "at most 1021"},
      {"--date without --sport", "handheld add --home HOME --date 11/01/26 5", none, "--sport", "give both"},
      {"an entry number past the end", "handheld edit --home HOME 99 --date 11/01/26 --sport R 5", none, "99",
       "numbered from 1"},
      {"an entry number that is no number", "handheld mark --home HOME first", none, "first", "numbered from 1"},
      {"mark without entries", "handheld mark --home HOME", none, "numbers", "--all"},
      {"a header file without a sports list", "handheld set-header --home HOME ROOT/entries.dat", noHeader,
       "entries.dat", "Sports List:"},
      {"a header whose sports count runs into the Preferences line", "handheld set-header --home HOME ROOT/short.dat",
       shortHeader, "short.dat", "run past their sections"},
      {"installing a damaged file", "handheld install --home HOME ROOT/junk.pdb", junkFile, "junk.pdb",
       "sound Palm record database"},
      {"restoring from a folder with no databases", "handheld restore --home HOME ROOT/plain", plainFolder, "plain",
       "folder of a backup"},
      {"backing up a damaged database", "handheld backup --home HOME ROOT/backup", damagedOther, "Other.pdb",
       "remove it"},
      {"a session count of zero", "log --home HOME --last 0", none, "'0'", "1 or more"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    InitHome world;
    c.prepare(world);
    // The digest is of the root, so files that prepare made outside the home, such as
    // plain/notes.txt, must stay unchanged too.
    std::string before = HomeDigest(world.root.path());
    // Expand turns HOME and ROOT into this world's paths before the run.
    Outcome run = world.Run(world.Expand(c.args));
    EXPECT_EQ(2, run.status) << run.err;
    EXPECT_EQ("", run.out);
    std::vector<std::string> err = Lines(run.err);
    ASSERT_EQ(1u, err.size()) << run.err;
    EXPECT_EQ(0u, err[0].find("hotsync: ")) << err[0];
    // Beyond the prefix, the one line must name the value or file and give the advice fragment,
    // for example "--bogus" together with "--help".
    EXPECT_NE(std::string::npos, err[0].find(c.named)) << err[0];
    EXPECT_NE(std::string::npos, err[0].find(c.advice)) << err[0];
    EXPECT_EQ(before, HomeDigest(world.root.path()));
  }
}

TEST(HotsyncCli, ADamagedDatabaseBesideTheTrainingLogIsReportedOnceAndLeftAlone) {
  DemoHome demo;
  // A 40-byte database placed beside the log, in a demo home whose session otherwise works.
  WriteFileBytes(demo.home + "/handheld/Junk.pdb", kJunkPdb);
  Outcome run = Hotsync(demo.scratch, "sync --home " + Quoted(demo.home) + " --action upload");
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_NE(std::string::npos, run.out.find("Korvalo - Uploaded")) << run.out;
  // The second search starts one past the first hit, so any repeat of the name later in standard
  // error fails the test.
  size_t first = run.err.find("Junk.pdb");
  ASSERT_NE(std::string::npos, first) << run.err;
  EXPECT_EQ(std::string::npos, run.err.find("Junk.pdb", first + 1)) << run.err;
  // The damaged file keeps its exact bytes: it is reported, not repaired or removed.
  EXPECT_EQ(kJunkPdb, ReadFileBytes(demo.home + "/handheld/Junk.pdb"));
}

TEST(HotsyncCli, SyncNamesItsActionAndEndsWithASummaryOnStandardError) {
  struct Case {
    const char* why;
    std::string action;
    std::string heading;   // on standard error before the session
    bool passedThrough;    // a note that the number is passed as is
  } cases[] = {
      {"a named action", "nothing", "\"Do Nothing\" (action 6)", false},
      {"a number the conduit has no action for", "9", "(action 9)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    DemoHome demo;
    Outcome run = Hotsync(demo.scratch, "sync --home " + Quoted(demo.home) + " --action " + c.action);
    EXPECT_EQ(0, run.status) << run.err;
    std::vector<std::string> err = Lines(run.err);
    // There are at least two lines, the heading and the summary; the heading is the line just
    // before the last.
    ASSERT_GE(err.size(), 2u) << run.err;
    // The pass-through note must appear for 9 and must be absent for a named action.
    EXPECT_EQ(c.passedThrough, run.err.find("passing it to the conduit as is") != std::string::npos) << run.err;
    EXPECT_NE(std::string::npos, err[err.size() - 2].find(c.heading)) << run.err;
    // The summary counts standard output's lines. For nothing, that is the one "Korvalo - sync
    // configured to Do Nothing" line, so the summary reads "hotsync: session done: 1 HotSync log
    // line".
    EXPECT_EQ(0u, err.back().find("hotsync: session done: " + std::to_string(Lines(run.out).size()) +
                                  " HotSync log line"))
        << run.err;
    // Standard output stays the session's log lines only.
    for (const std::string& line : Lines(run.out)) EXPECT_EQ(0u, line.find("Korvalo - ")) << line;
  }
}

TEST(HotsyncCli, HelpAnswersForEveryCommandAndVersionNamesTheConduits) {
  TempDir scratch;
  Outcome help = Hotsync(scratch, "sync --help");
  EXPECT_EQ(0, help.status);
  // sync --help must list the action words with their numbers, the hard-reset option, the Sync
  // Manager operation names and the download message; "help sync" must print the same text.
  for (const char* expected : {"sync (0)", "upload (2)", "download (3)", "nothing (6)", "passed to the conduit as is",
                               "--hard-reset", "hard-reset (its memory wiped)", "ReadNextModifiedRecord",
                               "SyncCloseDBEx", "ConnectConduit", "\"Korvalo - Downloaded N new"}) {
    EXPECT_NE(std::string::npos, help.out.find(expected)) << expected;
  }
  EXPECT_EQ(help.out, Hotsync(scratch, "help sync").out);
  // Each command and handheld subcommand answers --help with status 0 and an Options: section,
  // identical to the output of help followed by that command.
  for (const char* command : {"init", "sync", "handheld", "handheld add", "handheld show", "handheld install",
                              "log", "demo", "configure", "info"}) {
    Outcome run = Hotsync(scratch, std::string(command) + " --help");
    EXPECT_EQ(0, run.status) << command;
    EXPECT_NE(std::string::npos, run.out.find("Options:")) << command;
    EXPECT_EQ(run.out, Hotsync(scratch, std::string("help ") + command).out) << command;
  }
  Outcome version = Hotsync(scratch, "--version");
  EXPECT_EQ(0, version.status);
  Outcome info = Hotsync(scratch, "info");
  std::string reported;
  for (const std::string& line : Lines(info.out)) {
    // Takes the text after the last space of the "Conduit version:" line. If no line starts that
    // way, reported stays empty and the assert below stops the test.
    if (line.find("Conduit version:") == 0) reported = line.substr(line.rfind(' ') + 1);
  }
  ASSERT_FALSE(reported.empty()) << info.out;
  std::vector<std::string> lines = Lines(version.out);
  // --version prints two lines: the program's own version, starting "hotsync 1.", and the
  // conduit's, which must match what info reports.
  ASSERT_EQ(2u, lines.size()) << version.out;
  EXPECT_EQ(0u, lines[0].find("hotsync 1.")) << lines[0];
  EXPECT_EQ("conduit: Korvalo " + reported, lines[1]);
}

TEST(HotsyncCli, LogShowsEachSessionUnderItsHeadingAndLastKeepsTheNewest) {
  DemoHome demo;  // one session
  // A second session, so the log holds two sessions, each under a line that begins "HotSync ".
  Outcome second = Hotsync(demo.scratch, "sync --home " + Quoted(demo.home) + " --action nothing");
  ASSERT_EQ(0, second.status) << second.err;
  Outcome all = Hotsync(demo.scratch, "log --home " + Quoted(demo.home));
  EXPECT_EQ(0, all.status) << all.err;
  size_t headings = 0;
  for (const std::string& line : Lines(all.out)) headings += line.find("HotSync ") == 0 ? 1 : 0;
  EXPECT_EQ(2u, headings) << all.out;
  // --last=1 keeps only the newest session, the Do Nothing one: its heading and its one line.
  Outcome last = Hotsync(demo.scratch, "log --home " + Quoted(demo.home) + " --last=1");
  EXPECT_EQ(0, last.status) << last.err;
  std::vector<std::string> lines = Lines(last.out);
  ASSERT_EQ(2u, lines.size()) << last.out;
  EXPECT_NE(std::string::npos, lines[0].find("Do Nothing (6)")) << lines[0];
  EXPECT_EQ("Korvalo - sync configured to Do Nothing", lines[1]);
}

TEST(HotsyncCli, MarksAndDeletionsChangeOnlyTheEntriesNamed) {
  InitHome world;
  // Three entries of sport B on three days, each added with status 0.
  for (const char* date : {"11/01/26", "11/02/26", "11/03/26"}) {
    ASSERT_EQ(0, world.Run(world.Expand(std::string("handheld add --home HOME --date ") + date + " --sport B 10")).status);
  }
  // The steps run one after another on the same home, so each expected list follows from the one
  // before. Unmark all gives false, false, false. Marking 3 1 3 sets the first and third entries,
  // and the repeat of 3 changes nothing. Deleting 1 drops the first, marked entry and leaves
  // false, true.
  struct Step {
    const char* why;
    std::string args;
    std::vector<bool> changed;  // the marks afterwards, entry by entry
  } steps[] = {
      {"unmark all", "handheld unmark --home HOME --all", {false, false, false}},
      {"mark two, one named twice", "handheld mark --home HOME 3 1 3", {true, false, true}},
      {"delete the first: the others move up", "handheld delete --home HOME 1", {false, true}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.why);
    Outcome run = world.Run(world.Expand(step.args));
    ASSERT_EQ(0, run.status) << run.err;
    // show --json is parsed and each entry's changed flag is collected in order, to compare with
    // the step's list.
    Outcome show = world.Run(world.Expand("handheld show --home HOME --json"));
    ASSERT_EQ(0, show.status) << show.err;
    std::vector<bool> marks;
    nlohmann::json log = nlohmann::json::parse(show.out);
    for (const auto& entry : log.at("entries")) marks.push_back(entry.at("changed").get<bool>());
    EXPECT_EQ(step.changed, marks) << show.out;
  }
}

TEST(HotsyncCli, AddTakesTheDatesTheHandheldCanStoreInItsOwnOrder) {
  struct Case {
    const char* why;
    const char* init;    // options of hotsync init
    const char* date;
    int status;
    const char* shown;   // the date show gives (the desktop's order follows init's)
  } cases[] = {
      {"a leap day", "", "02/29/28", 0, "02/29/28"},
      {"no leap day in 2027", "", "02/29/27", 2, ""},
      {"the last day the packed word holds", "", "12/31/31", 0, "12/31/31"},
      {"a year of the 1900s", "", "07/04/76", 0, "07/04/76"},
      {"a day-first log reads day first", "--day-first", "31/01/26", 0, "31/01/26"},
      {"a day-first log refuses a month-first date past the 12th", "--day-first", "01/31/26", 2, ""},
  };
  // Each case gets its own scratch folder and home, so one case's init option cannot reach
  // another.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir scratch;
    std::string home = Quoted(scratch / "home");
    ASSERT_EQ(0, Hotsync(scratch, "init --home " + home + " " + c.init).status);
    Outcome add = Hotsync(scratch, "handheld add --home " + home + " --sport R --date " + c.date + " 5");
    EXPECT_EQ(c.status, add.status) << add.err;
    Outcome show = Hotsync(scratch, "handheld show --json --home " + home);
    ASSERT_EQ(0, show.status) << show.err;
    nlohmann::json log = nlohmann::json::parse(show.out);
    // A refused add must leave the log empty, so there is no date to compare.
    if (c.status != 0) {
      EXPECT_TRUE(log.at("entries").empty());
      continue;
    }
    ASSERT_EQ(1u, log.at("entries").size());
    EXPECT_EQ(c.shown, log.at("entries")[0].at("date").get<std::string>());
    // The stored line is the date as typed, two spaces, the sport letter, a tab and the distance;
    // for the leap day that is "02/29/28  R\t5".
    EXPECT_EQ(std::string(c.date) + "  R\t5", log.at("entries")[0].at("line").get<std::string>());
  }
}

// A user's walk through a hard reset while a download file waits: the
// entries of the last upload come back first, then the file's, and two
// ordinary sessions later every one of them is on the handheld once and in
// the upload.
TEST(HotsyncCli, AHardResetWithADownloadFileWaitingRestoresTheLastUploadAndLoadsTheFile) {
  TempDir scratch;
  const std::string home = scratch / "home";
  const std::string at = " --home '" + home + "'";
  // A fresh home, followed by three entries for a run, a ride and a swim on three days.
  ASSERT_EQ(0, Hotsync(scratch, "init" + at).status);
  for (const char* add : {"--date 11/01/26 --sport R 5.0 'first run'", "--date 11/02/26 --sport B 20.0 'first ride'",
                          "--date 11/03/26 --sport S 1500 'first swim'"}) {
    Outcome added = Hotsync(scratch, std::string("handheld add") + at + " " + add);
    ASSERT_EQ(0, added.status) << added.err;
  }
  Outcome first = Hotsync(scratch, "sync" + at);  // no automerge: the entries live in PalmLog.dat
  ASSERT_EQ(0, first.status) << first.err;
  // Two more entries wait in Download.dat, written as CRLF lines.
  WriteFileBytes(home + "/user/Download.dat", "11/10/26  R\t8.0\tfrom the desktop\r\n11/11/26  B\t40.0\tlong ride\r\n");
  // Removing the training log leaves the handheld with none of its entries, as after a hard reset.
  fs::remove(home + "/handheld/KRVLog.pdb");

  // The reset session must print its messages in this order: the restore from PalmLog.dat with its
  // three entries, the sports update, then the two entries from Download.dat.
  Outcome reset = Hotsync(scratch, "sync --hard-reset" + at);
  ASSERT_EQ(0, reset.status) << reset.err;
  EXPECT_NE(std::string::npos, reset.out.find("Korvalo - Restoring data from PalmLog.dat after hard reset\n"
                                              "Korvalo - Updated sports & keywords on handheld\n"
                                              "Korvalo - Downloaded 3 new entries\n"
                                              "Korvalo - Downloaded 2 new entries\n"))
      << reset.out;
  // Two ordinary sessions follow, so any entry that was restored or downloaded twice would show up
  // as a duplicate.
  for (int i = 0; i < 2; ++i) {
    Outcome again = Hotsync(scratch, "sync" + at);
    ASSERT_EQ(0, again.status) << again.err;
  }

  Outcome shown = Hotsync(scratch, "handheld show --json" + at);
  ASSERT_EQ(0, shown.status) << shown.err;
  nlohmann::json log = nlohmann::json::parse(shown.out);
  std::vector<std::string> texts;
  for (const auto& entry : log.at("entries")) texts.push_back(entry.at("line").get<std::string>());
  std::string upload = ReadFileBytes(home + "/user/PalmLog.dat");
  // Each note must be on the handheld exactly once and must be in PalmLog.dat. With the total of 5
  // = 3 restored + 2 downloaded, nothing extra came back.
  for (const char* note : {"first run", "first ride", "first swim", "from the desktop", "long ride"}) {
    size_t onHandheld = 0;
    for (const std::string& text : texts) onHandheld += text.find(note) != std::string::npos ? 1 : 0;
    EXPECT_EQ(1u, onHandheld) << note << " in " << shown.out;
    EXPECT_NE(std::string::npos, upload.find(note)) << note << " in PalmLog.dat:\n" << upload;
  }
  EXPECT_EQ(5u, texts.size());
  // The session leaves no Restore.dat in the user folder.
  EXPECT_FALSE(fs::exists(home + "/user/Restore.dat"));
}

// A home made by `init` or `demo`, copied with `cp -a` (or moved), merges
// into its own desktop log, never into the original's.
TEST(HotsyncCli, ACopiedHomeMergesIntoItsOwnDesktopLog) {
  // Both ways of making a home are tried, each with its own desktop log name: Log.DAT after init,
  // Season.DAT after demo.
  for (const char* made : {"init", "demo"}) {
    TempDir outputs;
    TempDir root;
    const std::string original = root / "original";
    const std::string copy = root / "copy";
    const std::string log = std::string(made) == "init" ? "/desktop/Log.DAT" : "/desktop/Season.DAT";
    ASSERT_EQ(0, Hotsync(outputs, std::string(made) + " --home " + Quoted(original)).status) << made;
    // The demo ran a session already: add an entry to both after the copy.
    ASSERT_EQ(0, system(("cp -a " + Quoted(original) + " " + Quoted(copy)).c_str())) << made;
    // Read after the copy and before any session on it, to show that the copy's merge does not
    // reach the original's log.
    const std::string originalLog = ReadFileBytes(original + log);
    Outcome added = Hotsync(outputs, "handheld add --home " + Quoted(copy) +
                                         " --date 11/20/26 --sport R 5.20 0:44:05 'Copied home' Easy");
    ASSERT_EQ(0, added.status) << added.err;
    Outcome sync = Hotsync(outputs, "sync --home " + Quoted(copy) + " --action sync");
    ASSERT_EQ(0, sync.status) << sync.err;
    // The copy merges into its own log file, the original's bytes stay as they were read, and no
    // note about a log outside this home appears.
    EXPECT_NE(std::string::npos, sync.out.find("Korvalo - Uploaded entries merged into")) << made << sync.out;
    EXPECT_NE(std::string::npos, ReadFileBytes(copy + log).find("Copied home")) << made;
    EXPECT_EQ(originalLog, ReadFileBytes(original + log)) << made << ": the original's log is untouched";
    EXPECT_EQ(std::string::npos, sync.err.find("outside this home")) << made << sync.err;
  }
}

// A desktop log outside the home is merged into only when the user chose it
// with `configure --desktop-log`; a home that names one it was not given (a
// copy of a home made before homes named their log from the user folder) is
// refused, changing nothing.  A chosen one is named in the session's heading,
// on standard error and in HotSync.log.
TEST(HotsyncCli, ADesktopLogOutsideTheHomeIsUsedOnlyWhenChosen) {
  InitHome world;
  TempDir elsewhere;
  // A copy of the home's desktop log goes into another temporary folder, and its bytes are read
  // back so later checks can show it untouched.
  const std::string outside = elsewhere / "Log.DAT";
  krvtest::WriteFileBytes(outside, ReadFileBytes(world.home + "/desktop/Log.DAT"));
  const std::string before = ReadFileBytes(outside);
  // One entry is waiting to merge, so any merge that did happen would change the outside log.
  ASSERT_EQ(0, world.Run("handheld add --home " + Quoted(world.home) + " --date 11/20/26 --sport R 5.20 'Outside'").status);

  // Named in MergeLog.txt, as an older home copied elsewhere names its log.
  krvtest::WriteFileBytes(world.home + "/user/MergeLog.txt", outside);
  // MergeLog.txt now names a log the user never chose with configure, so the merging session is
  // refused with status 2, and the message names both the path and the configure option.
  Outcome refused = world.Run("sync --home " + Quoted(world.home) + " --action sync");
  EXPECT_EQ(2, refused.status) << refused.err;
  EXPECT_NE(std::string::npos, refused.err.find("names a desktop log outside this home, " + outside)) << refused.err;
  EXPECT_NE(std::string::npos, refused.err.find("configure --desktop-log")) << refused.err;
  // The refusal comes before anything is written: no PalmLog.dat is made, and the outside log
  // keeps its bytes.
  EXPECT_FALSE(fs::exists(world.home + "/user/PalmLog.dat"));
  EXPECT_EQ(before, ReadFileBytes(outside));
  // A session that does not merge is not held up by it.
  EXPECT_EQ(0, world.Run("sync --home " + Quoted(world.home) + " --action nothing").status);

  // Chosen with configure: merged into, and named.
  Outcome chosen = world.Run("configure --home " + Quoted(world.home) + " --desktop-log " + Quoted(outside));
  ASSERT_EQ(0, chosen.status) << chosen.err;
  // configure stores an outside path as given, in absolute form.
  EXPECT_EQ(outside, ReadFileBytes(world.home + "/user/MergeLog.txt"));
  Outcome sync = world.Run("sync --home " + Quoted(world.home) + " --action sync");
  ASSERT_EQ(0, sync.status) << sync.err;
  // Now the session goes ahead, names the outside log on standard error and in HotSync.log, and
  // the entry reaches that log.
  EXPECT_NE(std::string::npos, sync.err.find("outside this home, named in user/MergeLog.txt: " + outside)) << sync.err;
  EXPECT_NE(std::string::npos, ReadFileBytes(world.home + "/HotSync.log").find("desktop log outside this home: " + outside));
  EXPECT_NE(std::string::npos, ReadFileBytes(outside).find("Outside"));

  // A log in the home is named from the user folder, and nothing is said.
  chosen = world.Run("configure --home " + Quoted(world.home) + " --desktop-log " + Quoted(world.home + "/desktop/Log.DAT"));
  ASSERT_EQ(0, chosen.status) << chosen.err;
  // A log inside the home is stored relative to the user folder, hence the leading ../.
  EXPECT_EQ("../desktop/Log.DAT", ReadFileBytes(world.home + "/user/MergeLog.txt"));
  sync = world.Run("sync --home " + Quoted(world.home) + " --action sync");
  ASSERT_EQ(0, sync.status) << sync.err;
  EXPECT_EQ(std::string::npos, sync.err.find("outside this home")) << sync.err;
  // Inside the home, named absolutely: nothing said either.
  krvtest::WriteFileBytes(world.home + "/user/MergeLog.txt", world.home + "/desktop/Log.DAT");
  sync = world.Run("sync --home " + Quoted(world.home) + " --action sync");
  ASSERT_EQ(0, sync.status) << sync.err;
  EXPECT_EQ(std::string::npos, sync.err.find("outside this home")) << sync.err;
}

}  // namespace
