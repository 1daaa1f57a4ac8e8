// The POSIX registry: the regedit-format file, read, checked and rewritten,
// and the registry services of the desktop seam on top of it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/desktop_services.h"
#include "platform/posix/posix_backend.h"
#include "platform/posix/reg_file.h"
#include "tests/support/test_support.h"

using krvtest::ReadFileBytes;
using krvtest::TempDir;
using krvtest::WriteFileBytes;

namespace {

// The last component holds a "/", which stays part of the key's name; this is the middle section
// of kSample, with a neighbour key on each side of it.
const char kKey[] = "HKEY_CURRENT_USER\\Software\\Ormwell Software\\The Korvalo/Windows";

// A file in the layout regedit exports, with a neighbour key on each side.
const std::string kSample =
    "Windows Registry Editor Version 5.00\r\n"
    "\r\n"
    "[HKEY_CURRENT_USER\\Software\\Other]\r\n"
    "\"Keep\"=\"me\"\r\n"
    "\r\n"
    "[HKEY_CURRENT_USER\\Software\\Ormwell Software\\The Korvalo/Windows]\r\n"
    "\"Default Log\"=\"C:\\\\KRV\\\\Season.DAT\"\r\n"
    "\"Flags\"=dword:00000102\r\n"
    "\"Blob\"=hex:01,02,\\\r\n"
    "  03,04\r\n"
    "@=\"default \\\"quoted\\\"\"\r\n"
    "\r\n"
    "[HKEY_CURRENT_USER\\Software\\Zed]\r\n"
    "; a comment\r\n"
    "\"Last\"=\"one\"\r\n";

// Queries through RegFileQueryValue with `room` bytes of space and returns the value's bytes, or
// an empty string whenever the status is not Ok, so callers check the status separately; 260 bytes
// is more than any value in these files needs.
std::string Query(const std::string& path, const char* key, const char* name, DesktopStatus* status,
                  uint32_t room = 260) {
  // The buffer starts as 0x7F bytes, so a returned length that ran past what was written would
  // show those bytes in the compared string.
  std::string data(room, '\x7f');
  // size goes in as the room and comes back as the value's length, which substr then uses.
  uint32_t size = room;
  *status = RegFileQueryValue(path.c_str(), key, name, &data[0], &size);
  // Cases that expect NotFound therefore also expect the empty string.
  return *status == DesktopStatus::Ok ? data.substr(0, size) : std::string();
}

TEST(RegFile, ReadsEveryKindOfValue) {
  TempDir dir;
  WriteFileBytes(dir / "r.reg", kSample);
  struct Case {
    const char* key;
    const char* name;
    DesktopStatus status;
    std::string data;
    // Printed with a failing expectation so that the case can be told apart from the others.
    const char* why;
  } cases[] = {
      {kKey, "Default Log", DesktopStatus::Ok, "C:\\KRV\\Season.DAT", "escaped backslashes"},
      {kKey, "default log", DesktopStatus::Ok, "C:\\KRV\\Season.DAT", "names ignore case"},
      {"hkey_current_user\\software\\ormwell software\\the korvalo/windows", "Default Log", DesktopStatus::Ok,
       "C:\\KRV\\Season.DAT", "keys ignore case"},
      {kKey, "Flags", DesktopStatus::Ok, std::string("\x02\x01\x00\x00", 4), "dword, least significant first"},
      {kKey, "Blob", DesktopStatus::Ok, std::string("\x01\x02\x03\x04", 4), "hex continued on the next line"},
      {kKey, "", DesktopStatus::Ok, "default \"quoted\"", "the default value, escaped quotes"},
      {kKey, "Merge Log", DesktopStatus::NotFound, "", "absent value"},
      {kKey, "Keep", DesktopStatus::NotFound, "", "a value of another key"},
      {"HKEY_CURRENT_USER\\Software\\Zed", "Last", DesktopStatus::Ok, "one", "after a comment"},
      {"HKEY_CURRENT_USER\\Software\\Ormwell Software", "Default Log", DesktopStatus::NotFound, "",
       "the parent key holds no values"},
  };
  for (const Case& c : cases) {
    // Starts as a failure value, so an Ok can only come from the query itself.
    DesktopStatus status = DesktopStatus::IoError;
    std::string data = Query(dir / "r.reg", c.key, c.name, &status);
    EXPECT_EQ(c.status, status) << c.why;
    EXPECT_EQ(c.data, data) << c.why;
  }
}

// Six bytes of room for "abcdef" is an exact fit: Ok and a size of 6, with no NUL written. Five
// bytes give TooSmall, report the 6 bytes needed in size and write nothing into the buffer.
TEST(RegFile, QueryReportsTheLengthAndNeverOverflows) {
  TempDir dir;
  WriteFileBytes(dir / "r.reg", "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\K]\n\"V\"=\"abcdef\"\n");
  // Seven dashes and the literal's NUL; only the first six bytes are offered as room.
  char data[8] = "-------";
  uint32_t size = 6;
  EXPECT_EQ(DesktopStatus::Ok, RegFileQueryValue((dir / "r.reg").c_str(), "HKEY_CURRENT_USER\\K", "V", data, &size));
  EXPECT_EQ(6u, size);
  // Byte 6 must still be a dash, since the value fills the offered room exactly.
  EXPECT_EQ(std::string("abcdef-"), std::string(data, 7)) << "no NUL without room for it";
  char small[5] = "xxxx";
  size = 5;
  EXPECT_EQ(DesktopStatus::TooSmall, RegFileQueryValue((dir / "r.reg").c_str(), "HKEY_CURRENT_USER\\K", "V", small, &size));
  EXPECT_EQ(6u, size) << "the length needed";
  // A TooSmall result must not leave part of the value in the buffer.
  EXPECT_EQ(std::string("xxxx"), std::string(small, 4)) << "left untouched";
}

// Sections of one key add up in file order, so the second "A" section overrides V; "=-" deletes a
// value and "[-...]" deletes a key with its values. The value line after the deleted key is
// accepted, since the queries give NotFound and not IoError.
TEST(RegFile, LaterDefinitionsAndDeletionsCount) {
  TempDir dir;
  WriteFileBytes(dir / "r.reg",
                 "Windows Registry Editor Version 5.00\n"
                 "[HKEY_CURRENT_USER\\A]\n\"V\"=\"first\"\n\"W\"=\"gone\"\n"
                 "[HKEY_CURRENT_USER\\A]\n\"V\"=\"second\"\n\"W\"=-\n"
                 "[HKEY_CURRENT_USER\\B]\n\"V\"=\"b\"\n"
                 "[-HKEY_CURRENT_USER\\B]\n"
                 "\"V\"=\"belongs to no key\"\n");
  // Each Query below rewrites status before it is checked.
  DesktopStatus status = DesktopStatus::IoError;
  EXPECT_EQ("second", Query(dir / "r.reg", "HKEY_CURRENT_USER\\A", "V", &status));
  Query(dir / "r.reg", "HKEY_CURRENT_USER\\A", "W", &status);
  EXPECT_EQ(DesktopStatus::NotFound, status) << "deleted value";
  Query(dir / "r.reg", "HKEY_CURRENT_USER\\B", "V", &status);
  EXPECT_EQ(DesktopStatus::NotFound, status) << "deleted key";
  // A deleted key is gone for RegFileFindKey too, not only for its values.
  EXPECT_EQ(DesktopStatus::NotFound, RegFileFindKey((dir / "r.reg").c_str(), "HKEY_CURRENT_USER\\B"));
  EXPECT_EQ(DesktopStatus::Ok, RegFileFindKey((dir / "r.reg").c_str(), "HKEY_CURRENT_USER\\A"));
}

// A key exists if it has a section or is an ancestor of one, cut at a backslash; a string that is
// only a text prefix of a component, or a cut at "/", names no key.
TEST(RegFile, KeysExistThroughTheirSubkeys) {
  TempDir dir;
  WriteFileBytes(dir / "r.reg", kSample);
  struct Case {
    const char* key;
    DesktopStatus status;
  } cases[] = {
      {kKey, DesktopStatus::Ok},
      {"HKEY_CURRENT_USER\\Software\\Ormwell Software", DesktopStatus::Ok},
      {"HKEY_CURRENT_USER\\Software\\Ormwell", DesktopStatus::NotFound},  // a prefix, not a parent
      {"HKEY_CURRENT_USER\\Software\\Ormwell Software\\The Korvalo", DesktopStatus::NotFound},  // "/" is no separator
      {"HKEY_CURRENT_USER\\Software\\Nothing", DesktopStatus::NotFound},
  };
  // The key is streamed with a failure so the case shows.
  for (const Case& c : cases) EXPECT_EQ(c.status, RegFileFindKey((dir / "r.reg").c_str(), c.key)) << c.key;
  // A missing file holds no keys: NotFound rather than IoError.
  EXPECT_EQ(DesktopStatus::NotFound, RegFileFindKey((dir / "none.reg").c_str(), kKey));
}

// Each broken file makes RegFileCheck fail with the 1-based number of the bad line and a non-empty
// reason, and every other operation then refuses with IoError and leaves the bytes as they were.
// The line is where the faulty entry starts, e.g. 3 for a hex value whose continuation runs past
// the end of the file.
TEST(RegFile, MalformedFilesAreReportedWithTheirLine) {
  const std::string header = "Windows Registry Editor Version 5.00\r\n";
  struct Case {
    std::string text;
    uint32_t line;
  } cases[] = {
      {"REGEDIT4\r\n", 1},
      {"Windows Registry Editor Version 5.0\r\n", 1},
      {header + "\"V\"=\"before any key\"\r\n", 2},
      {header + "[HKEY_CURRENT_USER\\K\r\n", 2},
      {header + "[HKEY_CURRENT_USR\\K]\r\n", 2},
      {header + "[HKEY_CURRENT_USER\\K]\r\n\"V\"=\"C:\\KRV\"\r\n", 3},  // unescaped backslash
      {header + "[HKEY_CURRENT_USER\\K]\r\n\"V\"=\"open\r\n", 3},
      {header + "[HKEY_CURRENT_USER\\K]\r\n\"V\"=\"a\" junk\r\n", 3},
      {header + "[HKEY_CURRENT_USER\\K]\r\n\"V\"\r\n", 3},
      {header + "[HKEY_CURRENT_USER\\K]\r\n\"V\"=dword:123456789\r\n", 3},
      {header + "[HKEY_CURRENT_USER\\K]\r\n\"V\"=hex:0g\r\n", 3},
      {header + "[HKEY_CURRENT_USER\\K]\r\n\"V\"=hex:01,\\\r\n", 3},  // continued past the end
      {header + "[HKEY_CURRENT_USER\\K]\r\n\"V\"=text\r\n", 3},
      {header + "[HKEY_CURRENT_USER\\K]\r\nplain words\r\n", 3},
      {header + "[HKEY_CURRENT_USER\\K]\r\n\"V\"=\"a\0b\"\r\n", 3},
      {header + "[HKEY_CURRENT_USER\\K]\r\n\"V\"=\"" + std::string(RegMaxLineLength, 'x') + "\"\r\n", 3},
  };
  // Each case gets its own directory, so nothing one case does can reach the next.
  for (const Case& c : cases) {
    TempDir dir;
    WriteFileBytes(dir / "r.reg", c.text);
    RegFileProblem problem;
    // Only the first 80 bytes of the text are printed, which keeps the message short for the
    // over-long line case.
    EXPECT_EQ(DesktopStatus::IoError, RegFileCheck((dir / "r.reg").c_str(), &problem)) << c.text.substr(0, 80);
    EXPECT_EQ(c.line, problem.line) << c.text.substr(0, 80);
    // The reason is a C string; an empty one would tell a reader nothing.
    EXPECT_NE('\0', problem.reason[0]);
    // No operation works on such a file, and none changes it.
    EXPECT_EQ(DesktopStatus::IoError, RegFileFindKey((dir / "r.reg").c_str(), "HKEY_CURRENT_USER\\K"));
    char data[16];
    uint32_t size = sizeof data;
    EXPECT_EQ(DesktopStatus::IoError, RegFileQueryValue((dir / "r.reg").c_str(), "HKEY_CURRENT_USER\\K", "V", data, &size));
    // The set would add or replace V; it must refuse before writing anything.
    EXPECT_EQ(DesktopStatus::IoError, RegFileSetString((dir / "r.reg").c_str(), "HKEY_CURRENT_USER\\K", "V", "x", 1));
    // The whole file is compared byte for byte after all four calls.
    EXPECT_EQ(c.text, ReadFileBytes(dir / "r.reg"));
  }
}

// Accepted variants: an empty file, a header with no line end, a UTF-8 byte order mark, trailing
// spaces after the header and key, blank and indented comment lines, spaces around "=", another
// hive, hex(2) data with a continuation and an empty hex:, and a key name holding "]" whose line
// is closed by its last "]".
TEST(RegFile, WellFormedVariantsPassTheCheck) {
  const char* texts[] = {
      "",  // an empty file: no keys
      "Windows Registry Editor Version 5.00",
      "\xEF\xBB\xBFWindows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\K]\n",
      "Windows Registry Editor Version 5.00  \n\n  ; note\n[HKEY_LOCAL_MACHINE\\K] \n@ = \"x\" \n",
      "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\K]\n\"V\"=hex(2):41,00,\\\n  42,00\n\"E\"=hex:\n",
      "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\Odd]Key]\n\"Na\\\"me\"=\"]\"\n",
  };
  for (const char* text : texts) {
    TempDir dir;
    WriteFileBytes(dir / "r.reg", text);
    RegFileProblem problem;
    // On failure the stream shows the reported line and reason for the text that was refused.
    EXPECT_EQ(DesktopStatus::Ok, RegFileCheck((dir / "r.reg").c_str(), &problem))
        << text << " -> line " << problem.line << " " << problem.reason;
  }
  TempDir dir;
  // A missing file is NotFound rather than a problem, and here the problem pointer is null.
  EXPECT_EQ(DesktopStatus::NotFound, RegFileCheck((dir / "none.reg").c_str(), nullptr));
}

// Names match without case, so "blob" replaces "Blob" with both its physical lines; the new entry
// keeps the name as given and escapes the quote and the backslash, while every other byte of
// kSample stays, CR LF line ends included.
TEST(RegFile, SettingReplacesInPlaceAndKeepsEverythingElse) {
  TempDir dir;
  WriteFileBytes(dir / "r.reg", kSample);
  // Replacing the multi-line value takes all its lines.
  ASSERT_EQ(DesktopStatus::Ok, RegFileSetString((dir / "r.reg").c_str(), kKey, "blob", "a\"b\\c", 5));
  std::string expected = kSample;
  const std::string blob = "\"Blob\"=hex:01,02,\\\r\n  03,04\r\n";
  // The expected text swaps the two lines of Blob for the single escaped line "blob"="a\"b\\c".
  expected.replace(expected.find(blob), blob.size(), "\"blob\"=\"a\\\"b\\\\c\"\r\n");
  EXPECT_EQ(expected, ReadFileBytes(dir / "r.reg"));
  DesktopStatus status = DesktopStatus::IoError;
  // Reading back with the old spelling finds the value stored under "blob".
  EXPECT_EQ("a\"b\\c", Query(dir / "r.reg", kKey, "Blob", &status));
}

// A new value of an existing key goes after that key's last value line, before the blank line
// leading to the next section; a new key goes at the file's end after a blank line. Both take the
// file's CR LF line end.
TEST(RegFile, SettingAddsToTheKeysLastSectionOrANewOne) {
  TempDir dir;
  WriteFileBytes(dir / "r.reg", kSample);
  ASSERT_EQ(DesktopStatus::Ok, RegFileSetString((dir / "r.reg").c_str(), kKey, "Merge Log", "C:\\Logs\\S.DAT", 13));
  std::string expected = kSample;
  // The search finds the blank line before the Zed section, so the insertion lands right after the
  // key's "@" line.
  expected.insert(expected.find("\r\n[HKEY_CURRENT_USER\\Software\\Zed]"),
                  "\"Merge Log\"=\"C:\\\\Logs\\\\S.DAT\"\r\n");
  EXPECT_EQ(expected, ReadFileBytes(dir / "r.reg"));

  // A new key goes at the end, after a blank line.
  ASSERT_EQ(DesktopStatus::Ok, RegFileSetString((dir / "r.reg").c_str(), "HKEY_CURRENT_USER\\New", "N", "v", 1));
  // The blank line comes from the new text; kSample itself ends with a line end.
  expected += "\r\n[HKEY_CURRENT_USER\\New]\r\n\"N\"=\"v\"\r\n";
  EXPECT_EQ(expected, ReadFileBytes(dir / "r.reg"));

  DesktopStatus status = DesktopStatus::IoError;
  EXPECT_EQ("C:\\Logs\\S.DAT", Query(dir / "r.reg", kKey, "Merge Log", &status));
  EXPECT_EQ("v", Query(dir / "r.reg", "HKEY_CURRENT_USER\\New", "N", &status));
  // The neighbour key before the changed one reads as before the two additions.
  EXPECT_EQ("me", Query(dir / "r.reg", "HKEY_CURRENT_USER\\Software\\Other", "Keep", &status));
}

// In an LF file, added and replaced lines end in LF. Data is stored for the given length: "newer"
// with length 3 is "new", and "w\0" with length 2 is "w", its trailing NUL not stored.
TEST(RegFile, SettingKeepsLineEndsAndDataLengthsAsGiven) {
  TempDir dir;
  WriteFileBytes(dir / "r.reg", "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\K]\n\"V\"=\"old\"\n");
  // The length given counts, not a NUL; trailing NULs are not stored.
  ASSERT_EQ(DesktopStatus::Ok, RegFileSetString((dir / "r.reg").c_str(), "HKEY_CURRENT_USER\\K", "V", "newer", 3));
  // W is new, so it goes after V in K's only section.
  ASSERT_EQ(DesktopStatus::Ok, RegFileSetString((dir / "r.reg").c_str(), "HKEY_CURRENT_USER\\K", "W", "w\0", 2));
  EXPECT_EQ("Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\K]\n\"V\"=\"new\"\n\"W\"=\"w\"\n",
            ReadFileBytes(dir / "r.reg"));
  // A last line without its line end gets one before what is added.
  WriteFileBytes(dir / "s.reg", "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\K]\n\"V\"=\"old\"");
  ASSERT_EQ(DesktopStatus::Ok, RegFileSetString((dir / "s.reg").c_str(), "HKEY_CURRENT_USER\\K", "W", "w", 1));
  ASSERT_EQ(DesktopStatus::Ok, RegFileSetString((dir / "s.reg").c_str(), "HKEY_CURRENT_USER\\L", "X", "x", 1));
  // One LF is added after "old" before W; the new key L then follows a blank line, all with LF.
  EXPECT_EQ("Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\K]\n\"V\"=\"old\"\n\"W\"=\"w\"\n"
            "\n[HKEY_CURRENT_USER\\L]\n\"X\"=\"x\"\n",
            ReadFileBytes(dir / "s.reg"));
  // Text that a quoted string cannot carry is refused, and nothing changes.
  std::string before = ReadFileBytes(dir / "r.reg");
  // A line end inside the data is refused with BadArgument.
  EXPECT_EQ(DesktopStatus::BadArgument, RegFileSetString((dir / "r.reg").c_str(), "HKEY_CURRENT_USER\\K", "V", "a\nb", 3));
  // A NUL that is not trailing is refused too, unlike the trailing one above.
  EXPECT_EQ(DesktopStatus::BadArgument, RegFileSetString((dir / "r.reg").c_str(), "HKEY_CURRENT_USER\\K", "V", "a\0b", 3));
  // Neither refusal wrote anything.
  EXPECT_EQ(before, ReadFileBytes(dir / "r.reg"));
}

// When the last line ends with a lone CR, a set first adds an LF after it, so that line ends CR
// LF, then adds its own lines. In the first case the lone CR line is itself blank, so no second
// blank line precedes the new key; in the third one is added. In the last case the completed key
// line ends CR LF while the new value takes the file's LF.
TEST(RegFile, SettingAfterALastLineEndedByABareCarriageReturnKeepsTheFileSound) {
  const std::string kHead = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\K]\r\n";
  struct Case {
    std::string content;
    const char* key;       // where the value is set
    std::string expected;  // the whole file afterwards
    const char* why;
  } cases[] = {
      {kHead + "\"V\"=\"old\"\r\n\r", "HKEY_CURRENT_USER\\L", kHead + "\"V\"=\"old\"\r\n\r\n[HKEY_CURRENT_USER\\L]\r\n\"M\"=\"x\"\r\n",
       "a blank last line of a bare CR, new key added after it"},
      {kHead + "\"V\"=\"old\"\r", "HKEY_CURRENT_USER\\K", kHead + "\"V\"=\"old\"\r\n\"M\"=\"x\"\r\n",
       "the key's last value line ends with a bare CR"},
      {kHead + "\"V\"=\"old\"\r", "HKEY_CURRENT_USER\\L", kHead + "\"V\"=\"old\"\r\n\r\n[HKEY_CURRENT_USER\\L]\r\n\"M\"=\"x\"\r\n",
       "another key's last value line ends with a bare CR"},
      {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\K]\r", "HKEY_CURRENT_USER\\K",
       "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\K]\r\n\"M\"=\"x\"\n",
       "a file of LF line ends whose key line ends with a bare CR"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteFileBytes(dir / "r.reg", c.content);
    // The input must pass the check to start with; the second check shows the set kept it well
    // formed.
    ASSERT_EQ(DesktopStatus::Ok, RegFileCheck((dir / "r.reg").c_str(), nullptr)) << c.why;
    ASSERT_EQ(DesktopStatus::Ok, RegFileSetString((dir / "r.reg").c_str(), c.key, "M", "x", 1)) << c.why;
    RegFileProblem problem;
    EXPECT_EQ(DesktopStatus::Ok, RegFileCheck((dir / "r.reg").c_str(), &problem))
        << c.why << ": line " << problem.line << " " << problem.reason;
    EXPECT_EQ(c.expected, ReadFileBytes(dir / "r.reg")) << c.why;
    DesktopStatus status = DesktopStatus::IoError;
    // Reading M back under the case's key shows the line landed in that key's section.
    EXPECT_EQ("x", Query(dir / "r.reg", c.key, "M", &status)) << c.why;
  }
}

