// The header of a download file: one walk through its lines with the
// header reader of formats/transfer_header.h, which either only looks
// (ScanDownloadHeader) or also imports (ImportDownloadHeader): the route
// lines become route records as they come, then the block is written to
// the handheld and the outcome logged.
#include "passes/download_header.h"

#include "passes/hotsync_lines.h"

#include <string.h>

#include "formats/log_app_info.h"
#include "formats/log_descriptors.h"
#include "formats/log_records.h"
#include "formats/transfer_file.h"
#include "formats/transfer_header.h"
#include "passes/download_entries.h"
#include "passes/session.h"
#include "platform/hotsync_log.h"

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

// Writes one route line (at recordBuffer + RecordTextOffset, `length` characters) as a
// route record.  Returns WriteRecord's result.
static int32_t WriteRoute(HeaderImport* import, uint32_t length) {
  uint32_t size = RecordTextFromLine(import->recordBuffer, RecordBufferSize, length, 0);
  RecordDescriptor* descriptor = import->descriptor;
  descriptor->recordId = 0;
  descriptor->category = RouteCategory;
  descriptor->recordSize = size;
  descriptor->bufferSize = static_cast<uint16_t>(size);
  return WriteRecord(descriptor);
}

// The walk: the file's lines through the header reader.  With `import`
// null only *shape is filled.  Returns 0, -1 when the file could not be
// read, 1 when a route write failed.
static int WalkHeader(DesktopFile* file, char* line, HeaderImport* import, DownloadHeaderShape* shape) {
  memset(shape, 0, sizeof *shape);
  HeaderReader reader;
  BeginHeaderReader(&reader, import != nullptr ? import->appInfo : nullptr);
  uint32_t length = 0;
  uint32_t dropped = 0;
  int got = 0;
  int kind = HeaderLineTaken;
  while (!HeaderReaderDone(&reader)) {
    got = ReadDownloadLine(file, line, &length, &dropped);
    if (got < 0) return -1;
    if (got == 0) {
      EndHeaderLines(&reader);
      break;
    }
    kind = TakeHeaderLine(&reader, line, length);
    if (kind != HeaderLineRoute || import == nullptr || !import->writeRoutes ||
        reader.routeCount <= import->routesToSkip) {
      continue;
    }
    int32_t written = WriteRoute(import, length);
    if (written != 0) {
      import->result->routeError = written;
      return 1;
    }
    ++import->result->routesWritten;
    import->result->lastRouteId = import->descriptor->recordId;
    if (dropped > 0) ++import->result->shortened;
  }
  if (!reader.present) {
    // No header: usable when an entry line is there to load.
    while (got == 1 && !IsEntryLine(line, length)) got = ReadDownloadLine(file, line, &length, &dropped);
    if (got < 0) return -1;
    shape->usable = got == 1;
    return 0;
  }
  shape->present = true;
  shape->usable = reader.usable;
  shape->lines = reader.lines;
  shape->routeFirstLine = reader.routeFirstLine;
  shape->routeCount = reader.routeCount;
  return 0;
}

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
  int walked = WalkHeader(file, reinterpret_cast<char*>(recordBuffer + RecordTextOffset), &import, &shape);
  if (walked < 0) result->readFailed = true;
  // A header that changed since it was looked over is not imported.
  if (walked != 0 || !shape.present || !shape.usable) return 1;

  AppInfoDescriptor info;
  SetUpLogAppInfoDescriptor(&info, appInfo, LogAppInfoSize);
  info.dataSize = LogAppInfoSize;
  result->blockError = WriteAppInfoBlock(dbHandle, &info);
  if (result->blockError != 0) return 1;
  AddHotSyncLogEntry(LineUpdatedSportsKeywordsHandheld, LogActivityText, 0);
  return 0;
}
