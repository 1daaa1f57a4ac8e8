// Download entries: entry lines of the download file become new records.
//
//   ReadDownloadLine       one line, cut to a record, the last one unended
//   NextSequenceLine       the route and entry lines a load writes, in order
//   CountItemsOnHandheld   how much of a sequence the handheld already holds
//   LoadDownloadEntries    the writes, stopping at the first failure
#include "passes/download_entries.h"

#include <stdio.h>
#include <string.h>

#include "formats/entry_dates.h"
#include "formats/log_app_info.h"
#include "formats/log_descriptors.h"
#include "formats/log_records.h"
#include "formats/transfer_file.h"
#include "passes/session.h"
#include "platform/hotsync_log.h"

int ReadDownloadLine(DesktopFile* file, char* line, uint32_t* length, uint32_t* dropped) {
  LineRead read = ReadLineBounded(file, line, DownloadLineCapacity, length, dropped);
  if (read == LineRead::Line) return 1;
  if (read == LineRead::Failed) {
    // The characters before a failed read are no line: they may be the
    // first part of one.
    line[0] = '\0';
    *length = 0;
    *dropped = 0;
    return -1;
  }
  // Characters after the last line end still make a line: the file's last
  // line when the writer gave it no line end.
  return *length > 0 ? 1 : 0;
}

// Where a walk through a load sequence stands: the index of the next line
// read from the file's position.
typedef struct SequenceCursor {
  uint32_t lineIndex;
} SequenceCursor;

// Keeps the start of `line` (of `length` characters) in `quoted`
// (QuotedLineSize bytes), every control character written as \xNN so that
// the message stays one line and nothing reaches a terminal as a command.
static void QuoteLine(const char* line, uint32_t length, char* quoted) {
  static const char kHex[] = "0123456789ABCDEF";
  const uint32_t room = QuotedLineSize - 4;  // the last escape and "..." with the NUL
  uint32_t out = 0;
  uint32_t i = 0;
  for (; i < length && out + 4 <= room; ++i) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    if (c < 0x20 || c == 0x7F) {
      quoted[out++] = '\\';
      quoted[out++] = 'x';
      quoted[out++] = kHex[c >> 4];
      quoted[out++] = kHex[c & 0xF];
    } else {
      quoted[out++] = static_cast<char>(c);
    }
  }
  if (i < length) {
    memcpy(quoted + out, "...", 3);
    out += 3;
  }
  quoted[out] = '\0';
}

// Counts an entry line whose date names no day, keeping the first.
static void NoteUndatable(UndatableLines* undatable, const char* line, uint32_t length) {
  if (undatable->count++ == 0) QuoteLine(line, length, undatable->first);
}

// What NextSequenceLine counts on the way (either may be null): the entry
// lines met, and those whose date names no day.
typedef struct SequenceTally {
  uint32_t* entryLines;
  UndatableLines* undatable;
} SequenceTally;

// Reads lines until the next one of the sequence and delivers it as
// ReadDownloadLine does; *isRoute tells a route line from an entry line.
// An entry line whose date names no day is passed over (and counted in
// `tally`, when given).  Returns 1, 0 at the end of the file, -1 when a read
// failed.
static int NextSequenceLine(DesktopFile* file, const LoadSequence* sequence, SequenceCursor* cursor,
                            char* line, uint32_t* length, uint32_t* dropped, bool* isRoute,
                            const SequenceTally* tally) {
  for (;;) {
    int read = ReadDownloadLine(file, line, length, dropped);
    if (read != 1) return read;
    uint32_t index = cursor->lineIndex++;
    if (index >= sequence->routeFirstLine && index - sequence->routeFirstLine < sequence->routeCount) {
      *isRoute = true;
      return 1;
    }
    if (index < sequence->entryFirstLine || !IsEntryLine(line, *length)) continue;
    if (tally != nullptr && tally->entryLines != nullptr) ++*tally->entryLines;
    if (!EntryDateNamesADay(line, sequence->dayFirst)) {
      if (tally != nullptr && tally->undatable != nullptr) NoteUndatable(tally->undatable, line, *length);
      continue;
    }
    *isRoute = false;
    return 1;
  }
}

// Whether the record in `record` (of `recordSize` bytes) holds the text of
// the image in `image` (of `imageSize` bytes); the date word is not compared.
static bool SameRecordText(const uint8_t* record, uint32_t recordSize, const uint8_t* image,
                           uint32_t imageSize) {
  return recordSize == imageSize &&
         memcmp(record + RecordTextOffset, image + RecordTextOffset, imageSize - RecordTextOffset) == 0;
}