// A missing file is created with the CR LF header, a blank line, the key and the value.
TEST(RegFile, SettingIntoAMissingFileCreatesIt) {
  TempDir dir;
  ASSERT_EQ(DesktopStatus::Ok, RegFileSetString((dir / "r.reg").c_str(), "HKEY_CURRENT_USER\\K", "V", "x", 1));
  EXPECT_EQ("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\K]\r\n\"V\"=\"x\"\r\n",
            ReadFileBytes(dir / "r.reg"));
}

// With the file size limit below kSample's size the new copy cannot be written, so the set fails,
// the old file keeps its bytes and the directory listing shows no leftover file.
TEST(RegFile, AFailedRewriteKeepsTheOldFileAndLeavesNoTemporary) {
  TempDir dir;
  // The registry lives in its own subdirectory so the listing at the end shows only what the
  // rewrite left there.
  krvtest::MakeDirs(dir / "home");
  WriteFileBytes(dir / "home/r.reg", kSample);
  // Files may not grow past 64 bytes: the temporary copy cannot be written.
  struct rlimit old;
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old));
  struct rlimit small = old;
  // 64 bytes is less than kSample alone, so any full copy of the file exceeds it.
  small.rlim_cur = 64;
  // Exceeding RLIMIT_FSIZE raises SIGXFSZ, whose default action ends the process; ignored, the
  // write fails with EFBIG instead and the set can report it.
  void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
  DesktopStatus status = RegFileSetString((dir / "home/r.reg").c_str(), kKey, "Merge Log", "x", 1);
  // Limit and handler are restored before any expectation is checked.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(DesktopStatus::IoError, status);
  // The failed rewrite must not have touched the original.
  EXPECT_EQ(kSample, ReadFileBytes(dir / "home/r.reg"));
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir / "home")) {
    names.push_back(entry.path().filename().string());
  }
  // Only r.reg, so no temporary copy remains.
  EXPECT_EQ(std::vector<std::string>{"r.reg"}, names);
}

