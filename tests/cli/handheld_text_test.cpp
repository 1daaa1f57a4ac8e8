// What `hotsync handheld` says and keeps of its owner's text, run as a user
// runs it: text that is not ASCII held in the handheld's character set
// (Windows-1252) and shown as UTF-8, refused when the handheld cannot hold
// it; a deletion that names the entry it removed; and `list` and `restore`
// counting the same records.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "tests/cli/cli_support.h"
#include "tests/support/test_support.h"

namespace {

using clitest::Hotsync;
using clitest::Lines;
using clitest::Outcome;
using clitest::Quoted;
using clitest::Snapshot;
using krvtest::ReadFileBytes;
using krvtest::TempDir;
using krvtest::WriteFileBytes;

// A home made by init (sports Run R, Bike B, Swim S; no entries).
struct NewHome : clitest::InitHome {
  // Puts --home right after the command words, so the command reads as "handheld add --home 'path'
  // args".
  Outcome Run(const std::string& command, const std::string& args) const {
    return InitHome::Run(command + Arg() + " " + args);
  }
};

// "Müggelsee — schön" as the handheld holds it.
const std::string kLakeBytes = "M\xFCggelsee \x97 sch\xF6n";
// The same text in UTF-8, as typed on the command line and expected back from show.
const std::string kLakeText = "Müggelsee — schön";

bool Holds(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

// Text beyond ASCII goes in through a header file, a flagged add and a whole entry line, and is
// checked in three forms: one byte a character in the database, UTF-8 from show and show --json,
// and unconverted bytes in the files a sync writes.
TEST(HandheldText, TextThatIsNotAsciiIsHeldInWindows1252AndShownAsUtf8) {
  NewHome home;
  // A header in UTF-8 with a route and a keyword beyond ASCII.
  std::string header = home.outputs / "header.txt";
  // Only the route and keyword lines hold text beyond ASCII, so set-header must convert both
  // kinds.
  WriteFileBytes(header,
                 "Sports List: 3\r\nRun\tRMmpm\r\nBike\tBMmph\r\nSwim\tSY   \r\nPreferences: 1  1  1  1  1  1\r\n"
                 "Routes:  1\r\nRund um den Müggelsee\t12.5\tUfer\r\nKeywords:  1\r\n1\tGelände\tQuer durchs Gelände\r\n");
  Outcome set = home.Run("handheld set-header", Quoted(header));
  ASSERT_EQ(0, set.status) << set.err;
  Outcome added = home.Run("handheld add", "--date 11/20/26 --sport R 5.20 0:44:05 " + Quoted(kLakeText) + " Easy");
  ASSERT_EQ(0, added.status) << added.err;
  // A whole entry line in one argument: the two tabs leave an empty field, which puts the note at
  // field 4 in the json checked below.
  added = home.Run("handheld add", Quoted("11/21/26  B\t30.5\t1:30:20\t\t“Café” 5 €"));
  ASSERT_EQ(0, added.status) << added.err;

  std::string pdb = ReadFileBytes(home.home + "/handheld/KRVLog.pdb");
  EXPECT_TRUE(Holds(pdb, kLakeBytes)) << "one byte a character, in the handheld's character set";
  EXPECT_TRUE(Holds(pdb, "\x93" "Caf\xE9\x94 5 \x80"));
  EXPECT_TRUE(Holds(pdb, "Rund um den M\xFCggelsee"));
  EXPECT_TRUE(Holds(pdb, "Gel\xE4nde"));
  // \xC3 starts the UTF-8 form of ü, é, ä and ö, so finding it would mean some text was stored
  // unconverted.
  EXPECT_FALSE(Holds(pdb, "\xC3")) << "no UTF-8 reaches the handheld";

  Outcome shown = home.Run("handheld show", "");
  ASSERT_EQ(0, shown.status) << shown.err;
  EXPECT_TRUE(Holds(shown.out, "11/20/26  R | 5.20 | 0:44:05 | " + kLakeText + " | Easy")) << shown.out;
  EXPECT_TRUE(Holds(shown.out, "“Café” 5 €")) << shown.out;
  EXPECT_TRUE(Holds(shown.out, "Rund um den Müggelsee | 12.5 | Ufer")) << shown.out;
  EXPECT_TRUE(Holds(shown.out, "Quer durchs Gelände")) << shown.out;

  Outcome json = home.Run("handheld show", "--json");
  ASSERT_EQ(0, json.status) << json.err;
  nlohmann::json log = nlohmann::json::parse(json.out);  // throws on text that is not UTF-8
  ASSERT_EQ(2u, log["entries"].size());
  // Field 0 is the date and sport, then distance 1 and time 2, so the route text is field 3.
  EXPECT_EQ(kLakeText, log["entries"][0]["fields"][3]);
  EXPECT_EQ("“Café” 5 €", log["entries"][1]["fields"][4]);
  EXPECT_EQ("Rund um den Müggelsee", log["routes"][0]["fields"][0]);
  EXPECT_EQ("Gelände", log["keywords"][0]["name"]);

  // The desktop files hold the conduit's bytes: Windows-1252, unconverted.
  Outcome synced = home.Run("sync", "--action sync");
  ASSERT_EQ(0, synced.status) << synced.err;
  std::string palmLog = ReadFileBytes(home.home + "/user/PalmLog.dat");
  // The line keeps the entry format's tabs and CRLF, with the text in the handheld's bytes.
  EXPECT_TRUE(Holds(palmLog, "11/20/26  R\t5.20\t0:44:05\t" + kLakeBytes + "\tEasy\r\n")) << palmLog;
  EXPECT_TRUE(Holds(palmLog, "\x93" "Caf\xE9\x94 5 \x80\r\n")) << palmLog;
  std::string desktopLog = ReadFileBytes(home.home + "/desktop/Log.DAT");
  EXPECT_TRUE(Holds(desktopLog, kLakeBytes)) << desktopLog;
  EXPECT_FALSE(Holds(palmLog + desktopLog, "\xC3")) << "no UTF-8 reaches the desktop files";
}

// Each case must fail with status 2 and exactly one error line that begins with the expected
// words, and leave the home as it was.
TEST(HandheldText, TextTheHandheldCannotHoldIsRefusedByNameAndChangesNothing) {
  struct Case {
    const char* reason;
    std::string command;
    std::string args;
    std::string says;  // part of the one-line error
  };
  NewHome home;
  ASSERT_EQ(0, home.Run("handheld add", Quoted("11/20/26  R\t5.20\tRiver loop")).status);
  std::string snowHeader = home.outputs / "snow.txt";
  WriteFileBytes(snowHeader, "Sports List: 1\r\nRun\tRMmpm\r\nPreferences: 1  1  1  1  1  1\r\nRoutes:  1\r\n"
                             "Schneeweg ☃\t3.0\r\nKeywords:  0\r\n");
  std::string latin1Header = home.outputs / "latin1.txt";
  WriteFileBytes(latin1Header, "Sports List: 1\r\nRun\tRMmpm\r\nPreferences: 1  1  1  1  1  1\r\nRoutes:  1\r\n"
                               "M\xFCggelsee\t3.0\r\nKeywords:  0\r\n");
  const Case cases[] = {
      {"a snowman in a field", "handheld add", "--date 11/21/26 --sport R 3.0 " + Quoted("Schnee ☃"),
       "refused: field 2 holds U+2603 '☃' (character 8), which the handheld's character set (Windows-1252) cannot hold"},
      {"an emoji in a line", "handheld add", Quoted("11/21/26  R\t3.0\tok 😀"),
       "refused: the entry holds U+1F600 '😀' (character 20)"},
      {"an edit", "handheld edit", "1 " + Quoted("11/21/26  R\t3.0\tŁódź"), "refused: the entry holds U+0141 'Ł'"},
      {"bytes that are not UTF-8", "handheld add", Quoted("11/21/26  R\t3.0\tsch\xF6n"),
       "refused: the entry is not UTF-8 text: the byte 0xF6 (byte 20)"},
      {"a sport letter", "handheld add", "--date 11/21/26 --sport " + Quoted("Я") + " 3.0",
       "refused: the sport letter holds U+042F 'Я' (character 1)"},
      {"a route in a header", "handheld set-header", Quoted(snowHeader),
       "refused: " + snowHeader + " line 5 holds U+2603 '☃' (character 11)"},
      {"a header file that is not UTF-8", "handheld set-header", Quoted(latin1Header),
       "refused: " + latin1Header + " line 5 is not UTF-8 text: the byte 0xFC (byte 2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    auto before = Snapshot(home.home);
    Outcome run = home.Run(c.command, c.args);
    EXPECT_EQ(2, run.status) << run.err;
    std::vector<std::string> err = Lines(run.err);
    ASSERT_EQ(1u, err.size()) << run.err;
    // Only the first 9 characters plus the expected text are compared, 9 being the length of
    // "hotsync: ", so the message may go on after it.
    EXPECT_EQ("hotsync: " + c.says, err[0].substr(0, 9 + c.says.size()));
    // The snapshot holds every file's bytes and every folder, so a file created, removed or
    // changed by a refused command fails the case.
    EXPECT_EQ(before, Snapshot(home.home));
  }
}

// The 1021-character line is accepted and one more character is refused with a message naming
// 1022, although the line is already 1041 bytes.
TEST(HandheldText, AnEntryLongerThanARecordIsCountedInCharactersNotBytes) {
  NewHome home;
  // 1021 characters, of which 20 take two bytes each in UTF-8.
  std::string line = "11/20/26  R\t" + std::string(989, 'x');
  for (int i = 0; i < 20; ++i) line += "ü";
  // 12 characters of date, sport and tab, 989 x's and 20 two-byte ü's: 1021 characters in 1041
  // bytes.
  ASSERT_EQ(1021u + 20u, line.size());
  Outcome added = home.Run("handheld add", Quoted(line));
  EXPECT_EQ(0, added.status) << added.err;
  Outcome tooLong = home.Run("handheld add", Quoted(line + "ä"));
  EXPECT_EQ(2, tooLong.status);
  EXPECT_TRUE(Holds(tooLong.err, "the entry has 1022 characters")) << tooLong.err;
}

TEST(HandheldText, DeleteSaysWhichEntryItRemoved) {
  NewHome home;
  ASSERT_EQ(0, home.Run("handheld add", "--date 11/20/26 --sport R 5.20 0:44:05 'River loop' Easy").status);
  ASSERT_EQ(0, home.Run("handheld add", "--date 11/21/26 --sport B 30.5 " + Quoted(kLakeText)).status);
  ASSERT_EQ(0, home.Run("handheld add", "--date 11/22/26 --sport S 1600 'Escape hatch'").status);
  // An entry the handheld holds with a control character (made on the
  // handheld, not through add): the message escapes it.
  std::string pdbPath = home.home + "/handheld/KRVLog.pdb";
  std::string pdb = ReadFileBytes(pdbPath);
  size_t at = pdb.find("Escape hatch");
  ASSERT_NE(std::string::npos, at);
  // Offset 6 is the space between "Escape" and "hatch"; the byte is replaced in place, so the
  // record keeps its size.
  pdb[at + 6] = '\x1B';
  WriteFileBytes(pdbPath, pdb);

  Outcome deleted = home.Run("handheld delete", "3 2");
  ASSERT_EQ(0, deleted.status) << deleted.err;
  // Each message gives the date, the sport's name (S is Swim) and the entry's fields joined by " |
  // ", in the order the numbers were given.
  EXPECT_EQ("Deleted entry 3: 11/22/26 Swim 1600 | Escape\\x1Bhatch\n"
            "Deleted entry 2: 11/21/26 Bike 30.5 | " + kLakeText + "\n",
            deleted.err);
  Outcome shown = home.Run("handheld show", "--json");
  ASSERT_EQ(0, shown.status) << shown.err;
  nlohmann::json log = nlohmann::json::parse(shown.out);
  ASSERT_EQ(1u, log["entries"].size());
  EXPECT_EQ("River loop", log["entries"][0]["fields"][3]);

  // In the desktop's date order.
  WriteFileBytes(home.home + "/hotsync.conf", "locale-date-order=1\n");
  deleted = home.Run("handheld delete", "1");
  ASSERT_EQ(0, deleted.status) << deleted.err;
  // locale-date-order=1 shows the date day first, so 11/20/26 becomes 20/11/26.
  EXPECT_EQ("Deleted entry 1: 20/11/26 Run 5.20 | 0:44:05 | River loop | Easy\n", deleted.err);
}

// The records column of `handheld list` for a database.
std::string ListedRecords(const std::string& listing, const std::string& name) {
  // Takes the line starting with the name and a space, splits it at runs of spaces, and returns
  // the fourth column; no such line or too few columns gives "".
  for (const std::string& line : Lines(listing)) {
    if (line.compare(0, name.size() + 1, name + " ") != 0) continue;
    std::vector<std::string> columns;
    size_t start = 0;
    while (start < line.size()) {
      size_t space = line.find(' ', start);
      if (space == std::string::npos) space = line.size();
      if (space > start) columns.push_back(line.substr(start, space - start));
      start = space + 1;
    }
    return columns.size() > 3 ? columns[3] : "";
  }
  return "";
}

// After three adds and one delete, list, restore and install must all count the same records, with
// the deleted entry counted apart.
TEST(HandheldText, ListAndRestoreCountTheSameRecords) {
  NewHome home;
  std::string header = home.outputs / "header.txt";
  WriteFileBytes(header, "Sports List: 1\r\nRun\tRMmpm\r\nPreferences: 1  1  1  1  1  1\r\nRoutes:  2\r\n"
                         "River loop\t5.2\r\nHill\t3.1\r\nKeywords:  0\r\n");
  ASSERT_EQ(0, home.Run("handheld set-header", Quoted(header)).status);
  for (const char* day : {"20", "21", "22"}) {
    ASSERT_EQ(0, home.Run("handheld add", std::string("--date 11/") + day + "/26 --sport R 5.0").status);
  }
  // A deleted entry stays in the file, marked deleted, until a sync.
  ASSERT_EQ(0, home.Run("handheld delete", "2").status);
  std::string backup = home.outputs / "backup";
  ASSERT_EQ(0, home.Run("handheld backup", Quoted(backup)).status);

  Outcome listed = home.Run("handheld list", "");
  ASSERT_EQ(0, listed.status) << listed.err;
  // Two routes from the header plus two live entries make 4; the deleted entry is left out.
  EXPECT_EQ("4", ListedRecords(listed.out, "KRVLog")) << "2 routes and 2 entries, as show has them\n" << listed.out;
  Outcome restored = home.Run("handheld restore", Quoted(backup));
  ASSERT_EQ(0, restored.status) << restored.err;
  EXPECT_EQ("Replaced KRVLog (4 records, and 1 marked deleted) from " + backup + "/KRVLog.pdb\n", restored.err);
  // install takes the single .pdb that backup wrote and reports the same counts as restore of the
  // whole folder.
  Outcome installed = home.Run("handheld install", Quoted(backup + "/KRVLog.pdb"));
  ASSERT_EQ(0, installed.status) << installed.err;
  EXPECT_EQ("Replaced KRVLog (4 records, and 1 marked deleted) from " + backup + "/KRVLog.pdb\n", installed.err);
  Outcome shown = home.Run("handheld show", "--json");
  nlohmann::json log = nlohmann::json::parse(shown.out);
  EXPECT_EQ(2u, log["routes"].size());
  EXPECT_EQ(2u, log["entries"].size());
}

}  // namespace
