// The header import of a full download or a restore.
//
//   first line    "Sports List: N", else rewind and leave
//   sports        N lines into slots 1..N (slot 0 is "None")
//   Preferences   the next line, whatever it holds: dayFirstDates
//   routes        "Routes: N" then N lines, each written as a route record
//   keywords      "Keywords: N" then N lines into slots 0..N-1
//   block         written to the handheld, and the outcome logged
#include "passes/download_header.h"

#include <string.h>

#include "formats/log_app_info.h"
#include "formats/log_records.h"
#include "formats/transfer_file.h"
#include "passes/download_entries.h"
#include "passes/session.h"
#include "platform/hotsync_log.h"

int ImportDownloadHeader(DesktopFile* file, uint8_t dbHandle, RecordDescriptor* descriptor,
                         uint8_t* recordBuffer, uint8_t* appInfo) {
  memset(appInfo, 0, LogAppInfoSize);
  char* line = reinterpret_cast<char*>(recordBuffer + 2);
  uint32_t length = 0;

  if (ReadDownloadLine(file, line, &length) == 0 || !IsSportsHeader(line)) {
    // No header: the entries begin with the first line.
    DesktopRewindFile(file);
    return DownloadHeaderAbsent;
  }

  // Sports: slot 0 is the slot of entries without a sport.
  int32_t sportCount = ScanHeaderCount(line, "Sports List: ");
  BuildEmptyLogAppInfo(appInfo);
  // A section line that is not delivered lets its index pass without effect;
  // once the file has ended no later line can come, so each section loop
  // stops there rather than spin through a huge count.
  for (int32_t i = 0; i < sportCount; ++i) {
    if (ReadDownloadLine(file, line, &length) == 0) break;
    ApplySportLine(appInfo, static_cast<int>(i) + 1, line);
  }

  // Preferences: the line in its place is taken as it is.
  ReadDownloadLine(file, line, &length);
  SetDayFirstDates(appInfo, DayFirstFromPreferencesLine(line));

  // Routes, written in file order before any entry.  A line in the place of
  // the routes header that is not one is dropped.
  if (ReadDownloadLine(file, line, &length) == 1 && IsRoutesHeader(line)) {
    int32_t routeCount = ScanHeaderCount(line, "Routes: ");
    for (int32_t i = 0; i < routeCount; ++i) {
      if (ReadDownloadLine(file, line, &length) == 0) break;
      uint32_t size = RecordTextFromLine(recordBuffer, RecordBufferSize, length, 0);
      descriptor->recordId = 0;
      descriptor->category = RouteCategory;
      descriptor->recordSize = size;
      descriptor->bufferSize = static_cast<uint16_t>(size);
      WriteRecord(descriptor);
    }
  }

  // Keywords.  A line in the place of the keywords header that is not one
  // is dropped likewise.
  if (ReadDownloadLine(file, line, &length) == 1 && IsKeywordsHeader(line)) {
    int32_t keywordCount = ScanHeaderCount(line, "Keywords: ");
    for (int32_t k = 0; k < keywordCount; ++k) {
      if (ReadDownloadLine(file, line, &length) == 0) break;
      ApplyKeywordLine(appInfo, static_cast<int>(k), line);
    }
  }

  AppInfoDescriptor info;
  memset(&info, 0, sizeof info);
  strncpy(info.dbName, LogDatabaseName, sizeof info.dbName - 1);
  info.bufferSize = LogAppInfoSize;
  info.dataSize = LogAppInfoSize;
  info.buffer = appInfo;
  info.reserved = 0;
  if (WriteAppInfoBlock(dbHandle, &info) == 0) {
    AddHotSyncLogEntry("Korvalo - Updated sports & keywords on handheld", LogActivityText, 0);
  } else {
    AddHotSyncLogEntry("Korvalo - Problem updating sports & keywords on handheld", LogActivityText, 0);
  }
  return DownloadHeaderImported;
}
