// The header of a download file (sports, Preferences, routes and keywords
// sections before the entries): looked over before anything on the handheld
// changes, then imported by a full download or a restore into a new
// application info block and route records.
//
// A header is usable when each section's count stays within its section:
// the counted lines exist, none of them is another section's header line,
// and no counted keyword line is an entry line.  A header whose counts run
// past its sections would take the following sections or the entries as its
// own, so such a file is not loaded at all.  What does not fit the block
// (sports beyond slot 15, keywords beyond slot 19, texts longer than their
// slots) is cut or ignored, and nothing outside the block is written.
#ifndef KRV_PASSES_DOWNLOAD_HEADER_H
#define KRV_PASSES_DOWNLOAD_HEADER_H

#include <stdint.h>

#include "platform/desktop_services.h"
#include "platform/sync_manager.h"

// What ScanDownloadHeader found.
typedef struct DownloadHeaderShape {
  bool present;             // the file begins with "Sports List:"
  bool usable;              // present: its counts stay within the sections;
                            // absent: an entry line follows
  uint32_t lines;           // lines the header takes (0 when absent)
  uint32_t routeFirstLine;  // the first route line's index
  uint32_t routeCount;      // route lines
} DownloadHeaderShape;

// What ImportDownloadHeader did.
typedef struct DownloadHeaderResult {
  uint32_t routesWritten;   // route records written in this import
  uint32_t lastRouteId;     // the record id of the last of them
  uint32_t shortened;       // route lines cut to fit a record
  int32_t routeError;       // nonzero: the failed route write's result
  int32_t blockError;       // nonzero: the failed block write's result
  bool readFailed;          // the file could not be read
} DownloadHeaderResult;

// Reads the file from its position (its start) and fills *shape, writing
// nothing.  For a file without a header it reads only up to the first entry
// line.  `line` has room for DownloadLineCapacity + 1 characters.  Returns
// 0, or -1 when the file could not be read.
int ScanDownloadHeader(DesktopFile* file, char* line, DownloadHeaderShape* shape);

// Imports the header at the start of `file`, which ScanDownloadHeader found
// present and usable, into `appInfo` (LogAppInfoSize bytes, zero-filled
// here first) and the handheld.  Route lines are written through
// `descriptor` (dbHandle, attributes, reserved and buffer set; the buffer
// is `recordBuffer`, of RecordBufferSize bytes, into which every line is
// read at RecordTextOffset), except the first `routesToSkip` and, with
// `writeRoutes` false, all of them.  The import stops at the first failed
// route write.  Otherwise the block is written, with the log line "Korvalo -
// Updated sports & keywords on handheld" when that succeeded.  The file is
// left where the entries begin.  Fills *result; returns 0 when every write
// succeeded, else 1.
int ImportDownloadHeader(DesktopFile* file, uint8_t dbHandle, RecordDescriptor* descriptor,
                         uint8_t* recordBuffer, uint8_t* appInfo, uint32_t routesToSkip,
                         bool writeRoutes, DownloadHeaderResult* result);

#endif