// The desktop services on a home's registry.reg.
class PosixRegistry : public ::testing::Test {
 protected:
  // Points KRVSYNC_HOME at the test's directory, where the registry services look for
  // registry.reg, keeping any old value for TearDown.
  void SetUp() override {
    const char* old = getenv("KRVSYNC_HOME");
    // The comma joins both assignments under the one condition.
    if (old != nullptr) oldHome_ = old, hadHome_ = true;
    setenv("KRVSYNC_HOME", dir_.path().c_str(), 1);
  }
  // Puts the environment back as SetUp found it, unsetting the variable when it was absent, so
  // later tests are not pointed at a removed directory.
  void TearDown() override {
    if (hadHome_) {
      setenv("KRVSYNC_HOME", oldHome_.c_str(), 1);
    } else {
      unsetenv("KRVSYNC_HOME");
    }
  }
  // Created with the fixture, so each test gets its own empty home.
  TempDir dir_;
  std::string oldHome_;
  bool hadHome_ = false;
};

// Key paths are opened below HKEY_CURRENT_USER, so this path names kKey's section of kSample. A
// failed open leaves the key null; a value read from the open key is set under a new name and read
// again, and the file still passes the check with an empty message.
TEST_F(PosixRegistry, OpenQuerySetCloseUnderTheCurrentUser) {
  WriteFileBytes(dir_ / "registry.reg", kSample);
  DesktopKey* key = nullptr;
  EXPECT_EQ(DesktopStatus::NotFound, DesktopOpenRegistryKey("Software\\Missing", &key));
  EXPECT_EQ(nullptr, key);
  ASSERT_EQ(DesktopStatus::Ok, DesktopOpenRegistryKey("Software\\Ormwell Software\\The Korvalo/Windows", &key));
  char data[260];
  uint32_t size = sizeof data;
  ASSERT_EQ(DesktopStatus::Ok, DesktopQueryRegistryValue(key, "Default Log", data, &size));
  EXPECT_EQ("C:\\KRV\\Season.DAT", std::string(data, size));
  // size now holds the value's 17 bytes, so exactly those are set, with no NUL.
  ASSERT_EQ(DesktopStatus::Ok, DesktopSetRegistryValue(key, "Merge Log", data, size));
  // The query overwrote size with a length, so it is reset to the full room.
  size = sizeof data;
  ASSERT_EQ(DesktopStatus::Ok, DesktopQueryRegistryValue(key, "Merge Log", data, &size));
  EXPECT_EQ("C:\\KRV\\Season.DAT", std::string(data, size));
  EXPECT_EQ(DesktopStatus::Ok, DesktopCloseRegistryKey(key));
  char error[200];
  EXPECT_EQ(DesktopStatus::Ok, PosixCheckRegistryFile(error, sizeof error));
  EXPECT_STREQ("", error);
}

