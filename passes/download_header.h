// The header import of a full download or a restore: reads the sports,
// Preferences, routes and keywords sections at the start of the download
// file into a new application info block, writes each route as a record of
// the route category, then writes the block to the handheld.
//
// The counts of the section lines are trusted as they stand (a count larger
// than the lines reads the following lines in their place); what does not
// fit the block (sports beyond slot 15, keywords beyond slot 19, texts longer
// than their slots) is cut or ignored, and nothing outside the block is
// written.
#ifndef KRV_PASSES_DOWNLOAD_HEADER_H
#define KRV_PASSES_DOWNLOAD_HEADER_H

#include <stdint.h>

#include "platform/desktop_services.h"
#include "platform/sync_manager.h"

// Outcomes of ImportDownloadHeader.
enum DownloadHeaderOutcome {
  DownloadHeaderAbsent = 0,   // the file does not begin with "Sports List:";
                              // it was rewound and nothing was written
  DownloadHeaderImported = 1  // the routes and the block were written
};

// Imports the header at the start of `file` into `appInfo` (LogAppInfoSize
// bytes, zero-filled here first) and the handheld.  Routes are written
// through `descriptor` (dbHandle, attributes, reserved and buffer set; the
// buffer is `recordBuffer`, of RecordBufferSize bytes, into which every line
// is read at offset 2).  Logs "Korvalo - Updated sports & keywords on
// handheld", or "Korvalo - Problem updating sports & keywords on handheld"
// when the block's write fails.  Either way the file is left where the
// entries begin.  Returns a DownloadHeaderOutcome.
int ImportDownloadHeader(DesktopFile* file, uint8_t dbHandle, RecordDescriptor* descriptor,
                         uint8_t* recordBuffer, uint8_t* appInfo);

#endif
