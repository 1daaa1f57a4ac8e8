// Download entries: turns the entry lines of an open download file into new
// entry records of KRVLog, each with its packed date and the category of its
// sport letter, and counts the records written.
//
// A line is an entry line when it has more than 10 characters and "/" at
// positions 2 and 5; every other line is passed over without a word.  The
// last line of a file is read even when no line end follows it, so that an
// entry typed last by hand is not lost when the file is then kept as
// "Download.bak".
#ifndef KRV_PASSES_DOWNLOAD_ENTRIES_H
#define KRV_PASSES_DOWNLOAD_ENTRIES_H

#include <stdint.h>

#include "platform/desktop_services.h"
#include "platform/sync_manager.h"

// The packed date stored for an entry dated after 2031, which the packed
// year cannot hold: no handheld date.  It sorts after every real date and is
// never 0, the date of a route.
#define UndatedPackedDate 0xFFFFu

// What LoadDownloadEntries did.
typedef struct DownloadEntriesResult {
  uint32_t written;  // entry records written (the true number, never wrapped)
  uint32_t undated;  // among them, entries dated after 2031 stored undated
} DownloadEntriesResult;

// Reads the next line of a download file into `line` (room for
// MaxLineLength + 1) and sets *length.  Returns 1 when a line was delivered:
// one that ended (CR, NUL or the length limit), or the file's last
// characters when no line end follows them.  Returns 0 at the end of the
// file (and on a read error), with an empty line.
int ReadDownloadLine(DesktopFile* file, char* line, uint32_t* length);

// Reads the lines of `file` from its position to its end and writes each
// entry line as a new record through `descriptor` (dbHandle, attributes,
// reserved and buffer already set; buffer is `recordBuffer`, of
// RecordBufferSize bytes, where each record is built in place).  The sports
// table comes from the handheld's application info block, read into
// `appInfo` (LogAppInfoSize bytes) first; when that read fails every entry
// goes to category 0.  Dates are packed in the order `localeDayFirst` gives.
// A failed write is logged as "Error %d writing record %d" and not counted.
// Fills *result; returns 0.
int LoadDownloadEntries(DesktopFile* file, uint8_t dbHandle, RecordDescriptor* descriptor,
                        uint8_t* recordBuffer, uint8_t* appInfo, uint8_t localeDayFirst,
                        DownloadEntriesResult* result);

#endif