int32_t CountItemsOnHandheld(DesktopFile* file, const LoadSequence* sequence, uint32_t skipItems,
                             uint8_t dbHandle, uint8_t* recordBuffer, uint32_t firstIndex,
                             uint32_t recordCount, bool anywhere, uint32_t* matched) {
  *matched = 0;
  uint8_t record[RecordBufferSize];
  RecordDescriptor read;
  SetUpRecordDescriptor(&read, dbHandle, record);

  char* line = reinterpret_cast<char*>(recordBuffer + RecordTextOffset);
  SequenceCursor cursor = {0};
  uint32_t items = 0;
  uint32_t index = firstIndex;
  while (index < recordCount) {
    uint32_t length = 0;
    uint32_t dropped = 0;
    bool isRoute = false;
    int got = NextSequenceLine(file, sequence, &cursor, line, &length, &dropped, &isRoute, nullptr);
    if (got < 0) return -1;
    if (got == 0) break;
    if (items++ < skipItems) continue;
    uint32_t imageSize = RecordTextFromLine(recordBuffer, RecordBufferSize, length, 0);
    bool found = false;
    while (!found && index < recordCount) {
      read.recordIndex = static_cast<uint16_t>(index++);
      read.bufferSize = RecordBufferSize;
      int32_t status = ReadRecordByIndex(&read);
      if (status != 0) return status;
      uint32_t size = read.recordSize < RecordBufferSize ? read.recordSize : RecordBufferSize;
      found = SameRecordText(record, size, recordBuffer, imageSize);
      if (!found && !anywhere) return 0;
    }
    if (!found) break;
    ++*matched;
  }
  return 0;
}

// Counts the entry lines left in the file after a stop, those whose date
// names no day apart; false when the file cannot be read to its end.
static bool CountWaiting(DesktopFile* file, const LoadSequence* sequence, SequenceCursor* cursor, char* line,
                         const SequenceTally* tally, uint32_t* waiting) {
  for (;;) {
    uint32_t length = 0;
    uint32_t dropped = 0;
    bool isRoute = false;
    int got = NextSequenceLine(file, sequence, cursor, line, &length, &dropped, &isRoute, tally);
    if (got == 0) return true;
    if (got < 0) return false;
    if (!isRoute) ++*waiting;
  }
}

int LoadDownloadEntries(DesktopFile* file, uint8_t dbHandle, RecordDescriptor* descriptor,
                        uint8_t* recordBuffer, uint8_t* appInfo, uint8_t localeDayFirst,
                        uint32_t skipLines, uint32_t skipEntries, uint32_t recordCount,
                        DownloadEntriesResult* result) {
  memset(result, 0, sizeof *result);

  // The sports table is read from the handheld even right after the header
  // import wrote it.  A database without a block (the Sync Manager answers
  // "not found") lists no sports; any other failed read would make every
  // entry lose its sport, so it writes nothing.
  AppInfoDescriptor info;
  SetUpLogAppInfoDescriptor(&info, appInfo, LogAppInfoSize);
  int32_t readBlock = ReadAppInfoBlock(dbHandle, &info);
  if (readBlock != 0 && readBlock != SyncErrorNotFound) {
    result->stop = DownloadStopAppInfo;
    return 0;
  }
  if (readBlock != 0) memset(appInfo, 0, LogAppInfoSize);
  SportCategories sports;
  MapSportCategories(appInfo, &sports);

  LoadSequence sequence = {0, 0, skipLines, localeDayFirst};
  SequenceCursor cursor = {0};
  SequenceTally tally = {&result->entryLines, &result->undatable};
  char* line = reinterpret_cast<char*>(recordBuffer + RecordTextOffset);
  uint32_t entries = 0;
  for (;;) {
    uint32_t length = 0;
    uint32_t dropped = 0;
    bool isRoute = false;
    int got = NextSequenceLine(file, &sequence, &cursor, line, &length, &dropped, &isRoute, &tally);
    if (got < 0) {
      result->stop = DownloadStopRead;
      return 0;
    }
    if (got == 0) return 0;
    if (entries++ < skipEntries) continue;

    uint16_t packedDate = PackEntryDate(line, localeDayFirst);
    bool undated = EntryDateBeyondPackedRange(line);
    if (undated) packedDate = UndatedPackedDate;
    uint32_t size = RecordTextFromLine(recordBuffer, RecordBufferSize, length,
                                       SyncHostToHHWord(packedDate));
    // The sport letter is line character 10, after TABs became NULs.
    uint8_t letter = recordBuffer[RecordTextOffset + 10];

    descriptor->recordId = 0;
    descriptor->category = static_cast<int16_t>(sports.ofLetter[letter]);
    descriptor->recordSize = size;
    descriptor->bufferSize = static_cast<uint16_t>(size);
    int32_t written = WriteRecord(descriptor);
    if (written == 0) {
      ++result->written;
      if (undated) ++result->undated;
      if (dropped > 0) ++result->shortened;
      continue;
    }

    // The entries from this one on wait for the next session, in order.
    result->writeError = written;
    result->waiting = 1;
    if (recordCount + result->written >= HandheldMaxRecords) {
      result->stop = DownloadStopFull;
    } else {
      result->stop = DownloadStopWrite;
      char message[64];
      snprintf(message, sizeof message, "Error %d writing record %lu", static_cast<int>(written),
               static_cast<unsigned long>(result->written));
      AddHotSyncLogEntry(message, LogActivityText, 0);
    }
    result->waitingCounted = CountWaiting(file, &sequence, &cursor, line, &tally, &result->waiting);
    return 0;
  }
}
