// Download entries: entry lines of the download file become new records.
#include "passes/download_entries.h"

#include <stdio.h>
#include <string.h>

#include "formats/entry_dates.h"
#include "formats/log_app_info.h"
#include "formats/log_records.h"
#include "formats/transfer_file.h"
#include "passes/session.h"
#include "platform/hotsync_log.h"

int ReadDownloadLine(DesktopFile* file, char* line, uint32_t* length) {
  int ended = ReadLine(file, line);
  *length = static_cast<uint32_t>(strlen(line));
  if (ended == 1) return 1;
  // Characters after the last line end still make a line: the file's last
  // line when the writer gave it no line end.
  return *length > 0 ? 1 : 0;
}

// Whether a line is an entry line: more than 10 characters, with the date's
// "/" at positions 2 and 5.
static bool IsEntryLine(const char* line, uint32_t length) {
  return length > 10 && line[2] == '/' && line[5] == '/';
}

// The slot among 1 to sportCount whose letter is `letter`, lowest first;
// 0 (no listed sport) when none has it.  Letters compare as unsigned bytes.
static int16_t SportCategory(const uint8_t* appInfo, int sportCount, uint8_t letter) {
  for (int slot = 1; slot <= sportCount; ++slot) {
    if (GetSportLetter(appInfo, slot) == letter) return static_cast<int16_t>(slot);
  }
  return NoSportCategory;
}

int LoadDownloadEntries(DesktopFile* file, uint8_t dbHandle, RecordDescriptor* descriptor,
                        uint8_t* recordBuffer, uint8_t* appInfo, uint8_t localeDayFirst,
                        DownloadEntriesResult* result) {
  result->written = 0;
  result->undated = 0;

  // The sports table is read from the handheld even right after the header
  // import wrote it; a failed read leaves no sports listed.
  AppInfoDescriptor info;
  memset(&info, 0, sizeof info);
  strncpy(info.dbName, LogDatabaseName, sizeof info.dbName - 1);
  info.bufferSize = LogAppInfoSize;
  info.buffer = appInfo;
  int sportCount = ReadAppInfoBlock(dbHandle, &info) == 0 ? SportCount(appInfo) : 0;

  char* line = reinterpret_cast<char*>(recordBuffer + 2);
  uint32_t length = 0;
  while (ReadDownloadLine(file, line, &length) == 1) {
    if (!IsEntryLine(line, length)) continue;

    uint16_t packedDate = PackEntryDate(line, localeDayFirst);
    bool undated = EntryDateBeyondPackedRange(line);
    if (undated) packedDate = UndatedPackedDate;
    uint32_t size = RecordTextFromLine(recordBuffer, RecordBufferSize, length,
                                       SyncHostToHHWord(packedDate));
    // The sport letter is line character 10, after TABs became NULs.
    uint8_t letter = recordBuffer[2 + 10];

    descriptor->recordId = 0;
    descriptor->category = SportCategory(appInfo, sportCount, letter);
    descriptor->recordSize = size;
    descriptor->bufferSize = static_cast<uint16_t>(size);
    int32_t written = WriteRecord(descriptor);
    if (written == 0) {
      ++result->written;
      if (undated) ++result->undated;
    } else {
      char message[64];
      snprintf(message, sizeof message, "Error %d writing record %d", static_cast<int>(written),
               static_cast<int>(result->written));
      AddHotSyncLogEntry(message, LogActivityText, 0);
    }
  }
  return 0;
}
