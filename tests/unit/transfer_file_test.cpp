// The transfer file: ReadLine and WriteLine through the desktop seam, and
// the header lines between a LogAppInfo block and their text.
#include <gtest/gtest.h>

#include <errno.h>
#include <string.h>

#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "formats/log_app_info.h"
#include "formats/transfer_file.h"
#include "platform/buffered_file.h"
#include "platform/desktop_services.h"
#include "platform/posix/posix_syscall_faults.h"
#include "tests/support/faulty_desktop.h"
#include "tests/support/test_support.h"

using krvtest::DesktopFault;
using krvtest::DesktopOp;
using krvtest::FaultyDesktop;
using krvtest::ReadFileBytes;
using krvtest::TempDir;
using krvtest::WriteFileBytes;

namespace {

// Pairs compare by result first, then text, as the tables list them.
typedef std::pair<int, std::string> Read;  // ReadLine's result (Code) and line

// A LineRead as a number the tables can hold: 1 a line, 0 the end, -1 a
// failed read.
int Code(LineRead read) { return read == LineRead::Line ? 1 : read == LineRead::End ? 0 : -1; }

// Every ReadLine call on a file of `bytes` up to and including the first 0.
std::vector<Read> ReadAllLines(const std::string& bytes) {
  // Each call writes its bytes to a fresh file, then calls ReadLine until it gives anything other
  // than a line, recording each result with the buffer's text; the last record is the End or
  // Failed result with whatever text was left, e.g. "xyz" after the last CR.
  TempDir dir;
  WriteFileBytes(dir / "t.dat", bytes);
  DesktopFile* file = nullptr;
  EXPECT_EQ(DesktopStatus::Ok, DesktopOpenFile((dir / "t.dat").c_str(), OpenReadExisting, &file));
  std::vector<Read> reads;
  // The failed open is already recorded by the expectation, so no reads are made.
  if (file == nullptr) return reads;
  // The cap of 10,000 reads ends the loop should ReadLine keep reporting lines.
  for (;;) {
    // Guard bytes after the 1,022 the caller must provide.
    std::vector<char> line(LineBufferSize + 16, '\x5A');
    int result = Code(ReadLine(file, line.data()));
    // Bytes from MaxLineLength + 1 on must keep their guard value, so a line and its NUL stay
    // within MaxLineLength + 1 bytes.
    for (size_t i = MaxLineLength + 1; i < line.size(); ++i) {
      EXPECT_EQ('\x5A', line[i]) << "written past the line's room";
    }
    // The text is taken up to the first NUL, the line's terminator.
    reads.emplace_back(result, std::string(line.data()));
    if (result != 1 || reads.size() > 10000) break;
  }
  // The close status does not matter to these reads.
  static_cast<void>(DesktopCloseFile(file));
  return reads;
}

std::string Repeat(char c, size_t n) { return std::string(n, c); }

// CR and NUL end a line, LF is dropped wherever it stands, TAB and bytes 32 to 255 are kept, other
// bytes below 32 are dropped, and text after the last line end comes with the End result. A line
// is cut at 1,021 kept characters before the next byte is looked at, so a CR right after a full
// line gives an empty line of its own.
TEST(ReadLine, Table) {
  struct Case {
    std::string bytes;
    std::vector<Read> reads;
    const char* why;
  } cases[] = {
      {"abc\r\ndef\r\n", {{1, "abc"}, {1, "def"}, {0, ""}}, "CR LF lines"},
      {"abc\r\nxyz", {{1, "abc"}, {0, "xyz"}}, "characters after the last CR"},
      {"\r\n\r\n", {{1, ""}, {1, ""}, {0, ""}}, "two empty lines"},
      {"a\rb\r", {{1, "a"}, {1, "b"}, {0, ""}}, "lone CR ends a line"},
      {std::string("ab\0cd\r\n", 7), {{1, "ab"}, {1, "cd"}, {0, ""}}, "NUL ends a line"},
      {"ab\ncd\nef\r\n", {{1, "abcdef"}, {0, ""}}, "lone LF vanishes"},
      {"", {{0, ""}}, "empty file"},
      {"a\tb\t\r\n", {{1, "a\tb\t"}, {0, ""}}, "TAB is kept"},
      {"\x01\x08\x0b\x0c\x0e\x1f" "x\x1b" "y\r", {{1, "xy"}, {0, ""}}, "control characters dropped"},
      {"\x7f\x80\xc9\xff\r", {{1, "\x7f\x80\xc9\xff"}, {0, ""}}, "127 to 255 kept"},
      // The scanner tests eight bytes at a time: a control character and the
      // characters beside the threshold inside a whole word of the line.
      {"abcdefg\x1f" "hijklmno\r", {{1, "abcdefghijklmno"}, {0, ""}}, "0x1F inside an eight-byte word is dropped"},
      {"abc\x01" "defghijklmno\r", {{1, "abcdefghijklmno"}, {0, ""}}, "0x01 inside an eight-byte word is dropped"},
      {"ab \t !\t\x20" "cdefghijk\r", {{1, "ab \t !\t cdefghijk"}, {0, ""}},
       "spaces and TABs inside an eight-byte word are kept"},
      {"\n\n\n", {{0, ""}}, "LFs only"},
      {Repeat('a', 1020) + "\r\n", {{1, Repeat('a', 1020)}, {0, ""}}, "1,020 characters"},
      {Repeat('b', 1021) + "\r\n", {{1, Repeat('b', 1021)}, {1, ""}, {0, ""}}, "1,021 characters"},
      {Repeat('c', 1022) + "\r\n", {{1, Repeat('c', 1021)}, {1, "c"}, {0, ""}}, "1,022 characters"},
      {Repeat('d', 1021), {{1, Repeat('d', 1021)}, {0, ""}}, "1,021 and the end"},
      {Repeat('e', 1020) + "\x01\x02" "e\r", {{1, Repeat('e', 1021)}, {1, ""}, {0, ""}},
       "dropped characters do not count"},
  };
  for (const auto& c : cases) {
    // Each case's whole sequence of reads, End included, must match.
    EXPECT_EQ(c.reads, ReadAllLines(c.bytes)) << c.why;
  }
}

// LFs are dropped, so the hundred 25-character pieces form one 2,500-character run with no line
// end: 1,021 and 1,021 characters as lines, then the last 458 with the End result.
TEST(ReadLine, LfOnlyFileRunsTogetherInPiecesOf1021) {
  std::string bytes;
  std::string expected;
  for (int i = 0; i < 100; ++i) {
    bytes += "0123456789012345678901234\n";
    expected += "0123456789012345678901234";
  }
  std::vector<Read> reads = ReadAllLines(bytes);
  ASSERT_EQ(3u, reads.size());
  EXPECT_EQ(Read(1, expected.substr(0, 1021)), reads[0]);
  EXPECT_EQ(Read(1, expected.substr(1021, 1021)), reads[1]);
  EXPECT_EQ(Read(0, expected.substr(2042)), reads[2]);
}

// Byte values 0 and 13 split "a" and "b" into two lines; 9 and 32 to 255 stay between them; every
// other value, LF included, vanishes.
TEST(ReadLine, EveryByteValueIsKeptDroppedOrEndsTheLine) {
  for (int value = 0; value < 256; ++value) {
    std::string bytes = std::string("a") + static_cast<char>(value) + "b\r";
    std::vector<Read> reads = ReadAllLines(bytes);
    std::vector<Read> expected;
    if (value == 0 || value == 13) {
      expected = {{1, "a"}, {1, "b"}, {0, ""}};
    } else if (value >= 32 || value == 9) {
      expected = {{1, std::string("a") + static_cast<char>(value) + "b"}, {0, ""}};
    } else {
      expected = {{1, "ab"}, {0, ""}};
    }
    EXPECT_EQ(expected, reads) << "byte " << value;
  }
}

// The bounded read keeps up to capacity characters, counts in *dropped the kept-class characters
// past that, and still consumes the line to its end, so the next ReadLine starts on the following
// line. Capacity may exceed ReadLine's 1,021: 3,000 characters with room for 2,045 drop 955.
TEST(ReadLineBounded, KeepsWhatFitsAndReadsPastTheRest) {
  struct Case {
    std::string bytes;
    uint32_t capacity;
    int result;
    std::string line;
    uint32_t dropped;
    std::string next;  // the following line, read with ReadLine
    const char* why;
  } cases[] = {
      {"abcdef\r\nxy\r\n", 4, 1, "abcd", 2, "xy", "the rest of a long line is not a line of its own"},
      {"abcd\r\nxy\r\n", 4, 1, "abcd", 0, "xy", "a line of exactly the capacity loses nothing"},
      {Repeat('a', 3000) + "\r\nxy\r\n", 2045, 1, Repeat('a', 2045), 955, "xy", "longer than ReadLine's lines"},
      {"ab\x01" "cdef", 4, 0, "abcd", 2, "", "control characters are dropped as ReadLine drops them; no CR at the end"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteFileBytes(dir / "t.dat", c.bytes);
    DesktopFile* file = nullptr;
    ASSERT_EQ(DesktopStatus::Ok, DesktopOpenFile((dir / "t.dat").c_str(), OpenReadExisting, &file));
    // Capacity characters, a NUL, then 16 guard bytes.
    std::vector<char> line(c.capacity + 1 + 16, '\x5A');
    // 99 is neither expected value, so both outputs must be written by the call.
    uint32_t length = 99;
    uint32_t dropped = 99;
    EXPECT_EQ(c.result, Code(ReadLineBounded(file, line.data(), c.capacity, &length, &dropped))) << c.why;
    EXPECT_EQ(c.line, std::string(line.data())) << c.why;
    EXPECT_EQ(c.line.size(), length) << c.why;
    EXPECT_EQ(c.dropped, dropped) << c.why;
    // Nothing may be written past the capacity and its NUL.
    for (size_t i = c.capacity + 1; i < line.size(); ++i) ASSERT_EQ('\x5A', line[i]) << c.why;
    char next[LineBufferSize];
    // Reading the next line checks where the bounded read left the position; in the last case it
    // finds the end with empty text.
    EXPECT_NE(LineRead::Failed, ReadLine(file, next)) << c.why;
    EXPECT_EQ(c.next, std::string(next)) << c.why;
    static_cast<void>(DesktopCloseFile(file));
  }
}

// ReadLine stops just after the CR and leaves the LF, which the next line drops as a lone LF, and
// a rewind after buffered reads starts again at the first byte.
TEST(ReadLine, PositionStandsJustPastTheLineForRewindAndSize) {
  TempDir dir;
  WriteFileBytes(dir / "t.dat", "first\r\nsecond\r\nthird");
  DesktopFile* file = nullptr;
  ASSERT_EQ(DesktopStatus::Ok, DesktopOpenFile((dir / "t.dat").c_str(), OpenReadExisting, &file));
  char line[LineBufferSize];
  ASSERT_EQ(LineRead::Line, ReadLine(file, line));
  EXPECT_STREQ("first", line);
  // The next byte the seam delivers is the LF after the first CR.
  char next = 0;
  uint32_t got = 0;
  ASSERT_EQ(DesktopStatus::Ok, DesktopReadFile(file, &next, 1, &got));
  EXPECT_EQ('\n', next);
  ASSERT_EQ(LineRead::Line, ReadLine(file, line));
  EXPECT_STREQ("second", line);
  // Whatever the reader held ahead is given up, so the next line is "first" again.
  ASSERT_EQ(DesktopStatus::Ok, DesktopRewindFile(file));
  ASSERT_EQ(LineRead::Line, ReadLine(file, line));
  EXPECT_STREQ("first", line);
  static_cast<void>(DesktopCloseFile(file));
}

TEST(ReadLine, AReadErrorIsToldFromTheEnd) {
  // Each ReadLine views the waiting bytes once, and again after consuming
  // them all without a line end; a failed view (counted as a read) is
  // reported as a failure, never as the end of the file.
  struct Case {
    // The number of the ReadFile call that fails, counted from 1 across the whole file.
    uint32_t failingRead;
    std::vector<Read> reads;
  } cases[] = {
      {1, {{-1, ""}}},
      {2, {{1, "abc"}, {-1, ""}}},
      {3, {{1, "abc"}, {1, "def"}, {-1, ""}}},  // the third view is the last LF
      {4, {{1, "abc"}, {1, "def"}, {-1, ""}}},  // the fourth would find the end
      {5, {{1, "abc"}, {1, "def"}, {0, ""}}},   // no fifth view: the end
  };
  for (const auto& c : cases) {
    TempDir dir;
    WriteFileBytes(dir / "t.dat", "abc\r\ndef\r\n");
    FaultyDesktop faults;
    // The fault makes call c.failingRead of ReadFile return IoError; the other fields are the same
    // in every case.
    faults.Add(DesktopFault{DesktopOp::ReadFile, c.failingRead, DesktopStatus::IoError, true, ""});
    DesktopFile* file = nullptr;
    ASSERT_EQ(DesktopStatus::Ok, DesktopOpenFile((dir / "t.dat").c_str(), OpenReadExisting, &file));
    std::vector<Read> reads;
    char line[LineBufferSize];
    // Five calls are enough: the file has two lines and then its end.
    for (int i = 0; i < 5; ++i) {
      int result = Code(ReadLine(file, line));
      // A failed read's buffer is not compared, so it is recorded as empty.
      reads.emplace_back(result, result == -1 ? "" : line);
      if (result != 1) break;
    }
    static_cast<void>(DesktopCloseFile(file));
    // The failing call's number is streamed to tell the cases apart.
    EXPECT_EQ(c.reads, reads) << "read " << c.failingRead << " fails";
  }
}

// A line longer than the file's buffer spans two views; the second failing
// makes the read fail (what the first view held is no line).
TEST(ReadLineBounded, AReadFailingInsideALineKeepsWhatCameBefore) {
  TempDir dir;
  // The line is 5 bytes longer than one buffer before its CR LF, so it cannot be finished from the
  // first view.
  WriteFileBytes(dir / "t.dat", Repeat('y', BufferedFileSize + 5) + "\r\nz\r\n");
  FaultyDesktop faults;
  // The second ReadFile call, the one that would continue the long line, fails.
  faults.Add(DesktopFault{DesktopOp::ReadFile, 2, DesktopStatus::IoError, false, ""});
  DesktopFile* file = nullptr;
  ASSERT_EQ(DesktopStatus::Ok, DesktopOpenFile((dir / "t.dat").c_str(), OpenReadExisting, &file));
  // Room for 10 characters and the NUL.
  char line[11];
  uint32_t length = 0;
  uint32_t dropped = 0;
  EXPECT_EQ(LineRead::Failed, ReadLineBounded(file, line, 10, &length, &dropped));
  EXPECT_EQ(Repeat('y', 10), std::string(line));
  EXPECT_EQ(10u, length);
  // Of the first view's BufferedFileSize characters, 10 were kept and the rest counted as dropped
  // before the failure.
  EXPECT_EQ(BufferedFileSize - 10u, dropped);
  static_cast<void>(DesktopCloseFile(file));
}

// Line ends and dropped characters at the end of the file's buffer: the
// lines are those of the same bytes read within one buffer.
TEST(ReadLine, LinesAcrossTheBufferBoundaryReadAsAnyOther) {
  struct Case {
    std::string around;   // placed so that its first byte is the buffer's last
    std::string joined;   // what `around` adds to the line before it
    std::vector<Read> tail;
    const char* why;
  } cases[] = {
      {"\r\nb\r\n", "", {{1, "b"}, {0, ""}}, "CR last in the buffer, LF first in the next"},
      {"a\rb\r", "a", {{1, "b"}, {0, ""}}, "CR first in the next buffer"},
      {"\x01\x02" "c\r", "c", {{0, ""}}, "dropped characters across the boundary"},
      {std::string("\0d\r", 3), "", {{1, "d"}, {0, ""}}, "NUL last in the buffer"},
  };
  for (const Case& c : cases) {
    const size_t lead = BufferedFileSize - 1;  // bytes before `around`
    std::string bytes;
    std::vector<Read> expected;
    // Lines of 99 characters and CR LF fill the lead; the last one is cut
    // short so that `around` starts at the buffer's last byte.
    while (bytes.size() + 101 <= lead) {
      bytes += Repeat('x', 99) + "\r\n";
      expected.emplace_back(1, Repeat('x', 99));
    }
    // What remains of the lead is filled with 'w', so `around` begins exactly at the buffer's last
    // byte.
    const size_t rest = lead - bytes.size();
    bytes += Repeat('w', rest);
    std::string first = Repeat('w', rest);
    // The whole file is read, the buffer boundary falling inside `around`.
    std::vector<Read> reads = ReadAllLines(bytes + c.around);
    ASSERT_GE(reads.size(), expected.size() + 1) << c.why;
    // Removes one read for each whole 99-character line added, leaving the short line and what
    // follows it.
    reads.erase(reads.begin(), reads.begin() + static_cast<long>(expected.size()));
    // The short line runs into `around` up to its first line end.
    std::vector<Read> oneShot = ReadAllLines(first + c.around);
    EXPECT_EQ(oneShot, reads) << c.why;
    ASSERT_FALSE(oneShot.empty()) << c.why;
    // The first of those is the 'w' run joined with what `around` adds before its first line end.
    EXPECT_EQ(Read(1, first + c.joined), oneShot[0]) << c.why;
    std::vector<Read> tail(oneShot.begin() + 1, oneShot.end());
    EXPECT_EQ(c.tail, tail) << c.why;
  }
}

// Two thousand short lines are read through ReadLine, with calls counted both at the desktop seam
// and at the operating system.
TEST(ReadLine, ScansTheBufferInsteadOfReadingEachCharacter) {
  TempDir dir;
  std::string bytes;
  for (int i = 0; i < 2000; ++i) bytes += "05/01/02\tline " + std::to_string(i) + "\r\n";
  WriteFileBytes(dir / "t.dat", bytes);
  // Made with no faults, it only counts the seam's calls.
  FaultyDesktop counting;
  DesktopFile* file = nullptr;
  ASSERT_EQ(DesktopStatus::Ok, DesktopOpenFile((dir / "t.dat").c_str(), OpenReadExisting, &file));
  char line[LineBufferSize];
  // Counting starts after the open so that only the reads of the lines are counted.
  PosixCountSyscalls();
  uint32_t lines = 0;
  while (ReadLine(file, line) == LineRead::Line) ++lines;
  // The count is taken before the counters are reset.
  uint32_t systemReads = PosixSyscallCount(SyscallRead);
  PosixResetSyscalls();
  static_cast<void>(DesktopCloseFile(file));
  // Every line was read; none was cut or joined.
  EXPECT_EQ(2000u, lines);
  // One view per line, one more where a line runs past the buffer's end,
  // and the end: never one per character.
  EXPECT_LE(counting.Calls(DesktopOp::ReadFile), 2000u + bytes.size() / BufferedFileSize + 3u);
  // The operating system is read a buffer at a time.
  EXPECT_EQ(bytes.size() / BufferedFileSize + 2, systemReads);
}

// Appends CR LF to `line` in place (it needs room for two more characters)
// and writes the whole text with one write call: a line as a writer of
// lines puts it through the desktop seam.  Returns the write's status.
DesktopStatus WriteLine(DesktopFile* file, char* line) {
  // strlen finds where the CR LF goes, so line must hold a NUL-terminated text.
  uint32_t length = static_cast<uint32_t>(strlen(line));
  // Three bytes are copied, CR, LF and a new NUL, so line is still a C string, now ending in CR
  // LF.
  memcpy(line + length, "\r\n", 3);
  // Only length + 2 bytes reach the file; the NUL is not written.
  return WriteText(file, line, length + 2);
}

// Runs `write` on a fresh file and gives its bytes.
template <typename Write>
std::string Written(Write write) {
  // Each call uses a fresh directory, so the file starts empty.
  TempDir dir;
  DesktopFile* file = nullptr;
  EXPECT_EQ(DesktopStatus::Ok, DesktopOpenFile((dir / "w.dat").c_str(), OpenWriteCreateAlways, &file));
  // A failed open is recorded by the expectation above and gives no bytes.
  if (file == nullptr) return "";
  write(file);
  static_cast<void>(DesktopCloseFile(file));
  // The bytes are read after the close, once anything the file held back has been written.
  return ReadFileBytes(dir / "w.dat");
}

// The counter is made before Written, so the one WriteFile call for the text and its CR LF is
// counted.
TEST(WriteLine, AppendsCrLfInPlaceWithOneWrite) {
  char line[LineBufferSize] = "05/17/02\tR\t5.0";
  FaultyDesktop counting;
  std::string bytes = Written([&](DesktopFile* file) { EXPECT_EQ(DesktopStatus::Ok, WriteLine(file, line)); });
  EXPECT_EQ("05/17/02\tR\t5.0\r\n", bytes);
  // The caller's buffer keeps the appended CR LF.
  EXPECT_STREQ("05/17/02\tR\t5.0\r\n", line);
  EXPECT_EQ(1u, counting.Calls(DesktopOp::WriteFile));
}

// MaxLineLength characters, CR, LF and NUL must fit in LineBufferSize bytes; the byte at
// LineBufferSize is a guard that must not change.
TEST(WriteLine, LongestLineFitsItsBuffer) {
  std::vector<char> line(LineBufferSize + 4, '\x5A');
  memset(line.data(), 'q', MaxLineLength);
  line[MaxLineLength] = '\0';
  std::string bytes = Written([&](DesktopFile* file) { static_cast<void>(WriteLine(file, line.data())); });
  EXPECT_EQ(Repeat('q', MaxLineLength) + "\r\n", bytes);
  EXPECT_EQ('\x5A', line[LineBufferSize]);
}

// The first WriteFile fails with NoSpace and WriteLine passes that on; the file stays usable, a
// later write succeeds, and only "y" reaches the file.
TEST(WriteLine, ReportsAFailedWrite) {
  FaultyDesktop faults;
  faults.Add(DesktopFault{DesktopOp::WriteFile, 1, DesktopStatus::NoSpace, false, ""});
  char line[LineBufferSize] = "x";
  std::string bytes = Written([&](DesktopFile* file) {
    EXPECT_EQ(DesktopStatus::NoSpace, WriteLine(file, line));
    EXPECT_EQ(DesktopStatus::Ok, WriteText(file, "y", 1));
  });
  EXPECT_EQ("y", bytes);
}

TEST(WriteLine, RewritingAFileInPlaceKeepsOnlyWhatWasWritten) {
  // The rewrite of a longer file: open-always, lines from the start, cut at
  // the position.  Size and cut see every line written before them.
  TempDir dir;
  // 50,000 bytes, more than the lines written below take.
  WriteFileBytes(dir / "log.dat", std::string(50000, 'o'));
  DesktopFile* file = nullptr;
  // OpenWriteAlways keeps the old contents, which the lines then write over from the start.
  ASSERT_EQ(DesktopStatus::Ok, DesktopOpenFile((dir / "log.dat").c_str(), OpenWriteAlways, &file));
  std::string expected;
  // Each line is 16 fixed characters, its number's digits and CR LF: 2,000 lines take 36,000 +
  // 6,890 = 42,890 bytes.
  for (int i = 0; i < 2000; ++i) {
    char line[LineBufferSize];
    snprintf(line, sizeof line, "05/17/02\tR\tline %d", i);
    expected += std::string(line) + "\r\n";
    ASSERT_EQ(DesktopStatus::Ok, WriteLine(file, line));
  }
  uint32_t size = 0;
  ASSERT_EQ(DesktopStatus::Ok, DesktopFileSize(file, &size));
  EXPECT_EQ(50000u, size);  // the old tail is still there
  // SetEndOfFile cuts the file at the position, just after the last line, so the size falls to
  // 42,890.
  ASSERT_EQ(DesktopStatus::Ok, DesktopSetEndOfFile(file));
  ASSERT_EQ(DesktopStatus::Ok, DesktopFileSize(file, &size));
  EXPECT_EQ(expected.size(), size);
  ASSERT_EQ(DesktopStatus::Ok, DesktopCloseFile(file));
  // The closed file holds exactly the lines, none of the old 'o' tail.
  EXPECT_EQ(expected, ReadFileBytes(dir / "log.dat"));
}

// After two lines, the rewind and "NEW\r\n" overwrite the first five bytes, "first", leaving "
// line\r\n" and "second\r\n" behind them.
TEST(WriteLine, RewindingAWrittenFileWritesOverItsStart) {
  TempDir dir;
  DesktopFile* file = nullptr;
  ASSERT_EQ(DesktopStatus::Ok, DesktopOpenFile((dir / "w.dat").c_str(), OpenWriteCreateAlways, &file));
  char line[LineBufferSize] = "first line";
  ASSERT_EQ(DesktopStatus::Ok, WriteLine(file, line));
  // WriteLine left CR LF in the buffer, so each new text is copied over it.
  strcpy(line, "second");
  ASSERT_EQ(DesktopStatus::Ok, WriteLine(file, line));
  ASSERT_EQ(DesktopStatus::Ok, DesktopRewindFile(file));
  strcpy(line, "NEW");
  ASSERT_EQ(DesktopStatus::Ok, WriteLine(file, line));
  ASSERT_EQ(DesktopStatus::Ok, DesktopCloseFile(file));
  EXPECT_EQ("NEW\r\n line\r\nsecond\r\n", ReadFileBytes(dir / "w.dat"));
}

TEST(WriteLine, AFullDiskIsNeverReportedAsSuccess) {
  // One short line may wait in the backend's buffer; its failure must then
  // come from the close.  Many lines overflow any buffer and a write fails.
  // Every write of the disk fails with ENOSPC from the first on.
  for (int lines : {1, 10000}) {
    TempDir dir;
    DesktopFile* file = nullptr;
    ASSERT_EQ(DesktopStatus::Ok, DesktopOpenFile((dir / "full.dat").c_str(), OpenWriteCreateAlways, &file));
    // The failure plan starts after the open, so only the writes fail.
    PosixFailSyscall(SyscallWrite, 1, ENOSPC, 1);
    DesktopStatus status = DesktopStatus::Ok;
    // Writing stops at the first failure.
    for (int i = 0; i < lines && status == DesktopStatus::Ok; ++i) {
      char line[LineBufferSize] = "05/17/02\tR";
      status = WriteLine(file, line);
    }
    // The close may report a failure for text still held back.
    DesktopStatus closed = DesktopCloseFile(file);
    // The plan is removed before the checks, so later writes run normally.
    PosixSetSyscallPlan(nullptr);
    EXPECT_TRUE(status == DesktopStatus::NoSpace || closed == DesktopStatus::NoSpace)
        << lines << " lines: write " << status << ", close " << closed;
    // 10,000 lines overflow any buffer, so a write itself must report NoSpace.
    if (lines > 1) {
      EXPECT_EQ(DesktopStatus::NoSpace, status);
    }
  }
}

// Random lines of kept characters, written with WriteLine and read back, must come back unchanged;
// the fixed seed makes every run draw the same lines.
TEST(WriteAndRead, LinesComeBackAsWritten) {
  std::mt19937 random(1021);
  std::vector<std::string> lines;
  for (int i = 0; i < 300; ++i) {
    std::string line;
    // Up to 1,020 characters: a line of 1,021 is read back followed by an
    // empty line (its CR comes after the length limit).
    uint32_t length = random() % 1021;
    // The first two lines are 1,019 and 1,020 characters, the longest that read back whole.
    if (i < 2) length = 1019 + i;
    for (uint32_t k = 0; k < length; ++k) {
      char c;
      do {
        c = static_cast<char>(random() % 256);
      } while (static_cast<unsigned char>(c) < 32 && c != '\t');
      line += c;
    }
    lines.push_back(line);
  }
  std::string bytes = Written([&](DesktopFile* file) {
    for (const std::string& text : lines) {
      // A fresh buffer of LineBufferSize bytes has room for the appended CR LF and NUL.
      std::vector<char> line(LineBufferSize);
      memcpy(line.data(), text.c_str(), text.size() + 1);
      static_cast<void>(WriteLine(file, line.data()));
    }
  });
  std::vector<Read> reads = ReadAllLines(bytes);
  // One more read than lines: the End with empty text.
  ASSERT_EQ(lines.size() + 1, reads.size());
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(Read(1, lines[i]), reads[i]) << "line " << i;
  EXPECT_EQ(Read(0, ""), reads.back());
}

// A header is known by its exact, case-sensitive start, colon included, from the first character;
// what follows the colon does not matter.
TEST(HeaderLines, Recognition) {
  struct Case {
    const char* line;
    bool sports, routes, keywords;
  } cases[] = {
      {"Sports List: 3", true, false, false},
      {"Sports List:", true, false, false},
      {"Sports List", false, false, false},
      {"sports list: 3", false, false, false},
      {"Routes:  3", false, true, false},
      {"Routes:", false, true, false},
      {"Routes", false, false, false},
      {"routes:  3", false, false, false},
      {"ROUTES:  3", false, false, false},
      {"Keywords:  2", false, false, true},
      {"Keywords:", false, false, true},
      {"keywords:  2", false, false, false},
      {" Routes:  3", false, false, false},
      {"", false, false, false},
      {"05/17/02\tR", false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.sports, IsSportsHeader(c.line)) << c.line;
    EXPECT_EQ(c.routes, IsRoutesHeader(c.line)) << c.line;
    EXPECT_EQ(c.keywords, IsKeywordsHeader(c.line)) << c.line;
  }
}

// The prefix must match at the start with its case; a space in the prefix matches any run of
// spaces or none. After it, spaces and TABs are skipped, an optional sign and digits are read, and
// anything after them is ignored. No digits give 0, and a value out of range stops at INT32_MAX or
// INT32_MIN.
TEST(HeaderLines, ScanHeaderCount) {
  struct Case {
    const char* line;
    const char* prefix;
    int32_t count;
  } cases[] = {
      {"Routes:  3", "Routes:", 3},
      {"Routes: 3", "Routes:", 3},
      {"Routes:3", "Routes:", 3},
      {"Routes:  3", "Routes: ", 3},
      {"Routes:3", "Routes: ", 3},
      {"Routes:", "Routes:", 0},
      {"Routes:  ", "Routes:", 0},
      {"Routes:  x3", "Routes:", 0},
      {"Routes: \t 12 routes", "Routes:", 12},
      {"Routes:  +7", "Routes:", 7},
      {"Routes:  -2", "Routes:", -2},
      {"Routes:  - 2", "Routes:", 0},
      {"Routes:  0042", "Routes:", 42},
      {"Routes:  2147483647", "Routes:", 2147483647},
      {"Routes:  99999999999999999999", "Routes:", 2147483647},
      {"Routes:  -99999999999999999999", "Routes:", INT32_MIN},
      {"routes:  3", "Routes:", 0},
      {"Route", "Routes:", 0},
      {"Sports List: 15", "Sports List:", 15},
      {"Sports List:15", "Sports List: ", 15},
      {"Sports  List: 15", "Sports List: ", 15},  // a pattern space matches any run
      {"Keywords:  16", "Keywords:", 16},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.count, ScanHeaderCount(c.line, c.prefix)) << "'" << c.line << "'";
  }
}

// Slots are filled through the setters, then each formatter must give its text with CR LF and a
// NUL and return the length without the NUL. A sport line holds the name, a TAB, the letter and
// the distance and pace codes as text (1 is "M" and "mpm", 2 is "K" and "kph"); slot 4, with no
// letter or codes set, gives five spaces. A keyword line holds the kind byte plus one, the name
// and the text, TAB-separated. The Preferences line's fourth number is 1 for a flag of 0 and 2 for
// 1 or 3.
TEST(HeaderLines, Formatting) {
  std::vector<uint8_t> block(LogAppInfoSize, 0);
  BuildEmptyLogAppInfo(block.data());
  SetSportName(block.data(), 1, "Run", 3);
  SetSportLetter(block.data(), 1, 'R');
  SetDistanceUnit(block.data(), 1, 1);
  SetPaceUnit(block.data(), 1, 1);
  SetSportName(block.data(), 2, "Bike", 4);
  SetSportLetter(block.data(), 2, 'B');
  SetDistanceUnit(block.data(), 2, 2);
  SetPaceUnit(block.data(), 2, 4);
  SetSportName(block.data(), 3, "Odd", 3);
  SetSportLetter(block.data(), 3, 'O');
  SetDistanceUnit(block.data(), 3, 7);
  SetPaceUnit(block.data(), 3, 9);
  SetSportName(block.data(), 4, "NoLetter", 8);
  SetKeywordName(block.data(), 0, "Shoe", 4);
  SetKeywordText(block.data(), 0, "Trail 2", 7);
  SetKeywordKindByte(block.data(), 0, 1);
  SetKeywordText(block.data(), 1, "Alone", 5);

  // The block pointer is captured by the lambdas that need it.
  const uint8_t* b = block.data();
  struct Case {
    std::function<uint32_t(char*, uint32_t)> format;
    std::string text;
  } cases[] = {
      {[](char* o, uint32_t n) { return FormatSportsHeader(o, n, 2); }, "Sports List: 2\r\n"},
      {[](char* o, uint32_t n) { return FormatRoutesHeader(o, n, 3); }, "Routes:  3\r\n"},
      {[](char* o, uint32_t n) { return FormatKeywordsHeader(o, n, 0); }, "Keywords:  0\r\n"},
      {[](char* o, uint32_t n) { return FormatPreferencesLine(o, n, 0); },
       "Preferences: 1  1  1  1  1  1\r\n"},
      {[](char* o, uint32_t n) { return FormatPreferencesLine(o, n, 1); },
       "Preferences: 1  1  1  2  1  1\r\n"},
      {[](char* o, uint32_t n) { return FormatPreferencesLine(o, n, 3); },
       "Preferences: 1  1  1  2  1  1\r\n"},
      {[b](char* o, uint32_t n) { return FormatSportLine(o, n, b, 1); }, "Run\tRMmpm\r\n"},
      {[b](char* o, uint32_t n) { return FormatSportLine(o, n, b, 2); }, "Bike\tBKkph\r\n"},
      // Codes above 4 contribute nothing; a letter byte of 0 becomes a space.
      {[b](char* o, uint32_t n) { return FormatSportLine(o, n, b, 3); }, "Odd\tO\r\n"},
      {[b](char* o, uint32_t n) { return FormatSportLine(o, n, b, 4); }, "NoLetter\t     \r\n"},
      {[b](char* o, uint32_t n) { return FormatKeywordLine(o, n, b, 0); },
       "2\tShoe\tTrail 2\r\n"},
      {[b](char* o, uint32_t n) { return FormatKeywordLine(o, n, b, 1); }, "1\t\tAlone\r\n"},
  };
  for (const auto& c : cases) {
    char out[128];
    // The returned length must equal the text's size, the NUL not counted.
    uint32_t length = c.format(out, sizeof out);
    EXPECT_EQ(c.text, std::string(out)) << c.text;
    EXPECT_EQ(c.text.size(), length) << c.text;
  }
}

// A line and its NUL must fit, or the formatter returns 0 and leaves an empty string: "Sports
// List: 12\r\n" is 17 characters, so 17 bytes are not enough and 18 are.
TEST(HeaderLines, FormattingThatDoesNotFitGivesZero) {
  char out[64];
  EXPECT_EQ(0u, FormatPreferencesLine(out, 31, 0));  // 31 characters and a NUL need 32
  EXPECT_EQ(31u, FormatPreferencesLine(out, 32, 0));
  EXPECT_EQ(0u, FormatSportsHeader(out, 17, 12));
  EXPECT_STREQ("", out);
  EXPECT_EQ(17u, FormatSportsHeader(out, 18, 12));
}

}  // namespace

