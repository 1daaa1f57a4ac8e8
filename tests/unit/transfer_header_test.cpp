// The header reader: which lines a header takes, which are routes, and
// when its counts make it unusable.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "formats/log_app_info.h"
#include "formats/transfer_header.h"

namespace {

// What one reading of a header leaves behind: the reader's flags and line count, the lines it
// classed as routes, and how many lines it was handed.
struct Reading {
  bool present = false;
  bool usable = false;
  uint32_t lines = 0;
  uint32_t routeFirstLine = 0;
  std::vector<std::string> routes;
  uint32_t fed = 0;  // lines given to the reader before it was done
};

// Feeds `lines` to a reader until it is done, as a caller reading a file.
Reading Read(const std::vector<std::string>& lines, uint8_t* block) {
  Reading reading;
  HeaderReader reader;
  BeginHeaderReader(&reader, block);
  size_t i = 0;
  // The loop checks for done before each line, so nothing after the header is ever passed; in the
  // second test nine lines are fed and the tenth, an entry line, is never asked for.
  for (; i < lines.size() && !HeaderReaderDone(&reader); ++i) {
    ++reading.fed;
    int kind = TakeHeaderLine(&reader, lines[i].c_str(), static_cast<uint32_t>(lines[i].size()));
    if (kind == HeaderLineRoute) reading.routes.push_back(lines[i]);
    // A no-header answer ends the feed at once, though that line is still counted in fed.
    if (kind == HeaderLineNoHeader) break;
  }
  // The reader is told the lines ended only when the input ran out first, so a file that stops
  // early is still judged, as in the cases that end after the Sports List line or inside the
  // sports.
  if (!HeaderReaderDone(&reader)) EndHeaderLines(&reader);
  reading.present = reader.present;
  reading.usable = reader.usable;
  reading.lines = reader.lines;
  reading.routeFirstLine = reader.routeFirstLine;
  return reading;
}

TEST(HeaderReader, Table) {
  const std::string prefs = "Preferences: 1  1  1  1  1  1";
  struct Case {
    std::vector<std::string> lines;
    bool present;
    bool usable;
    uint32_t linesTaken;
    uint32_t routes;
    const char* why;
  };
  // Each case is a whole file's lines and the expected result: linesTaken is the reader's own
  // count of header lines and routes is how many lines it marked as routes; a file can be present
  // but unusable when a counted line turns out to start a section or to be an entry.
  const Case cases[] = {
      {{"11/01/26  R\tx"}, false, false, 0, 0, "an entry first: no header, the line is not taken"},
      {{}, false, false, 0, 0, "an empty file has no header"},
      {{"Sports List: 1", "Run\tRMmpm", prefs, "Routes: 1", "Loop", "Keywords: 1", "1\tMood\tGood",
        "11/01/26  R\tx"},
       true, true, 7, 1, "a whole header stops before the entries"},
      {{"Sports List: 0", prefs}, true, true, 2, 0, "a file may end after the Preferences line"},
      {{"Sports List: 0"}, true, true, 1, 0, "a file may end where the Preferences line would be"},
      {{"Sports List: 2", "Run\tRMmpm"}, true, false, 2, 0, "the file ends inside the sports"},
      {{"Sports List: 2", "Run\tRMmpm", prefs}, true, false, 3, 0, "a counted sport that starts a section"},
      {{"Sports List: 0", prefs, "Routes: 2", "Loop", "Keywords: 0"}, true, false, 5, 1,
       "a counted route that starts a section"},
      {{"Sports List: 0", prefs, "Routes: 0", "Keywords: 1", "11/01/26  R\tx"}, true, false, 5, 0,
       "a counted keyword that is an entry line"},
      {{"Sports List: 0", prefs, "Keywords: 0", "Keywords: 0", "11/01/26  R\tx"}, true, true, 4, 0,
       "a line in the place of the routes header is taken and dropped"},
      {{"Sports List: 0", prefs, "Routes: 0", "11/01/26  R\tx", "12/01/26  R\ty"}, true, true, 4, 0,
       "a line in the place of the keywords header is taken and dropped"},
      {{"Sports List: -3", prefs, "Routes: -1", "Keywords: 0"}, true, true, 4, 0, "a count below 0 counts none"},
  };
  for (const Case& c : cases) {
    // A null block means these cases check only how lines are classed and counted, not what a
    // block would hold.
    Reading r = Read(c.lines, nullptr);
    EXPECT_EQ(c.present, r.present) << c.why;
    EXPECT_EQ(c.usable, r.usable) << c.why;
    EXPECT_EQ(c.linesTaken, r.lines) << c.why;
    EXPECT_EQ(c.routes, r.routes.size()) << c.why;
  }
}

TEST(HeaderReader, FillsTheBlockAndNamesTheRouteLines) {
  // Filling with 0xA5 makes the final check meaningful: a zero in the last byte shows the reader
  // rebuilt the whole block.
  std::vector<uint8_t> block(LogAppInfoSize, 0xA5);
  Reading r = Read({"Sports List: 2", "Run\tRMmpm", "Bike\tBMmph", "Preferences: 1  1  1  2  1  1", "Routes: 2",
                    "Loop\t5.2", "Hills\t8", "Keywords: 1", "2\tMood\tGood", "11/01/26  R\tx"},
                   block.data());
  EXPECT_TRUE(r.usable);
  EXPECT_EQ(9u, r.fed) << "the entry line after the header is not asked for";
  // The zero-based index of the first route line: Sports List 0, Run 1, Bike 2, Preferences 3,
  // Routes 4, Loop 5.
  EXPECT_EQ(5u, r.routeFirstLine);
  EXPECT_EQ((std::vector<std::string>{"Loop\t5.2", "Hills\t8"}), r.routes);
  EXPECT_EQ(2, SportCount(block.data()));
  EXPECT_EQ('B', GetSportLetter(block.data(), 2));
  EXPECT_EQ(1, GetDayFirstDates(block.data()));
  EXPECT_TRUE(KeywordSlotUsed(block.data(), 0));
  // The keyword line's leading field, 2, is kept as the kind of keyword slot 0.
  EXPECT_EQ(2, GetKeywordKind(block.data(), 0));
  EXPECT_EQ(0, block[LogAppInfoSize - 1]) << "the block is built empty before the sections go in";
}

}  // namespace
