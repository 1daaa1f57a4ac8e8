// The header of a download file: one walk through its sections, which
// either only looks (ScanDownloadHeader) or also imports (ImportDownloadHeader).
//
//   first line    "Sports List: N", else no header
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

namespace {

// What an import does with the lines; null for a look only.
struct HeaderImport {
  uint8_t dbHandle;
  RecordDescriptor* descriptor;
  uint8_t* recordBuffer;
  uint8_t* appInfo;
  uint32_t routesToSkip;
  bool writeRoutes;
  DownloadHeaderResult* result;
};

// A line that starts a section of the header.
bool IsSectionLine(const char* line) {
  return IsSportsHeader(line) || IsRoutesHeader(line) || IsKeywordsHeader(line) ||
         strncmp(line, "Preferences:", 12) == 0;
}

// The walk's reading of one line: 1 a line, 0 the end, -1 a read failure
// (remembered in *failed).  Counts the line in shape->lines.
int NextLine(DesktopFile* file, char* line, uint32_t* length, uint32_t* dropped,
             DownloadHeaderShape* shape, bool* failed) {
  int got = ReadDownloadLine(file, line, length, dropped);
  if (got < 0) *failed = true;
  if (got == 1) ++shape->lines;
  return got;
}

// A section count below 0 counts no line.
uint32_t SectionCount(const char* line, const char* prefix) {
  int32_t count = ScanHeaderCount(line, prefix);
  return count > 0 ? static_cast<uint32_t>(count) : 0;
}

// Writes one route line (at recordBuffer + 2, `length` characters) as a
// route record.  Returns WriteRecord's result.
int32_t WriteRoute(HeaderImport* import, uint32_t length) {
  uint32_t size = RecordTextFromLine(import->recordBuffer, RecordBufferSize, length, 0);
  RecordDescriptor* descriptor = import->descriptor;
  descriptor->recordId = 0;
  descriptor->category = RouteCategory;
  descriptor->recordSize = size;
  descriptor->bufferSize = static_cast<uint16_t>(size);
  return WriteRecord(descriptor);
}

// The walk.  With `import` null only *shape is filled.  Returns 0, -1 when
// the file could not be read, 1 when a route write failed.
int WalkHeader(DesktopFile* file, char* line, HeaderImport* import, DownloadHeaderShape* shape) {
  memset(shape, 0, sizeof *shape);
  bool failed = false;
  uint32_t length = 0;
  uint32_t dropped = 0;

  int got = NextLine(file, line, &length, &dropped, shape, &failed);
  if (got != 1 || !IsSportsHeader(line)) {
    if (failed) return -1;
    // No header: usable when an entry line is there to load.
    shape->lines = 0;
    while (got == 1 && !IsEntryLine(line, length)) got = ReadDownloadLine(file, line, &length, &dropped);
    if (got < 0) return -1;
    shape->usable = got == 1;
    return 0;
  }
  shape->present = true;
  shape->usable = true;
  uint8_t* appInfo = import != nullptr ? import->appInfo : nullptr;

  // Sports: slot 0 is the slot of entries without a sport.
  uint32_t sportCount = SectionCount(line, "Sports List: ");
  if (appInfo != nullptr) BuildEmptyLogAppInfo(appInfo);
  for (uint32_t i = 0; i < sportCount; ++i) {
    if (NextLine(file, line, &length, &dropped, shape, &failed) != 1 || IsSectionLine(line)) {
      shape->usable = false;
      return failed ? -1 : 0;
    }
    if (appInfo != nullptr) ApplySportLine(appInfo, static_cast<int>(i) + 1, line);
  }

  // Preferences: the line in its place is taken as it is.
  got = NextLine(file, line, &length, &dropped, shape, &failed);
  if (got < 0) return -1;
  if (got == 0) line[0] = '\0';
  if (appInfo != nullptr) SetDayFirstDates(appInfo, DayFirstFromPreferencesLine(line));

  // Routes, written in file order before any entry.  A line in the place of
  // the routes header that is not one is dropped.
  got = got == 1 ? NextLine(file, line, &length, &dropped, shape, &failed) : 0;
  if (got < 0) return -1;
  if (got == 1 && IsRoutesHeader(line)) {
    uint32_t routeCount = SectionCount(line, "Routes: ");
    shape->routeFirstLine = shape->lines;
    for (uint32_t i = 0; i < routeCount; ++i) {
      if (NextLine(file, line, &length, &dropped, shape, &failed) != 1 || IsSectionLine(line)) {
        shape->usable = false;
        return failed ? -1 : 0;
      }
      ++shape->routeCount;
      if (import == nullptr || !import->writeRoutes || i < import->routesToSkip) continue;
      int32_t written = WriteRoute(import, length);
      if (written != 0) {
        import->result->routeError = written;
        return 1;
      }
      ++import->result->routesWritten;
      import->result->lastRouteId = import->descriptor->recordId;
      if (dropped > 0) ++import->result->shortened;
    }
  }

  // Keywords.  A line in the place of the keywords header that is not one
  // is dropped likewise.
  got = got == 1 ? NextLine(file, line, &length, &dropped, shape, &failed) : 0;
  if (got < 0) return -1;
  if (got == 1 && IsKeywordsHeader(line)) {
    uint32_t keywordCount = SectionCount(line, "Keywords: ");
    for (uint32_t k = 0; k < keywordCount; ++k) {
      if (NextLine(file, line, &length, &dropped, shape, &failed) != 1 || IsSectionLine(line) ||
          IsEntryLine(line, length)) {
        shape->usable = false;
        return failed ? -1 : 0;
      }
      if (appInfo != nullptr) ApplyKeywordLine(appInfo, static_cast<int>(k), line);
    }
  }
  return 0;
}

}  // namespace

int ScanDownloadHeader(DesktopFile* file, char* line, DownloadHeaderShape* shape) {
  return WalkHeader(file, line, nullptr, shape) < 0 ? -1 : 0;
}

int ImportDownloadHeader(DesktopFile* file, uint8_t dbHandle, RecordDescriptor* descriptor,
                         uint8_t* recordBuffer, uint8_t* appInfo, uint32_t routesToSkip,
                         bool writeRoutes, DownloadHeaderResult* result) {
  memset(result, 0, sizeof *result);
  memset(appInfo, 0, LogAppInfoSize);
  HeaderImport import = {dbHandle, descriptor, recordBuffer, appInfo, routesToSkip, writeRoutes, result};
  DownloadHeaderShape shape;
  int walked = WalkHeader(file, reinterpret_cast<char*>(recordBuffer + 2), &import, &shape);
  if (walked < 0) result->readFailed = true;
  // A header that changed since it was looked over is not imported.
  if (walked != 0 || !shape.present || !shape.usable) return 1;

  AppInfoDescriptor info;
  memset(&info, 0, sizeof info);
  strncpy(info.dbName, LogDatabaseName, sizeof info.dbName - 1);
  info.bufferSize = LogAppInfoSize;
  info.dataSize = LogAppInfoSize;
  info.buffer = appInfo;
  info.reserved = 0;
  result->blockError = WriteAppInfoBlock(dbHandle, &info);
  if (result->blockError != 0) return 1;
  AddHotSyncLogEntry("Korvalo - Updated sports & keywords on handheld", LogActivityText, 0);
  return 0;
}