namespace {

// What SportAt reads back from one sport slot.
struct SportRead {
  std::string name;
  uint8_t letter, distance, pace;
};

// Reads the name as a C string and the letter, distance and pace bytes of one slot.
SportRead SportAt(const std::vector<uint8_t>& block, int slot) {
  char name[SportNameSize];
  GetSportName(block.data(), slot, name);
  return {name, GetSportLetter(block.data(), slot), GetDistanceUnit(block.data(), slot),
          GetPaceUnit(block.data(), slot)};
}

// The part before the first TAB is the name, cut to 15 characters. In the second field the first
// character is the letter and the second a distance code (M 1, K 2, Y 3, m 4, other 0); the rest
// up to the next TAB is compared whole as the pace (mpm 1, mpk 2, kph 4, three spaces or other
// text 0). A missing field gives 0.
TEST(ApplySportLine, Table) {
  struct Case {
    std::string line;
    SportRead expected;
    const char* why;
  } cases[] = {
      {"Run\tRM   ", {"Run", 'R', 1, 0}, "three spaces: pace 0"},
      {"Bike\tBKkph", {"Bike", 'B', 2, 4}, "kph"},
      {"Swim\tSx", {"Swim", 'S', 0, 0}, "x not a distance; empty pace"},
      {"Row\tWYmph ", {"Row", 'W', 3, 0}, "pace compared whole"},
      {"Walk\tWmmpk\textra", {"Walk", 'W', 4, 2}, "the field ends at the next TAB"},
      {"Ski", {"Ski", 0, 0, 0}, "no TAB: empty field"},
      {"Ski\t", {"Ski", 0, 0, 0}, "empty second field"},
      {"Ski\tZ", {"Ski", 'Z', 0, 0}, "letter only"},
      {"\tRMmpm", {"", 'R', 1, 1}, "empty name"},
      {"A name longer than fifteen\tLMmpm", {"A name longer t", 'L', 1, 1}, "name cut"},
      {"ABCDEFGHIJKLMNO\tLMmpm", {"ABCDEFGHIJKLMNO", 'L', 1, 1}, "15 characters fill the slot"},
  };
  for (const auto& c : cases) {
    // 0xEE everywhere shows any byte written outside slot 5.
    std::vector<uint8_t> block(LogAppInfoSize, 0xEE);
    ApplySportLine(block.data(), 5, c.line.c_str());
    SportRead got = SportAt(block, 5);
    EXPECT_EQ(c.expected.name, got.name) << c.why;
    EXPECT_EQ(c.expected.letter, got.letter) << c.why;
    EXPECT_EQ(c.expected.distance, got.distance) << c.why;
    EXPECT_EQ(c.expected.pace, got.pace) << c.why;
    // Names take 16 bytes a slot, so this is the first byte of slot 6's name.
    EXPECT_EQ(0xEE, block[SportNamesOffset + 16 * 6]) << c.why << ": next slot touched";
    EXPECT_EQ(0xEE, block[SportLettersOffset + 6]) << c.why;
  }
}

// Slots -1, 16 and 40 write nothing at all.
TEST(ApplySportLine, SlotsOutsideTheTableAreIgnored) {
  std::vector<uint8_t> block(LogAppInfoSize, 0x11);
  const std::vector<uint8_t> before = block;
  for (int slot : {-1, 16, 40}) ApplySportLine(block.data(), slot, "Run\tRMmpm");
  EXPECT_EQ(before, block);
}

// The result is 1 only when the character at index 22, the fourth number of a Preferences line, is
// '2'; the rest of the text is not checked, and a line shorter than 23 characters gives 0.
TEST(DayFirstFromPreferencesLine, Table) {
  struct Case {
    const char* line;
    uint8_t dayFirst;
  } cases[] = {
      {"Preferences: 1  1  1  2  1  1", 1},
      {"Preferences: 1  1  1  1  1  1", 0},
      {"Preferences: 1  1  1  2", 1},  // 23 characters are enough
      {"Preferences: 1  1  1  ", 0},   // 22 are not
      {"", 0},
      {"xxxxxxxxxxxxxxxxxxxxxx2", 1},  // the text is not tested
      {"Preferences: 2  2  2  3  2  2", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.dayFirst, DayFirstFromPreferencesLine(c.line)) << c.line;
}

// The first field is read as a number from the line's start, skipping white space and stopping at
// junk; the kind byte is that number minus one, with no number counting as 1, so 0 wraps to 0xFF
// and a huge number stops where it gives 0xFE. The second and third TAB-separated fields are the
// name and text, each cut to 31 characters; further fields are ignored.
TEST(ApplyKeywordLine, Table) {
  struct Case {
    std::string line;
    uint8_t kindByte;
    std::string name, text;
    const char* why;
  } cases[] = {
      {"2\tShoe\tTrail", 1, "Shoe", "Trail", "kind 2"},
      {"1\tShoe\tRoad shoes", 0, "Shoe", "Road shoes", "kind 1; spaces kept"},
      {"3\ta\tb", 2, "a", "b", "number minus one"},
      {"0\ta\tb", 0xFF, "a", "b", "zero gives 0xFF"},
      {" 2x\ta\tb", 1, "a", "b", "white space and trailing junk in the first field"},
      {"x\ta\tb", 0, "a", "b", "no number: kind 1"},
      {"\ta\tb", 0, "a", "b", "empty first field"},
      {"\t2\tb\tc", 1, "2", "b", "%d skips a leading TAB; the fields stay as they are"},
      {"2\tonly", 1, "only", "", "two fields"},
      {"2", 1, "", "", "one field"},
      {"", 0, "", "", "empty line"},
      {"2\t\t", 1, "", "", "empty texts"},
      {"2\ta\tb\tc", 1, "a", "b", "a fourth field is ignored"},
      {"2\tabcdefghijklmnopqrstuvwxyz0123456789\tabcdefghijklmnopqrstuvwxyz0123456789", 1,
       "abcdefghijklmnopqrstuvwxyz01234", "abcdefghijklmnopqrstuvwxyz01234", "texts cut to 31"},
      {"99999999999999\ta\tb", 0xFE, "a", "b", "a huge number saturates without overflow"},
  };
  for (const auto& c : cases) {
    // Filled with 0xEE so that writes past slot 7 show.
    std::vector<uint8_t> block(LogAppInfoSize, 0xEE);
    ApplyKeywordLine(block.data(), 7, c.line.c_str());
    char name[KeywordTextSize];
    char text[KeywordTextSize];
    GetKeywordName(block.data(), 7, name);
    GetKeywordText(block.data(), 7, text);
    EXPECT_EQ(c.kindByte, block[KeywordKindsOffset + 7]) << c.why;
    EXPECT_EQ(c.name, name) << c.why;
    EXPECT_EQ(c.text, text) << c.why;
    // Names and texts take 32 bytes a slot; these are the first bytes of slot 8's.
    EXPECT_EQ(0xEE, block[KeywordNamesOffset + 32 * 8]) << c.why;
    EXPECT_EQ(0xEE, block[KeywordTextsOffset + 32 * 8]) << c.why;
    EXPECT_EQ(0xEE, block[KeywordKindsOffset + 8]) << c.why;
  }
}

// A keyword line applied and formatted again gives the same text with CR LF.
TEST(ApplyKeywordLine, AKeywordLineIsWrittenBackAsTheSameLine) {
  std::vector<uint8_t> block(LogAppInfoSize, 0);
  ApplyKeywordLine(block.data(), 3, "2\tShoe\tTrail");
  char out[128];
  FormatKeywordLine(out, sizeof out, block.data(), 3);
  EXPECT_STREQ("2\tShoe\tTrail\r\n", out);
}

// Reads a header written by the section writers back into a fresh block, as
// a reader that counts the lines after each header does.
std::vector<uint8_t> ReadSectionsBack(const std::string& bytes, int32_t* sportCount,
                                      int32_t* keywordCount) {
  // The bytes are read from a file through ReadLine, as a real reader would take them.
  TempDir dir;
  WriteFileBytes(dir / "h.dat", bytes);
  DesktopFile* file = nullptr;
  EXPECT_EQ(DesktopStatus::Ok, DesktopOpenFile((dir / "h.dat").c_str(), OpenReadExisting, &file));
  std::vector<uint8_t> block(LogAppInfoSize, 0);
  // Starting from the empty block, as the writer's block did, lets the whole block be compared.
  BuildEmptyLogAppInfo(block.data());
  char line[LineBufferSize];
  EXPECT_EQ(LineRead::Line, ReadLine(file, line));
  EXPECT_TRUE(IsSportsHeader(line)) << line;
  *sportCount = ScanHeaderCount(line, "Sports List: ");
  for (int32_t i = 0; i < *sportCount; ++i) {
    EXPECT_EQ(LineRead::Line, ReadLine(file, line));
    // Sport lines fill slots from 1, in the order written.
    ApplySportLine(block.data(), i + 1, line);
  }
  EXPECT_EQ(LineRead::Line, ReadLine(file, line));
  // The line after the sports is the Preferences line, which only carries the day-first flag.
  SetDayFirstDates(block.data(), DayFirstFromPreferencesLine(line));
  EXPECT_EQ(LineRead::Line, ReadLine(file, line));
  EXPECT_TRUE(IsKeywordsHeader(line)) << line;
  *keywordCount = ScanHeaderCount(line, "Keywords: ");
  for (int32_t i = 0; i < *keywordCount; ++i) {
    EXPECT_EQ(LineRead::Line, ReadLine(file, line));
    // Keyword lines fill slots from 0.
    ApplyKeywordLine(block.data(), i, line);
  }
  // Nothing may follow the last keyword line.
  EXPECT_EQ(LineRead::End, ReadLine(file, line)) << "lines left after the header";
  static_cast<void>(DesktopCloseFile(file));
  return block;
}

// A printable text of up to `room` characters, never TAB.
std::string RandomText(std::mt19937& random, uint32_t room) {
  std::string text;
  // Lengths run from 0 to room.
  uint32_t length = random() % (room + 1);
  // 32 plus a value below 224 is 32 to 255: no control character and no TAB, so the text reads
  // back as written.
  for (uint32_t i = 0; i < length; ++i) text += static_cast<char>(32 + random() % 224);
  return text;
}

// Two hundred random blocks written by the section writers and read back must be byte-identical.
// Only values that survive the trip are drawn: letters from 33 up, since a letter byte of 0 is
// written as a space; distance and pace codes 0 to 4, since codes above 4 write nothing; kind
// bytes 0 and 1; and keyword texts that are never empty, as a keyword with no text is not written.
TEST(HeaderSections, ABlockWrittenAndReadBackKeepsSportsFlagAndKeywords) {
  std::mt19937 random(29);
  for (int round = 0; round < 200; ++round) {
    std::vector<uint8_t> block(LogAppInfoSize, 0);
    BuildEmptyLogAppInfo(block.data());
    int sports = static_cast<int>(random() % 16);
    for (int slot = 1; slot <= sports; ++slot) {
      std::string name = RandomText(random, 15);
      // Sport names are never left empty.
      if (name.empty()) name = "S";
      SetSportName(block.data(), slot, name.c_str(), static_cast<uint32_t>(name.size()));
      SetSportLetter(block.data(), slot, static_cast<uint8_t>(33 + random() % 223));
      SetDistanceUnit(block.data(), slot, static_cast<uint8_t>(random() % 5));
      SetPaceUnit(block.data(), slot, static_cast<uint8_t>(random() % 5));
    }
    SetDayFirstDates(block.data(), static_cast<uint8_t>(random() & 1));
    // 0 to 16 keywords, in slots 0 to 15.
    int keywords = static_cast<int>(random() % 17);
    for (int slot = 0; slot < keywords; ++slot) {
      std::string name = RandomText(random, 31);
      std::string text = RandomText(random, 31);
      if (text.empty()) text = "T";
      SetKeywordName(block.data(), slot, name.c_str(), static_cast<uint32_t>(name.size()));
      SetKeywordText(block.data(), slot, text.c_str(), static_cast<uint32_t>(text.size()));
      SetKeywordKindByte(block.data(), slot, static_cast<uint8_t>(random() & 1));
    }
    std::string bytes = Written([&](DesktopFile* file) {
      LineSink sink;
      // The sink collects the section lines for the file; SinkDrain writes what is left in it.
      BeginLineSink(&sink, file, true);
      EXPECT_EQ(DesktopStatus::Ok, WriteSportsSection(&sink, block.data()));
      EXPECT_EQ(DesktopStatus::Ok, WriteKeywordsSection(&sink, block.data()));
      EXPECT_EQ(DesktopStatus::Ok, SinkDrain(&sink));
    });
    int32_t sportCount = -1;
    int32_t keywordCount = -1;
    std::vector<uint8_t> back = ReadSectionsBack(bytes, &sportCount, &keywordCount);
    // A count mismatch stops the round before the block comparison.
    ASSERT_EQ(sports, sportCount) << "round " << round;
    ASSERT_EQ(keywords, keywordCount) << "round " << round;
    EXPECT_EQ(block, back) << "round " << round;
  }
}

// The lines the section writers put for a block: a typical one, and one
// whose used slots have gaps (the count and the lines still agree, so a
// reader that counts lines never takes the Preferences line or an entry
// for a header line).
TEST(HeaderSections, WrittenLines) {
  struct Case {
    std::vector<std::pair<int, const char*>> sports;    // slot, line applied
    std::vector<std::pair<int, const char*>> keywords;  // slot, line applied
    uint8_t dayFirst;
    const char* bytes;
    const char* why;
  } cases[] = {
      {{{1, "Run\tRMmpm"}, {2, "Bike\tBKkph"}},
       {{0, "1\tShoe\tTrail"}, {1, "2\tWeather\tRain"}, {17, "1\tBeyond\tSixteen"}},
       1,
       "Sports List: 2\r\nRun\tRMmpm\r\nBike\tBKkph\r\nPreferences: 1  1  1  2  1  1\r\n"
       "Keywords:  2\r\n1\tShoe\tTrail\r\n2\tWeather\tRain\r\n",
       "a typical block; keyword slot 17 is never written"},
      {{{2, "Bike\tBKkph"}, {9, "Swim\tSY   "}},
       {{3, "1\tShoe\tTrail"}, {15, "2\tLast\tCounted"}, {5, "2\tName only\t"}},
       0,
       "Sports List: 2\r\nBike\tBKkph\r\nSwim\tSY   \r\nPreferences: 1  1  1  1  1  1\r\n"
       "Keywords:  2\r\n1\tShoe\tTrail\r\n2\tLast\tCounted\r\n",
       "used slots with gaps give one line per counted slot; an empty text is no keyword"},
  };
  // In the second case, sports in slots 2 and 9 come out as two consecutive lines; keyword slot 5
  // has no text and is left out, so slots 3 and 15 are the two counted.
  for (const Case& c : cases) {
    std::vector<uint8_t> block(LogAppInfoSize, 0);
    BuildEmptyLogAppInfo(block.data());
    for (const auto& sport : c.sports) ApplySportLine(block.data(), sport.first, sport.second);
    if (c.dayFirst != 0) SetDayFirstDates(block.data(), c.dayFirst);
    for (const auto& keyword : c.keywords) ApplyKeywordLine(block.data(), keyword.first, keyword.second);
    std::string bytes = Written([&](DesktopFile* file) {
      LineSink sink;
      BeginLineSink(&sink, file, true);
      static_cast<void>(WriteSportsSection(&sink, block.data()));
      static_cast<void>(WriteKeywordsSection(&sink, block.data()));
      static_cast<void>(SinkDrain(&sink));
    });
    EXPECT_EQ(c.bytes, bytes) << c.why;
  }
}

// A full block put into the sink goes out at once and that first write fails; the sink keeps the
// NoSpace, both section writers and the drain report it, and the file stays empty.
TEST(HeaderSections, NothingMoreIsWrittenAfterTheFirstFailedWrite) {
  std::vector<uint8_t> block(LogAppInfoSize, 0);
  BuildEmptyLogAppInfo(block.data());
  ApplySportLine(block.data(), 1, "Run\tRMmpm");
  ApplyKeywordLine(block.data(), 0, "1\tShoe\tTrail");
  FaultyDesktop faults;
  faults.Add(DesktopFault{DesktopOp::WriteFile, 1, DesktopStatus::NoSpace, false, ""});
  std::string bytes = Written([&](DesktopFile* file) {
    LineSink sink;
    BeginLineSink(&sink, file, true);
    // A full block goes out at once, and fails.
    std::string filler(LineBlockSize, 'q');
    SinkPut(&sink, filler.data(), LineBlockSize);
    EXPECT_EQ(DesktopStatus::NoSpace, WriteSportsSection(&sink, block.data()));
    EXPECT_EQ(DesktopStatus::NoSpace, WriteKeywordsSection(&sink, block.data()));
    EXPECT_EQ(DesktopStatus::NoSpace, SinkDrain(&sink));
  });
  EXPECT_EQ("", bytes);
}

}  // namespace

namespace {

// One line as the byte-exact line path reads it: its kept text and its
// bytes as passed to a sink.
struct PassedLine {
  // The start of the line's text that ReadExactLineHead keeps.
  std::string text;
  // The line's bytes as they reached the sink, line end included.
  std::string bytes;
  bool operator==(const PassedLine& other) const { return text == other.text && bytes == other.bytes; }
};

// Reads every line of a file of `bytes` through ReadExactLineHead and FinishExactLine,
// writing them to a second file; returns the lines and, in *copy, what the
// second file holds.
std::vector<PassedLine> PassAllLines(const std::string& bytes, std::string* copy) {
  // Lines go through the byte-exact path into one sink on out.dat; each line's byte count is the
  // growth of the sink's length, and after the drain those counts cut the copy back into per-line
  // bytes.
  TempDir dir;
  WriteFileBytes(dir / "in.dat", bytes);
  DesktopFile* in = nullptr;
  DesktopFile* out = nullptr;
  EXPECT_EQ(DesktopStatus::Ok, DesktopOpenFile((dir / "in.dat").c_str(), OpenReadExisting, &in));
  EXPECT_EQ(DesktopStatus::Ok, DesktopOpenFile((dir / "out.dat").c_str(), OpenWriteCreateAlways, &out));
  std::vector<PassedLine> lines;
  LineReader source;
  BeginExactLines(&source, in);
  LineSink whole;
  BeginLineSink(&whole, out, true);
  ExactLineHead line;
  // The cap of 10,000 lines ends the loop should the reader keep reporting lines.
  while (ReadExactLineHead(&source, &line) == LineRead::Line && lines.size() < 10000) {
    // The sink's length before this line, so the growth is the line's bytes.
    uint64_t before = whole.length;
    EXPECT_EQ(LineRead::Line, FinishExactLine(&source, &line, &whole));
    lines.push_back({line.text, std::string()});
    // Only the size is kept here; the bytes are filled from the copy once the file is written.
    lines.back().bytes.resize(static_cast<size_t>(whole.length - before));
  }
  // A file read to its end must not leave the reader marked failed.
  EXPECT_FALSE(source.failed);
  EXPECT_EQ(DesktopStatus::Ok, SinkDrain(&whole));
  static_cast<void>(DesktopCloseFile(in));
  static_cast<void>(DesktopCloseFile(out));
  *copy = ReadFileBytes(dir / "out.dat");
  // The bytes of each line, cut from the copy.
  size_t at = 0;
  for (PassedLine& passed : lines) {
    size_t length = passed.bytes.size();
    // Lines are cut from the copy in order, each starting where the previous ended.
    passed.bytes = copy->substr(at, length);
    at += length;
  }
  return lines;
}

// The text keeps at most 64 characters and ends at a NUL or line end, while the bytes pass whole:
// LF, CR and CR LF ends stay as they are, controls and NULs stay, long lines pass entirely, a CR
// LF split between blocks stays one end, and a last line without an end gets CR LF.
TEST(LinePath, PassesEveryLineWholeAndUnchanged) {
  struct Case {
    std::string bytes;
    std::vector<PassedLine> lines;
    const char* why;
  } cases[] = {
      {"abc\r\ndef\r\n", {{"abc", "abc\r\n"}, {"def", "def\r\n"}}, "CR LF lines"},
      {"a\nb\rc\r\n\r\n", {{"a", "a\n"}, {"b", "b\r"}, {"c", "c\r\n"}, {"", "\r\n"}}, "LF, CR and CR LF ends"},
      {"last", {{"last", "last\r\n"}}, "a last line without an end gets CR LF"},
      {std::string("a\0b\x01\tc\r\n", 8), {{"a", std::string("a\0b\x01\tc\r\n", 8)}},
       "a NUL ends the text, not the line; controls stay in the bytes"},
      {Repeat('x', 64) + "\r\n", {{Repeat('x', 64), Repeat('x', 64) + "\r\n"}}, "the kept start ends at the CR"},
      {Repeat('y', 5000) + "\r\nz\r\n", {{Repeat('y', 64), Repeat('y', 5000) + "\r\n"}, {"z", "z\r\n"}},
       "a long line: its start kept, the rest passed"},
      {Repeat('w', BufferedFileSize - 1) + "\r\nv\r\n", {{Repeat('w', 64), Repeat('w', BufferedFileSize - 1) + "\r\n"}, {"v", "v\r\n"}},
       "a CR LF across a block boundary"},
      {"", {}, "an empty file has no line"},
  };
  for (const Case& c : cases) {
    std::string copy;
    EXPECT_EQ(c.lines, PassAllLines(c.bytes, &copy)) << c.why;
    std::string expected = c.bytes;
    // The copy is the input, plus CR LF when the last byte is not a line end.
    if (!expected.empty() && expected.back() != '\n' && expected.back() != '\r') expected += "\r\n";
    EXPECT_EQ(expected, copy) << c.why;
  }
}

// The head of a line three buffers long comes from the first view; finishing it needs the second
// ReadFile of in.dat, which fails. The failure is reported, the reader's failed flag is set, and
// the next head fails as well rather than reading on.
TEST(LinePath, AFailedReadIsNotTheEnd) {
  TempDir dir;
  WriteFileBytes(dir / "in.dat", Repeat('x', 3 * BufferedFileSize) + "\r\n");
  FaultyDesktop faulty;  // before the open, so that it knows the file
  faulty.Add({DesktopOp::ReadFile, 2, DesktopStatus::IoError, false, "in.dat"});
  DesktopFile* in = nullptr;
  ASSERT_EQ(DesktopStatus::Ok, DesktopOpenFile((dir / "in.dat").c_str(), OpenReadExisting, &in));
  LineReader source;
  BeginExactLines(&source, in);
  ExactLineHead line;
  ASSERT_EQ(LineRead::Line, ReadExactLineHead(&source, &line));
  LineSink sink;
  // The sink has no file; nothing here needs to reach one.
  BeginLineSink(&sink, nullptr, true);
  EXPECT_EQ(LineRead::Failed, FinishExactLine(&source, &line, &sink));
  EXPECT_TRUE(source.failed);
  EXPECT_EQ(LineRead::Failed, ReadExactLineHead(&source, &line));
  static_cast<void>(DesktopCloseFile(in));
}

// The first write to out.dat fails with NoSpace; the drain reports it, while length and checksum
// still cover every byte put.
TEST(LinePath, ASinkKeepsItsFirstFailedWriteAndSumsEverything) {
  TempDir dir;
  FaultyDesktop faulty;
  faulty.Add({DesktopOp::WriteFile, 1, DesktopStatus::NoSpace, false, "out.dat"});
  DesktopFile* out = nullptr;
  ASSERT_EQ(DesktopStatus::Ok, DesktopOpenFile((dir / "out.dat").c_str(), OpenWriteCreateAlways, &out));
  LineSink sink;
  BeginLineSink(&sink, out, true);
  // Ten bytes more than a block, so a full block goes out during the put and the drain has a rest
  // to write.
  std::string text = Repeat('s', LineBlockSize + 10);
  SinkPut(&sink, text.data(), static_cast<uint32_t>(text.size()));
  EXPECT_EQ(DesktopStatus::NoSpace, SinkDrain(&sink));
  EXPECT_EQ(text.size(), sink.length);
  EXPECT_EQ(ContentChecksum(ContentChecksumStart, text.data(), static_cast<uint32_t>(text.size())), sink.checksum);
  static_cast<void>(DesktopCloseFile(out));
}

// The checksum names content in files that outlive a session (the merge
// record, the download's progress), so its values must never change.  The
// expected values were computed apart from this code (64-bit FNV-1a; "a" and
// "foobar" are the published test vectors).
TEST(ContentChecksum, KnownValues) {
  // Every byte value from 0 to 255, in order.
  std::string allBytes;
  for (int value = 0; value < 256; ++value) allBytes += static_cast<char>(value);
  struct Case {
    std::string bytes;
    uint64_t checksum;
    const char* why;
  } cases[] = {
      {"", 0xcbf29ce484222325ull, "no bytes: the start value"},
      {"a", 0xaf63dc4c8601ec8cull, "published vector"},
      {"foobar", 0x85944171f73967e8ull, "published vector"},
      {"05/01/02\tR\t10.0\t0:45:00\tEasy\r\n", 0xba4a48c044c602f6ull, "an entry line with its CR LF"},
      {allBytes, 0x4242dc5249c33625ull, "every byte value once, in order"},
  };
  for (const Case& c : cases) {
    // Each case summed in one call from ContentChecksumStart.
    EXPECT_EQ(c.checksum, ContentChecksum(ContentChecksumStart, c.bytes.data(), static_cast<uint32_t>(c.bytes.size())))
        << c.why;
    // Summed in pieces, as a sink sums what is put, it is the same.
    LineSink sink;
    BeginLineSink(&sink, nullptr, true);
    // Pieces of 7 bytes with a shorter last one; "foobar" is a single piece of 6.
    for (size_t at = 0; at < c.bytes.size(); at += 7) {
      size_t part = c.bytes.size() - at < 7 ? c.bytes.size() - at : 7;
      SinkPut(&sink, c.bytes.data() + at, static_cast<uint32_t>(part));
    }
    EXPECT_EQ(c.checksum, sink.checksum) << c.why << " (in pieces)";
    // The sink's length counts every byte put.
    EXPECT_EQ(c.bytes.size(), sink.length) << c.why;
  }
}

}  // namespace
