/*
 * Turns the training log's transfer-file text into what the handheld holds, and records back into
 * text, through the formats/ functions. TransferLines cuts a file into lines. ReadLogHeader builds
 * the application info block and route records from the header and passes the remaining lines on
 * as entries. EntryLineProblem and EntryRecord then read the sports list and date order from that
 * block, so the block must be built before either is called. LineOfRecord and DateTextOfWord go
 * the other way, from a record's bytes and packed date word back to text.
 */
#include "host/handheld_access/training_log_text.h"

#include <stdio.h>
#include <string.h>

#include "formats/host_api.h"
#include "host/handheld_access/handheld_charset.h"

namespace {

// Compares against ASCII '0'-'9' only, so a handheld byte above 0x7F in a signed char is never
// handed to a library call.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }


// Lists slots 1 to SportCount as "letter (name)" joined by ", ", e.g. "R (Run), B (Bike)". Both
// the letter and the name go through ReadableHandheldText, so a control or undefined byte shows as
// \xNN. An empty list becomes a hint to set the header instead.
std::string Letters(const uint8_t* block) {
  std::string letters;
  int sports = SportCount(block);
  for (int slot = 1; slot <= sports; ++slot) {
    char name[SportNameSize];
    GetSportName(block, slot, name);
    letters += (letters.empty() ? "" : ", ") +
               ReadableHandheldText(std::string(1, static_cast<char>(GetSportLetter(block, slot)))) + " (" +
               ReadableHandheldText(name) + ")";
  }
  return letters.empty() ? "none: set the sports with hotsync handheld set-header" : letters;
}

}  // namespace

// A CR ends a line and an LF is dropped wherever it stands, so "a\r\nb\r" and "a\rb\r" both give
// "a", "b". Empty lines between CRs are kept: "a\r\r" gives "a", "". A file with LFs only comes
// out as one line.
std::vector<std::string> TransferLines(const std::string& content) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : content) {
    if (c == '\r') {
      lines.push_back(line);
      line.clear();
    } else if (c != '\n') {
      line += c;
    }
  }
  // Text after the last CR is kept only when non-empty, so a final CR adds no empty line.
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::string ReadLogHeader(const std::vector<std::string>& lines, std::string* block,
                          std::vector<HandheldRecordView>* routes, std::vector<std::string>* entries) {
  // Sized and zero-filled before BuildEmptyLogAppInfo lays out an empty block, which the header
  // reader then writes into.
  block->assign(LogAppInfoSize, '\0');
  uint8_t* bytes = reinterpret_cast<uint8_t*>(&(*block)[0]);
  BuildEmptyLogAppInfo(bytes);
  HeaderReader reader;
  BeginHeaderReader(&reader, bytes);
  size_t i = 0;
  // When a line is refused as no header, the loop breaks without ++i, so that line becomes the
  // first entry. When the reader finishes on line i, ++i runs first, so entries start at i+1.
  for (; i < lines.size() && !HeaderReaderDone(&reader); ++i) {
    const std::string& line = lines[i];
    int kind = TakeHeaderLine(&reader, line.c_str(), static_cast<uint32_t>(line.size()));
    if (kind == HeaderLineNoHeader) break;
    if (kind != HeaderLineRoute) continue;
    HandheldRecordView route;
    route.category = RouteCategory;
    // A route carries the date word 0, which DateTextOfWord shows as no date.
    route.data = TrainingLogRecord(0, line);
    routes->push_back(route);
  }
  // Input that ends inside the header is closed here, so present and usable are settled before
  // they are tested.
  if (!HeaderReaderDone(&reader)) EndHeaderLines(&reader);
  if (!reader.present) return "has no sports section: it must start with a \"Sports List:\" line";
  if (!reader.usable) {
    return "has a header whose section counts run past their sections, which the conduit would refuse to "
           "load";
  }
  // Every line after the header is passed on unchecked, non-entry lines included; callers filter
  // them.
  for (; i < lines.size(); ++i) entries->push_back(lines[i]);
  return "";
}

