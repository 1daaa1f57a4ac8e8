// Download entries: turns the entry lines of an open download file into new
// entry records of KRVLog, each with its packed date and the category of its
// sport letter, and counts the records written.
//
// Entry lines are those IsEntryLine (formats/transfer_file.h) takes; every
// other line is passed over without a word.  An entry line whose date names
// no day of the calendar (EntryDateNamesADay, formats/entry_dates.h) is not
// loaded either, but counted, and the first of them kept for the message:
// packed, its fields would be cut to bits and stored as another day.  Such
// lines are no part of a load sequence, so the comparisons with the
// handheld pass over them as the writes do.  The last line of a file is
// read even when no line end follows it, so that an entry typed last by hand
// is not lost when the file is then kept as "Download.bak".  A line longer than a record can hold is cut to fit and
// counted, never split into two lines.
//
// What is promised about the handheld: the records written follow the order
// of the lines, and the loading stops at the first record that cannot be
// written or line that cannot be read, so that the entries on the handheld
// are always the first ones of the file's sequence and the rest wait for the
// next session.  A later session finds where to go on by comparing the
// handheld's records with the file's lines (CountItemsOnHandheld).
#ifndef KRV_PASSES_DOWNLOAD_ENTRIES_H
#define KRV_PASSES_DOWNLOAD_ENTRIES_H

#include <stdint.h>

#include "platform/desktop_services.h"
#include "platform/sync_manager.h"

// The packed date stored for an entry dated after 2031, which the packed
// year cannot hold: no handheld date.  It sorts after every real date and is
// never 0, the date of a route.
constexpr uint32_t UndatedPackedDate = 0xFFFFu;

// The longest line the download keeps: a record holds its two date bytes,
// the line and a NUL in the 2,048-byte record buffer.
constexpr uint32_t DownloadLineCapacity = 2045u;

// The most records a handheld database holds.
constexpr uint32_t HandheldMaxRecords = 65535u;

// Why LoadDownloadEntries stopped before the end of the file.
enum DownloadStop {
  DownloadStopNone = 0,      // every entry line was loaded
  DownloadStopAppInfo = 1,   // the handheld's sports could not be read; nothing written
  DownloadStopWrite = 2,     // a record write failed (writeError)
  DownloadStopFull = 3,      // the database holds HandheldMaxRecords records
  DownloadStopRead = 4       // the file could not be read to its end
};

// What LoadDownloadEntries did.
// Room for the first entry line whose date names no day, as the message
// quotes it: its start, control characters escaped, NUL-terminated.
constexpr uint32_t QuotedLineSize = 96u;

// The entry lines passed over because their date names no day.
typedef struct UndatableLines {
  uint32_t count;
  char first[QuotedLineSize];  // the first of them, quoted ("" when none)
} UndatableLines;

typedef struct DownloadEntriesResult {
  uint32_t written;    // entry records written (the true number, never wrapped)
  uint32_t entryLines; // entry lines met from line skipLines on, loaded or
                       // not, their date a day or not
  UndatableLines undatable;  // entry lines whose date names no day
  uint32_t undated;    // among them, entries dated after 2031 stored undated
  uint32_t shortened;  // among them, lines cut to fit a record
  uint32_t waiting;    // after a failed write: the entry lines not loaded,
                       // the failed one and all after it
  bool waitingCounted; // whether `waiting` is known (the rest of the file
                       // could be read)
  int stop;            // a DownloadStop
  int32_t writeError;  // WriteRecord's result for DownloadStopWrite and Full
} DownloadEntriesResult;

// Which lines of a file, counted from the position it is read from, make
// the sequence of records a load writes: the route lines
// [routeFirstLine, routeFirstLine + routeCount), then the entry lines from
// line entryFirstLine on.
// `dayFirst` is the date order in which the entry lines' dates are read.
typedef struct LoadSequence {
  uint32_t routeFirstLine;
  uint32_t routeCount;
  uint32_t entryFirstLine;
  uint8_t dayFirst;
} LoadSequence;

// Reads the next line of a download file into `line` (room for
// DownloadLineCapacity + 1), keeping at most DownloadLineCapacity
// characters; *length receives the characters kept and *dropped those read
// past.  Returns 1 when a line was delivered: one that ended (CR or NUL),
// or the file's last characters when no line end follows them.  Returns 0
// at the end of the file, -1 when a read failed (no line is delivered then,
// not even the characters read before the failure).
int ReadDownloadLine(DesktopFile* file, char* line, uint32_t* length, uint32_t* dropped);

// Reads `file` from its position and compares the records of the sequence
// with the handheld's records of indexes firstIndex to recordCount - 1 by
// their text (the date word is left out, so a change of the desktop's date
// order does not matter).  With `anywhere` false the sequence's items from
// item skipItems on must follow one another from firstIndex on, and the
// count stops at the first difference; with `anywhere` true every record is
// looked at in turn and the next item is taken when one matches it (the
// items found form a leading part of the sequence, possibly among other
// records).  *matched receives how many items are on the handheld.
// `recordBuffer` (RecordBufferSize bytes) holds the line's image.  Returns 0,
// -1 when the file could not be read, or the failed ReadRecordByIndex's
// nonzero result.
int32_t CountItemsOnHandheld(DesktopFile* file, const LoadSequence* sequence, uint32_t skipItems,
                             uint8_t dbHandle, uint8_t* recordBuffer, uint32_t firstIndex,
                             uint32_t recordCount, bool anywhere, uint32_t* matched);

// Reads the lines of `file` from its position to its end and writes each
// entry line from line `skipLines` on, after the first `skipEntries` of
// them, as a new record through `descriptor` (dbHandle, attributes,
// reserved and buffer already set; buffer is `recordBuffer`, of
// RecordBufferSize bytes, where each record is built in place).  The sports
// table comes from the handheld's application info block, read into
// `appInfo` (LogAppInfoSize bytes) first; a database without a block lists
// no sports (`appInfo` is then zero-filled), and when the read fails
// otherwise nothing is written.  Dates are packed in the order
// `localeDayFirst` gives.
// `recordCount` is the number of records the database holds before the
// first write.  The loading stops at the first failed write (logged as
// "Error %d writing record %d", except when the database is full) or read.
// Fills *result; returns 0.
int LoadDownloadEntries(DesktopFile* file, uint8_t dbHandle, RecordDescriptor* descriptor,
                        uint8_t* recordBuffer, uint8_t* appInfo, uint8_t localeDayFirst,
                        uint32_t skipLines, uint32_t skipEntries, uint32_t recordCount,
                        DownloadEntriesResult* result);

#endif
