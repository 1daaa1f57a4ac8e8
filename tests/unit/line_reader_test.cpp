// The one line reader of the platform: LF-ended lines (INI and registry
// files), the end and a failed read told apart, and where the file's
// position stands after a release.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/desktop_services.h"
#include "platform/line_reader.h"
#include "tests/support/faulty_desktop.h"
#include "tests/support/test_support.h"

using krvtest::DesktopFault;
using krvtest::DesktopOp;
using krvtest::FaultyDesktop;
using krvtest::TempDir;
using krvtest::WriteFileBytes;

namespace {

// One ReadLfLine: what it gave, the bytes kept and how the line ended.
struct LfRead {
  // Holds what ReadLfLine returned.
  LineRead read;
  // Holds the bytes written, cut to the reported length; it is empty unless read is Line.
  std::string line;
  // Holds how the line ended, which only counts when read is Line.
  LfLineEnd ending;
  // The ending is compared only for Line results, so expected End and Failed rows can leave it as
  // {} whatever the reader reports there.
  bool operator==(const LfRead& other) const {
    return read == other.read && line == other.line && (read != LineRead::Line || ending == other.ending);
  }
};

std::ostream& operator<<(std::ostream& out, const LfRead& r) {
  // These names are indexed by the enums' numeric values, so they must follow the order of the
  // enumerators.
  const char* reads[] = {"Line", "End", "Failed"};
  const char* endings[] = {"Lf", "FileEnd", "TooLong", "Nul"};
  return out << reads[static_cast<int>(r.read)] << "(\"" << r.line << "\", "
             << endings[static_cast<int>(r.ending)] << ")";
}

// Every ReadLfLine on a file of `bytes`, up to the first that is no line.
std::vector<LfRead> ReadLfLines(const std::string& bytes, uint32_t capacity, bool strict,
                                const FileView* through = &DesktopFileView) {
  // Each call writes its own temporary file, so cases share nothing.
  TempDir dir;
  WriteFileBytes(dir / "t.ini", bytes);
  DesktopFile* file = nullptr;
  EXPECT_EQ(DesktopStatus::Ok, DesktopOpenFile((dir / "t.ini").c_str(), OpenReadExisting, &file));
  std::vector<LfRead> reads;
  if (file == nullptr) return reads;
  LineReader reader;
  BeginLineReader(&reader, file, through);
  // At most 100 reads are made, so a reader that never reports End cannot hang the test.
  for (int i = 0; i < 100; ++i) {
    // The buffer has capacity + 8 bytes of 0x5A; the 8 bytes past the room are a guard that any
    // write beyond capacity would change.
    std::vector<char> line(capacity + 8, '\x5A');
    // The outputs start at non-zero values, so a reader that leaves them unset is noticed.
    uint32_t length = 99;
    LfLineEnd ending = LfLineEnd::FileEnd;
    LineRead read = ReadLfLine(&reader, line.data(), capacity, strict, &length, &ending);
    for (size_t at = capacity; at < line.size(); ++at) EXPECT_EQ('\x5A', line[at]) << "written past the room";
    // The text is kept only for Line results, so End and Failed entries compare with "".
    reads.push_back({read, std::string(line.data(), read == LineRead::Line ? length : 0), ending});
    if (read != LineRead::Line) break;
  }
  // The close status is ignored, because only the reads are under test.
  static_cast<void>(DesktopCloseFile(file));
  return reads;
}

// Each row lists the whole sequence of reads up to End. With strict and capacity 4, "abcde\n"
// gives "abcd" ended TooLong; the e is consumed, so the next read meets only the LF and returns an
// empty line. Without strict, "abcdef\n" gives "abcd" ended Lf, and the "ef" is dropped.
TEST(ReadLfLine, Table) {
  const LineRead L = LineRead::Line;
  const LineRead E = LineRead::End;
  struct Case {
    std::string bytes;
    uint32_t capacity;
    bool strict;
    std::vector<LfRead> reads;
    const char* why;
  } cases[] = {
      {"a=1\nb=2\n", 16, false, {{L, "a=1", LfLineEnd::Lf}, {L, "b=2", LfLineEnd::Lf}, {E, "", {}}}, "LF lines"},
      {"a\r\nb", 16, false, {{L, "a\r", LfLineEnd::Lf}, {L, "b", LfLineEnd::FileEnd}, {E, "", {}}},
       "the CR stays in the line; a last line without LF is a line"},
      {"\n\n", 16, false, {{L, "", LfLineEnd::Lf}, {L, "", LfLineEnd::Lf}, {E, "", {}}}, "empty lines"},
      {"", 16, false, {{E, "", {}}}, "an empty file has no line"},
      {"a\rb\n", 16, false, {{L, "a\rb", LfLineEnd::Lf}, {E, "", {}}}, "a lone CR ends nothing"},
      {std::string("a\0b\n", 4), 16, false, {{L, std::string("a\0b", 3), LfLineEnd::Lf}, {E, "", {}}},
       "not strict, a NUL is a byte of the line"},
      {"abcdef\nxy\n", 4, false, {{L, "abcd", LfLineEnd::Lf}, {L, "xy", LfLineEnd::Lf}, {E, "", {}}},
       "not strict, the rest of a long line is read past"},
      {"abcd\n", 4, true, {{L, "abcd", LfLineEnd::Lf}, {E, "", {}}}, "strict: exactly the capacity fits"},
      {"abcde\n", 4, true, {{L, "abcd", LfLineEnd::TooLong}, {L, "", LfLineEnd::Lf}, {E, "", {}}},
       "strict: the byte with no room stops the line, consumed"},
      {"abc\r\n", 3, true, {{L, "abc", LfLineEnd::TooLong}, {L, "", LfLineEnd::Lf}, {E, "", {}}},
       "strict: a CR counts against the room"},
      {std::string("ab\0cd\n", 6), 16, true, {{L, "ab", LfLineEnd::Nul}, {L, "cd", LfLineEnd::Lf}, {E, "", {}}},
       "strict: a NUL stops the line, consumed"},
      {std::string("abcd\0", 5), 4, true, {{L, "abcd", LfLineEnd::Nul}, {E, "", {}}},
       "strict: a NUL with no room is a NUL, not a long line"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.reads, ReadLfLines(c.bytes, c.capacity, c.strict)) << c.why;
    // The same rows run again through BackendFileView, so both views must read alike.
    EXPECT_EQ(c.reads, ReadLfLines(c.bytes, c.capacity, c.strict, &BackendFileView)) << c.why << " (backend)";
  }
}

TEST(ReadLfLine, LinesAcrossTheBufferBoundaryReadAsAnyOther) {
  std::string first(20000, 'x');
  // Capacity 30000 leaves room for the whole 20000-byte line, so it must come back in one piece,
  // followed by "last".
  std::vector<LfRead> reads = ReadLfLines(first + "\nlast\n", 30000, false);
  std::vector<LfRead> expected = {{LineRead::Line, first, LfLineEnd::Lf},
                                  {LineRead::Line, "last", LfLineEnd::Lf},
                                  {LineRead::End, "", LfLineEnd::FileEnd}};
  EXPECT_EQ(expected, reads);
}

// A failed read is never the end: it is reported, and stays reported.
TEST(ReadLfLine, AFailedReadIsToldFromTheEnd) {
  TempDir dir;
  WriteFileBytes(dir / "t.ini", std::string(20000, 'x') + "\nlast\n");
  FaultyDesktop faults;
  // The second ReadFile through the desktop services fails with IoError, which falls inside the
  // 20000-byte first line.
  faults.Add(DesktopFault{DesktopOp::ReadFile, 2, DesktopStatus::IoError, false, ""});
  DesktopFile* file = nullptr;
  ASSERT_EQ(DesktopStatus::Ok, DesktopOpenFile((dir / "t.ini").c_str(), OpenReadExisting, &file));
  LineReader reader;
  BeginLineReader(&reader, file, &DesktopFileView);
  char line[64];
  // length starts at 99, so the check below shows that a failed read sets it to 0.
  uint32_t length = 99;
  LfLineEnd ending = LfLineEnd::Lf;
  EXPECT_EQ(LineRead::Failed, ReadLfLine(&reader, line, sizeof line, false, &length, &ending))
      << "the second view, inside the first line, fails";
  EXPECT_EQ(0u, length);
  // The reader keeps the failure and its status for the caller to inspect.
  EXPECT_TRUE(reader.failed);
  EXPECT_EQ(DesktopStatus::IoError, reader.failure);
  // A second call fails again instead of reading on or reporting End.
  EXPECT_EQ(LineRead::Failed, ReadLfLine(&reader, line, sizeof line, false, &length, &ending))
      << "and every read after it";
  static_cast<void>(DesktopCloseFile(file));
}

// The backend's own view does not go through the desktop services table,
// so a fault planted there does not reach it.
TEST(ReadLfLine, TheBackendViewBypassesTheServicesTable) {
  FaultyDesktop faults;
  // The first ReadFile through the services table fails.
  faults.Add(DesktopFault{DesktopOp::ReadFile, 1, DesktopStatus::IoError, true, ""});
  std::vector<LfRead> seam = ReadLfLines("a\n", 8, false);
  ASSERT_EQ(1u, seam.size());
  // Through DesktopFileView the very first read fails, so ReadLfLines stops after one entry.
  EXPECT_EQ(LineRead::Failed, seam[0].read);
  // Through BackendFileView the same file reads as if no fault were planted.
  std::vector<LfRead> backend = ReadLfLines("a\n", 8, false, &BackendFileView);
  std::vector<LfRead> expected = {{LineRead::Line, "a", LfLineEnd::Lf}, {LineRead::End, "", LfLineEnd::FileEnd}};
  EXPECT_EQ(expected, backend);
}

TEST(LineReader, ReleaseLeavesThePositionJustPastWhatWasTaken) {
  TempDir dir;
  WriteFileBytes(dir / "t.ini", "one\ntwo\nthree\n");
  DesktopFile* file = nullptr;
  ASSERT_EQ(DesktopStatus::Ok, DesktopOpenFile((dir / "t.ini").c_str(), OpenReadExisting, &file));
  LineReader reader;
  BeginLineReader(&reader, file, &DesktopFileView);
  char line[16];
  uint32_t length = 0;
  LfLineEnd ending = LfLineEnd::FileEnd;
  ASSERT_EQ(LineRead::Line, ReadLfLine(&reader, line, sizeof line, false, &length, &ending));
  // Release hands the position back to the file, which then stands just after "one\n", whatever
  // the reader had fetched beyond it.
  ReleaseLineReader(&reader);
  char rest[32] = {};
  uint32_t got = 0;
  // A direct 3-byte read now gets "two", leaving the position at the LF after it.
  ASSERT_EQ(DesktopStatus::Ok, DesktopReadFile(file, rest, 3, &got));
  EXPECT_EQ("two", std::string(rest, got)) << "the file goes on just past the first line";
  // The reader goes on from the file's position, so it meets that LF first and returns an empty
  // line, then "three".
  ASSERT_EQ(LineRead::Line, ReadLfLine(&reader, line, sizeof line, false, &length, &ending));
  EXPECT_EQ("", std::string(line, length)) << "a released reader goes on from the position";
  ASSERT_EQ(LineRead::Line, ReadLfLine(&reader, line, sizeof line, false, &length, &ending));
  EXPECT_EQ("three", std::string(line, length));
  static_cast<void>(DesktopCloseFile(file));
}

}  // namespace
