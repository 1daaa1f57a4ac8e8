// The progress of a download file that is being loaded: "Download.pos" in
// the user folder, beside the file it describes.  It is what makes every
// entry of a download file reach the handheld exactly once, whatever ends a
// session early (a failed write, a read error, a full handheld, a killed
// process).
//
// The file holds one line:
//   KRVConduit download progress 1 NAME SIZE CHECKSUM SKIP LOADED COUNT ID
// NAME is the download file's name in the user folder, SIZE and CHECKSUM
// (hexadecimal) identify its content, SKIP is the number of header lines
// before its entries, LOADED the number of its entry lines that were on the
// handheld before the session that wrote this line began writing, COUNT the
// number of records the handheld held then and ID the record id of the last
// of them (0 when there was none).
//
// Lifetime: written and flushed before a session writes the first entry of
// the file, so that the records after record COUNT - 1 are always the
// file's next entry lines in order.  A later session that finds the same
// file compares those records with the lines and goes on after the ones
// that are there.  Every write goes through a temporary copy
// ("Download.pos.tmp", flushed, then put in place in one step with its
// folder flushed), since the old line must hold until the new one does, and
// the file must be on the disk under its name before an entry is written
// (a file written in place can lose its name to a power cut while the
// entries written after it stay on the handheld).  Deleted once every entry is on the handheld and the
// file has become "Download.bak"; a progress file that names another file,
// or a file of other content, is out of date and is replaced.
#ifndef KRV_PASSES_DOWNLOAD_PROGRESS_H
#define KRV_PASSES_DOWNLOAD_PROGRESS_H

#include <stdint.h>

#include "platform/desktop_services.h"

constexpr char DownloadProgressName[] = "Download.pos";
constexpr char DownloadProgressTemporaryName[] = "Download.pos.tmp";
// Room for a download file's name in the progress line.
constexpr int DownloadFileNameSize = 32;

typedef struct DownloadProgress {
  char fileName[DownloadFileNameSize];
  uint32_t fileSize;
  uint32_t checksum;
  uint32_t skipLines;
  uint32_t loaded;
  uint32_t anchorCount;
  uint32_t anchorId;
} DownloadProgress;

// Outcomes of ReadDownloadProgress.
enum class [[nodiscard]] DownloadProgressRead {
  Absent,     // no progress file, or one that holds no
                                  // whole progress line
  Found,      // *progress filled
  Unreadable  // the file is there but could not be read
};

// Reads the progress file at `path`.
DownloadProgressRead ReadDownloadProgress(const char* path, DownloadProgress* progress);

// Writes `progress` to `temporaryPath` (in the same folder as `path`),
// which then takes the place of `path` in one durable step, so that on
// failure `path` keeps its old content.  Returns the failed step's status,
// or DesktopStatus::Ok.
DesktopStatus WriteDownloadProgress(const char* path, const char* temporaryPath, const DownloadProgress* progress);

// The identity of an open file's content: its size and a 32-bit checksum of
// its bytes (the same however the reads cut the file), read through `buffer`
// (`bufferSize` bytes).  The file is rewound afterwards.  Returns the failed
// call's status, or DesktopStatus::Ok.
DesktopStatus DownloadFileIdentity(DesktopFile* file, uint8_t* buffer, uint32_t bufferSize, uint32_t* size,
                         uint32_t* checksum);

#endif
