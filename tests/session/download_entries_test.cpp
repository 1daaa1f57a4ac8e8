// How the download reads the lines of its file: like ReadLine, except that
// the characters after the file's last line end still make a line, so a file
// whose writer left off the final CR LF loses nothing; a line longer than a
// record is cut to fit, never split; and a failed read delivers no line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/transfer_file.h"
#include "passes/download_entries.h"
#include "platform/desktop_services.h"
#include "tests/support/faulty_desktop.h"
#include "tests/support/test_support.h"

namespace {

// The lines ReadDownloadLine delivers from `bytes`, up to its first 0.
std::vector<std::string> DeliveredLines(const std::string& bytes) {
  krvtest::TempDir dir;
  std::string path = dir / "Download.dat";
  krvtest::WriteFileBytes(path, bytes);
  DesktopFile* file = nullptr;
  EXPECT_EQ(DesktopStatus::Ok, DesktopOpenFile(path.c_str(), OpenReadExisting, &file));
  std::vector<std::string> lines;
  char line[DownloadLineCapacity + 1];
  uint32_t length = 99;
  uint32_t dropped = 0;
  while (ReadDownloadLine(file, line, &length, &dropped) == 1) {
    EXPECT_EQ(std::string(line).size(), length);
    lines.push_back(line);
    if (lines.size() > 10) break;  // a reader that never ends
  }
  EXPECT_EQ(0u, length);
  EXPECT_EQ(0, ReadDownloadLine(file, line, &length, &dropped)) << "the end stays the end";
  static_cast<void>(DesktopCloseFile(file));
  return lines;
}

TEST(ReadDownloadLine, DeliversEveryLineIncludingAnUnterminatedLastOne) {
  struct Case {
    const char* why;
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"CR LF ends", "abc\r\ndef\r\n", {"abc", "def"}},
      {"the last line without a line end", "abc\r\ndef", {"abc", "def"}},
      {"a file of one line without an end", "05/17/02  R", {"05/17/02  R"}},
      {"empty lines are lines", "\r\n\r\n", {"", ""}},
      {"an empty file has none", "", {}},
      {"control characters after the last CR make no line", "abc\r\n\n\x01", {"abc"}},
      {"a NUL ends a line", std::string("ab\0cd\r\n", 7), {"ab", "cd"}},
      {"a line longer than a record is cut, its rest is no line",
       std::string(2045, 'x') + "yz\r\nnext\r\n", {std::string(2045, 'x'), "next"}},
      {"a line of exactly the record's room comes whole, with no empty line after it",
       std::string(2045, 'x') + "\r\nnext\r\n", {std::string(2045, 'x'), "next"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.lines, DeliveredLines(c.bytes)) << c.why;
  }
}

// A read that fails in the middle of a line: the characters before it are
// no line, and the reader says the file could not be read.
TEST(ReadDownloadLine, AFailedReadDeliversNoPartOfALine) {
  // The second line crosses the end of the file's 16 KB buffer (its first
  // five bytes are in it): its read fails when the buffer is filled again,
  // after part of it was scanned.
  krvtest::TempDir dir;
  std::string path = dir / "Download.dat";
  const std::string first = "05/17/02  R\t" + std::string(16365, 'a');
  krvtest::WriteFileBytes(path, first + "\r\n05/17/02  R\ttwo\r\n");
  DesktopFile* file = nullptr;
  ASSERT_EQ(DesktopStatus::Ok, DesktopOpenFile(path.c_str(), OpenReadExisting, &file));
  char line[DownloadLineCapacity + 1];
  uint32_t length = 0;
  uint32_t dropped = 0;
  EXPECT_EQ(1, ReadDownloadLine(file, line, &length, &dropped));
  EXPECT_EQ(first.substr(0, DownloadLineCapacity), std::string(line));
  krvtest::FaultyDesktop faults;
  // The view of what is left of the buffer, then the refill that fails.
  faults.Add(krvtest::DesktopFault{krvtest::DesktopOp::ReadFile, 2, DesktopStatus::IoError, true, ""});
  EXPECT_EQ(-1, ReadDownloadLine(file, line, &length, &dropped));
  EXPECT_EQ(0u, length);
  EXPECT_EQ("", std::string(line));
  static_cast<void>(DesktopCloseFile(file));
}

}  // namespace