TEST_F(PosixRegistry, AMalformedFileIsReportedInOneLineAndNothingOpens) {
  const std::string text = "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\K]\n\"V\"=\"C:\\x\"\n";
  WriteFileBytes(dir_ / "registry.reg", text);
  char error[200];
  EXPECT_EQ(DesktopStatus::IoError, PosixCheckRegistryFile(error, sizeof error));
  std::string message = error;
  EXPECT_NE(std::string::npos, message.find("registry.reg: line 3 ")) << message;
  EXPECT_EQ(std::string::npos, message.find('\n')) << message;
  DesktopKey* key = nullptr;
  EXPECT_EQ(DesktopStatus::IoError, DesktopOpenRegistryKey("K", &key));
  EXPECT_EQ(text, ReadFileBytes(dir_ / "registry.reg"));
}

// Without registry.reg the check passes, keys are not found, and neither call creates the file.
TEST_F(PosixRegistry, NoFileMeansNoKeys) {
  char error[200];
  EXPECT_EQ(DesktopStatus::Ok, PosixCheckRegistryFile(error, sizeof error));
  DesktopKey* key = nullptr;
  EXPECT_EQ(DesktopStatus::NotFound, DesktopOpenRegistryKey("Software\\Ormwell Software\\The Korvalo/Windows", &key));
  EXPECT_FALSE(krvtest::FileExists(dir_ / "registry.reg"));
}

}  // namespace
