// How the download reads the lines of its file: like ReadLine, except that
// the characters after the file's last line end still make a line, so a file
// whose writer left off the final CR LF loses nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/transfer_file.h"
#include "passes/download_entries.h"
#include "platform/desktop_services.h"
#include "tests/support/test_support.h"

namespace {

// The lines ReadDownloadLine delivers from `bytes`, up to its first 0.
std::vector<std::string> DeliveredLines(const std::string& bytes) {
  krvtest::TempDir dir;
  std::string path = dir / "Download.dat";
  krvtest::WriteFileBytes(path, bytes);
  DesktopFile* file = nullptr;
  EXPECT_EQ(DesktopOk, DesktopOpenFile(path.c_str(), OpenReadExisting, &file));
  std::vector<std::string> lines;
  char line[LineBufferSize];
  uint32_t length = 99;
  while (ReadDownloadLine(file, line, &length) == 1) {
    EXPECT_EQ(std::string(line).size(), length);
    lines.push_back(line);
    if (lines.size() > 10) break;  // a reader that never ends
  }
  EXPECT_EQ(0u, length);
  EXPECT_EQ(0, ReadDownloadLine(file, line, &length)) << "the end stays the end";
  DesktopCloseFile(file);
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
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.lines, DeliveredLines(c.bytes)) << c.why;
  }
}

}  // namespace
