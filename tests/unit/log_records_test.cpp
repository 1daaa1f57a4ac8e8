// Records of KRVLog: a line to a record and back.
#include <gtest/gtest.h>

#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "formats/log_records.h"

namespace {

// Large enough that no record built in these tests is cut when it is converted back to a line.
const uint32_t kRecordBufferSize = 2048;

// RecordTextFromLine over `line` in a fresh buffer of `room` bytes.
std::vector<uint8_t> RecordOf(const std::string& line, uint16_t word, uint32_t room,
                              uint32_t* size) {
  // Eight 0xCC guard bytes follow the room. The line is placed at offset 2, after the two bytes
  // the word will take, and is cut to room - 2 bytes when it is longer.
  std::vector<uint8_t> record(room + 8, 0xCC);  // guard bytes after the room
  memcpy(record.data() + 2, line.data(), std::min<size_t>(line.size(), room > 2 ? room - 2 : 0));
  *size = RecordTextFromLine(record.data(), room, static_cast<uint32_t>(line.size()), word);
  // RecordTextFromLine must write only inside the room it is given, even when the stated line
  // length exceeds it.
  for (uint32_t i = room; i < room + 8; ++i) EXPECT_EQ(0xCC, record[i]) << "written past the room";
  record.resize(room);
  return record;
}

// LineFromRecordText over `record` in a zero-filled buffer of `bufferSize`.
int LineOf(const std::vector<uint8_t>& record, uint32_t bufferSize, std::string* line,
           int breaks = LineBreaksKept) {
  // The buffer is zero-filled and guarded in the same way. The record is copied only up to
  // bufferSize bytes, while its full size is still passed as the stated size.
  std::vector<uint8_t> buffer(bufferSize + 8, 0);
  for (uint32_t i = bufferSize; i < bufferSize + 8; ++i) buffer[i] = 0xCC;
  if (!record.empty()) {
    memcpy(buffer.data(), record.data(), std::min<size_t>(record.size(), bufferSize));
  }
  // A sentinel value that the check below expects to be overwritten with zero when the conversion
  // fails.
  uint32_t length = 12345;
  int result = LineFromRecordText(buffer.data(), bufferSize, static_cast<uint32_t>(record.size()),
                                  breaks, &length);
  for (uint32_t i = bufferSize; i < bufferSize + 8; ++i) EXPECT_EQ(0xCC, buffer[i]);
  *line = result ? std::string(reinterpret_cast<char*>(buffer.data()) + 2, length) : "";
  if (result) {
    EXPECT_EQ(0, buffer[2 + length]) << "line not NUL-terminated";
  } else {
    EXPECT_EQ(0u, length);
  }
  return result;
}

TEST(RecordTextFromLine, BuildsDateWordTextAndNul) {
  struct Case {
    std::string line;
    std::string text;  // record bytes from offset 2
  } cases[] = {
      {"05/17/02\tR\t5.0", std::string("05/17/02\0R\0" "5.0\0", 15)},
      {"", std::string("\0", 1)},
      {"a\t\tb", std::string("a\0\0b\0", 5)},
      {"\t", std::string("\0\0", 2)},
      {"end\t", std::string("end\0\0", 5)},
  };
  for (const auto& c : cases) {
    uint32_t size = 0;
    // 0xB1C4 is 0xC4B1 after the host-to-handheld swap on a little-endian
    // desktop: the record starts 0xC4, 0xB1.
    std::vector<uint8_t> record = RecordOf(c.line, 0xB1C4, kRecordBufferSize, &size);
    // The size covers the two word bytes, the line with each TAB turned into NUL, and one final
    // NUL. That makes line length + 3, so 14 characters give 17 bytes.
    ASSERT_EQ(c.line.size() + 3, size) << c.line;
    EXPECT_EQ(0xC4, record[0]);
    EXPECT_EQ(0xB1, record[1]);
    EXPECT_EQ(c.text, std::string(reinterpret_cast<char*>(record.data()) + 2, size - 2)) << c.line;
  }
}

TEST(RecordTextFromLine, CutsTheLineToTheRoom) {
  uint32_t size = 0;
  std::vector<uint8_t> record = RecordOf("abcdefgh", 0, 7, &size);
  // With a room of 7, only 4 characters fit beside the word and the final NUL. A room of 2 cannot
  // hold even an empty record, which needs 3 bytes, so the size is 0.
  EXPECT_EQ(7u, size);
  EXPECT_EQ(std::string("abcd\0", 5), std::string(reinterpret_cast<char*>(record.data()) + 2, 5));
  RecordOf("abc", 0, 2, &size);
  EXPECT_EQ(0u, size) << "no room for a record at all";
}

TEST(LineFromRecordText, Table) {
  const int kept = LineBreaksKept, spaces = LineBreaksToSpaces;
  struct Case {
    std::string record;
    uint32_t bufferSize;
    int breaks;
    int result;
    std::string line;
    const char* why;
  } cases[] = {
      {std::string("\xC4\xB1" "05/17/02\0R\0" "5.0\0", 17), 2048, kept, 1, "05/17/02\tR\t5.0", "entry"},
      {std::string("\0\0\0", 3), 2048, kept, 1, "", "three bytes: an empty line"},
      {std::string("\0\0", 2), 2048, kept, 0, "", "two bytes: no line"},
      {std::string(), 2048, kept, 0, "", "no bytes"},
      {std::string("\0\0a\0\0\0", 6), 2048, kept, 1, "a\t\t", "empty fields at the end"},
      {std::string("\0\0abc", 5), 2048, kept, 1, "abc", "no final NUL: ends with the record"},
      {std::string("\0\0abcdefgh\0", 11), 8, kept, 1, "abc", "cut so CR LF and NUL fit"},
      {std::string("\0\0abc\0", 6), 4, kept, 0, "", "buffer too small for any line"},
      {std::string("\0\0\0\0", 4), 5, kept, 1, "", "room for only an empty line"},
      {std::string("\0\0a\rb\0c\n\0", 9), 2048, kept, 1, "a\rb\tc\n", "line breaks kept"},
      {std::string("\0\0a\rb\0c\n\0", 9), 2048, spaces, 1, "a b\tc ", "line breaks become spaces"},
      {std::string("\0\0\r\n", 4), 2048, spaces, 1, "  ", "a break as the record's last byte"},
      {std::string("\0\0ab\r\n\0", 7), 7, spaces, 1, "ab", "breaks past the cut stay out of the line"},
  };
  // Each NUL after the word becomes a TAB and the record's final NUL is dropped. A record under 3
  // bytes gives no line. The line gets at most bufferSize - 5 characters, so a buffer of 8 keeps
  // abc, one of 5 keeps only an empty line, and one of 4 fails.
  for (const auto& c : cases) {
    std::string line;
    EXPECT_EQ(c.result, LineOf(std::vector<uint8_t>(c.record.begin(), c.record.end()),
                               c.bufferSize, &line, c.breaks))
        << c.why;
    EXPECT_EQ(c.line, line) << c.why;
  }
}

TEST(LineFromRecordText, RecordLargerThanItsBufferStaysInside) {
  // A record whose stated size exceeds the buffer: only the buffer is read.
  std::vector<uint8_t> buffer(64, 'z');
  buffer[0] = buffer[1] = 0;
  uint32_t length = 0;
  // The stated size of 5000 is bounded by the buffer of 60. The line gets 60 - 5 = 55 characters
  // with its NUL at 57, and byte 60, past the buffer, stays z.
  ASSERT_EQ(1, LineFromRecordText(buffer.data(), 60, 5000, LineBreaksKept, &length));
  EXPECT_EQ(55u, length);
  EXPECT_EQ(0, buffer[57]);
  EXPECT_EQ('z', buffer[60]);
}

TEST(RecordConversions, LineSurvivesTheRoundTrip) {
  std::mt19937 random(17052002);
  for (int round = 0; round < 3000; ++round) {
    // Lengths run from 0 to 1021, so the record of length + 3 bytes always fits the room of 1024.
    // Rounds 0 to 2 try the edges 0, 1020 and 1021 first.
    uint32_t length = random() % 1022;
    if (round < 3) length = round == 0 ? 0 : 1019 + round;  // the edges first
    std::string line;
    for (uint32_t i = 0; i < length; ++i) {
      // Any character but NUL, CR and LF; TABs often.
      char c;
      do {
        c = (random() % 4 == 0) ? '\t' : static_cast<char>(random() % 256);
      } while (c == '\0' || c == '\r' || c == '\n');
      line += c;
    }
    uint32_t size = 0;
    // The word is random because only the line is compared after the round trip.
    std::vector<uint8_t> record = RecordOf(line, static_cast<uint16_t>(random()), 1024, &size);
    ASSERT_EQ(length + 3, size);
    // The record is cut to its own size so LineFromRecordText sees exactly the bytes
    // RecordTextFromLine produced.
    record.resize(size);
    std::string back;
    ASSERT_EQ(1, LineOf(record, kRecordBufferSize, &back));
    ASSERT_EQ(line, back) << "round " << round;
  }
}

}  // namespace