// Checks run in order and the first fault is returned. The later checks read positions 0-7 and 10,
// so they rely on IsEntryLine having accepted the line first.
std::string EntryLineProblem(const uint8_t* block, const std::string& line) {
  // The line is the handheld's bytes: shown as UTF-8, controls escaped.
  const std::string quoted = "'" + ReadableHandheldText(line.substr(0, 40)) + (line.size() > 40 ? "...'" : "'");
  const std::string date = "the date '" + ReadableHandheldText(line.substr(0, 8)) + "'";
  if (!IsEntryLine(line)) {
    return quoted + " is not an entry line: write the date (mm/dd/yy or dd/mm/yy), two spaces, the sport "
                    "letter, then the fields separated by TABs";
  }
  // These are the digit positions of "mm/dd/yy"; the slashes at 2 and 5 are not tested here.
  for (size_t at : {0, 1, 3, 4, 6, 7}) {
    if (!IsDigit(line[at])) return date + " is not two digits, /, two digits, /, two digits";
  }
  // Only bit 0 of the stored date order picks day-first or month-first here.
  bool dayFirst = (GetDayFirstDates(block) & 1) != 0;
  const char* order = dayFirst ? "dd/mm/yy" : "mm/dd/yy";
  if (!EntryDateNamesADay(line.c_str(), dayFirst ? 1 : 0)) {
    return date + " names no day (this handheld writes dates " + order + ")";
  }
  // A date can name a real day and still fall past the range a packed word holds.
  if (EntryDateBeyondPackedRange(line.c_str())) {
    return date + " is after 2031, which the handheld cannot store";
  }
  // Any byte below 0x20 except TAB is refused, reported 1-based: a CR at index 14 gives "0x0D at
  // 15". Bytes 0x7F and above pass this check.
  for (size_t i = 0; i < line.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    if (c < 32 && c != '\t') {
      char code[8];
      snprintf(code, sizeof code, "%02X", c);
      return quoted + " holds the control character 0x" + code + " at " + std::to_string(i + 1) +
             ": only TAB may separate fields";
    }
  }
  // Eight date characters and two spaces put the sport letter at index 10.
  uint8_t letter = static_cast<uint8_t>(line[10]);
  if (SportCategoryOf(block, letter) == NoSportCategory) {
    // TAB and space are named in words because quoted they would look empty.
    std::string shown = letter == '\t'  ? "TAB"
                        : letter == ' ' ? "a space"
                                        : "'" + ReadableHandheldText(line.substr(10, 1)) + "'";
    return "the sport letter (character 11) is " + shown + ", which is not in the sports list; the letters are " +
           Letters(block);
  }
  // Length is checked last, so a long line with a bad letter reports the letter.
  if (line.size() > MaxLineLength) {
    return "the entry has " + std::to_string(line.size()) + " characters; a record holds at most " +
           std::to_string(MaxLineLength);
  }
  return "";
}

// LineFromRecordText gets a writable copy. The capacity passed is the buffer size, three zero
// bytes past the record, and the used length is the record size. The line is read from
// RecordTextOffset for the length it reports. Any result other than 1 gives "".
std::string LineOfRecord(const std::string& data) {
  if (data.size() < 3) return "";
  std::vector<uint8_t> buffer(data.size() + 3, 0);
  memcpy(buffer.data(), data.data(), data.size());
  uint32_t length = 0;
  if (LineFromRecordText(buffer.data(), static_cast<uint32_t>(buffer.size()), static_cast<uint32_t>(data.size()),
                         LineBreaksKept, &length) != 1) {
    return "";
  }
  return std::string(reinterpret_cast<const char*>(buffer.data()) + RecordTextOffset, length);
}

HandheldRecordView EntryRecord(const uint8_t* block, const std::string& line, uint8_t attributes) {
  HandheldRecordView record;
  record.attributes = attributes;
  // The category and date are read as a sound line has them. The whole stored date-order value
  // goes to PackEntryDate, not only bit 0.
  record.category = SportCategoryOf(block, static_cast<uint8_t>(line[10]));
  record.data = TrainingLogRecord(PackEntryDate(line.c_str(), GetDayFirstDates(block)), line);
  return record;
}

// The top seven bits are years after 1904, the next four the month and the low five the day. For
// example, 62817 = (122<<9)+(11<<5)+1 has year 2026, month 11 and day 1, so order 0 gives
// "11/01/26". Any order other than 1 or 2 is month-first.
std::string DateTextOfWord(uint16_t word, int order) {
  if (word == 0 || word == 0xFFFF) return "";
  int year = (1904 + (word >> 9)) % 100;
  int month = (word >> 5) & 0x0F;
  int day = word & 0x1F;
  char text[16];
  if (order == 1) {
    snprintf(text, sizeof text, "%02d/%02d/%02d", day, month, year);
  } else if (order == 2) {
    snprintf(text, sizeof text, "%02d/%02d/%02d", year, month, day);
  } else {
    snprintf(text, sizeof text, "%02d/%02d/%02d", month, day, year);
  }
  return text;
}
