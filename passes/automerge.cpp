// The automerge.
//
//   preparation  merge target, counts, the desktop log's first line, the
//                backup (copied, then flushed to disk)
//   header copy  sports, routes and keywords sections, by their own counts
//   merge        desktop and PalmLog lines by DateKey, desktop first on ties
//   finish       cut, flush and close the rewritten log, then report
//
// Once the desktop log has been opened for writing, any failure (a write,
// the cut, the flush, the close, or an input that could not be read to its
// end) restores the log from its backup, so the log is always either the
// whole merge or exactly its old content.  The backup is on disk before the
// first byte of the log is rewritten, so a crash in the middle leaves it
// whole.
#include "passes/automerge.h"

#include <stdio.h>
#include <string.h>

#include "formats/entry_dates.h"
#include "formats/transfer_file.h"
#include "passes/merge_target.h"
#include "platform/desktop_services.h"
#include "platform/hotsync_log.h"

#define PalmLogFileName "PalmLog.dat"

static void Report(const char* text) { AddHotSyncLogEntry(text, LogActivityText, 0); }

static const char kFileSizeMessage[] = "Korvalo - File size of desktop log file is zero; automerge aborted";
static const char kBackupMessage[] =
    "Korvalo - Problem creating a backup file for desktop log; automerge aborted";
static const char kWriteMessage[] = "Korvalo - Problem writing desktop log; automerge aborted";

// One input of the merge: the file, the line in hand and its key.
struct MergeSide {
  DesktopFile* file;
  bool open;      // the last read gave a line
  bool held;      // the line in hand stays for the next step
  bool failed;    // a read stopped before the end of the file
  uint32_t key;   // DateKey of the line in hand, NoLineKey once exhausted
  char line[LineBufferSize];
};

// Whether the file was read to its very end: a further read finds nothing
// and no error.  A read error inside the file ends ReadLine just as the end
// does; this tells the two apart.
static bool ReadToTheEnd(DesktopFile* file) {
  char probe;
  uint32_t done = 0;
  return DesktopReadFile(file, &probe, 1, &done) == DesktopOk && done == 0;
}

// Reads the side's next line.  A last line that ends without CR counts as a
// line (it is written with its CR LF like every other).  A read that stops
// before the end of the file closes the side and marks it failed.  Returns
// whether a line came.
static bool ReadSideLine(MergeSide* side) {
  side->line[0] = '\0';
  if (ReadLine(side->file, side->line) == 1) {
    side->open = true;
  } else if (ReadToTheEnd(side->file)) {
    side->open = side->line[0] != '\0';
  } else {
    side->open = false;
    side->failed = true;
  }
  return side->open;
}

// Writes the side's line with CR LF; returns the write's status.
static int WriteSideLine(DesktopFile* out, MergeSide* side) { return WriteLine(out, side->line); }

// Copies the header sections from the backup (desktop side) to the log and
// leaves the desktop side ready for the merge.  Returns 0 or the first
// failed write's status.
static int CopyHeader(MergeSide* desktop, DesktopFile* out, uint8_t dayFirstDates) {
  int status = DesktopOk;
  ReadSideLine(desktop);
  if (desktop->open && IsSportsHeader(desktop->line)) {
    int64_t count = ScanHeaderCount(desktop->line, "Sports List:");
    if ((status = WriteSideLine(out, desktop)) != DesktopOk) return status;
    // The sport lines and the Preferences line.
    for (int64_t i = 0; i < count + 1 && ReadSideLine(desktop); ++i) {
      if ((status = WriteSideLine(out, desktop)) != DesktopOk) return status;
    }
    ReadSideLine(desktop);
  }
  if (desktop->open && IsRoutesHeader(desktop->line)) {
    int64_t count = ScanHeaderCount(desktop->line, "Routes:");
    if ((status = WriteSideLine(out, desktop)) != DesktopOk) return status;
    for (int64_t i = 0; i < count && ReadSideLine(desktop); ++i) {
      if ((status = WriteSideLine(out, desktop)) != DesktopOk) return status;
    }
    ReadSideLine(desktop);
  }
  desktop->held = false;
  if (desktop->open && IsKeywordsHeader(desktop->line)) {
    int64_t count = ScanHeaderCount(desktop->line, "Keywords:");
    if ((status = WriteSideLine(out, desktop)) != DesktopOk) return status;
    // The side stays open with no line in hand unless a read met the end.
    for (int64_t i = 0; i < count && ReadSideLine(desktop); ++i) {
      if ((status = WriteSideLine(out, desktop)) != DesktopOk) return status;
    }
  } else if (desktop->open) {
    // The first entry line.
    desktop->held = true;
    desktop->key = static_cast<uint32_t>(MakeDateKey(dayFirstDates, desktop->line));
  }
  return DesktopOk;
}

// Merges the rest of both sides into the log by DateKey.  Returns 0 or the
// first failed write's status.
static int MergeEntries(MergeSide* desktop, MergeSide* palmLog, DesktopFile* out, uint8_t dayFirstDates) {
  while (desktop->open || palmLog->open) {
    MergeSide* sides[2] = {desktop, palmLog};
    for (MergeSide* side : sides) {
      if (side->held) continue;
      if (side->open) ReadSideLine(side);
      side->key = side->open ? static_cast<uint32_t>(MakeDateKey(dayFirstDates, side->line))
                             : static_cast<uint32_t>(NoLineKey);
    }
    desktop->held = false;
    palmLog->held = false;
    MergeSide* next = desktop->key <= palmLog->key ? desktop : palmLog;
    MergeSide* other = next == desktop ? palmLog : desktop;
    if (next->open) {
      int status = WriteSideLine(out, next);
      if (status != DesktopOk) return status;
    }
    other->held = true;
  }
  return DesktopOk;
}

// Puts the backup's content back in place of a torn log and flushes it.
static void RestoreFromBackup(const char* backup, const char* mergeTarget) {
  if (DesktopCopyFile(backup, mergeTarget) != DesktopOk) return;
  DesktopFile* file = nullptr;
  if (DesktopOpenFile(mergeTarget, OpenWriteExisting, &file) == DesktopOk) {
    DesktopFlushFile(file);
    DesktopCloseFile(file);
  }
}

// Makes the backup's content durable before the log is rewritten.
static int FlushBackup(const char* backup) {
  DesktopFile* file = nullptr;
  int status = DesktopOpenFile(backup, OpenWriteExisting, &file);
  if (status != DesktopOk) return status;
  status = DesktopFlushFile(file);
  int closed = DesktopCloseFile(file);
  return status != DesktopOk ? status : closed;
}

void RunAutomerge(uint32_t uploadedCount, uint8_t dayFirstDates, const char* userFolder) {
  char mergeTarget[MergeTargetSize];
  ResolveMergeTarget(userFolder, mergeTarget);
  if (uploadedCount == 0) {
    Report("Korvalo - No new entries to automerge");
    return;
  }
  size_t targetLength = strlen(mergeTarget);
  // A path too short to hold an extension has no backup name.
  if (targetLength < 3) {
    Report("Korvalo - AutoMerge has not been activated");
    return;
  }

  MergeSide desktop;
  MergeSide palmLog;
  memset(&desktop, 0, sizeof desktop);
  memset(&palmLog, 0, sizeof palmLog);

  // The desktop log must exist and begin with a line.
  DesktopFile* log = nullptr;
  if (DesktopOpenFile(mergeTarget, OpenReadExisting, &log) != DesktopOk) {
    Report("Korvalo - Log specified by AutoMerge not found");
    return;
  }
  uint32_t size = 0;
  DesktopFileSize(log, &size);
  if (size == 0) {
    DesktopCloseFile(log);
    Report(kFileSizeMessage);
    return;
  }
  desktop.line[0] = '\0';
  ReadLine(log, desktop.line);
  DesktopCloseFile(log);
  if (desktop.line[0] == '\0') {
    Report(kFileSizeMessage);
    return;
  }

  // The backup: the target with its last three characters replaced by "bak".
  char backup[MergeTargetSize];
  memcpy(backup, mergeTarget, targetLength + 1);
  memcpy(backup + targetLength - 3, "bak", 3);
  if (strcmp(backup, mergeTarget) == 0 || DesktopCopyFile(mergeTarget, backup) != DesktopOk ||
      FlushBackup(backup) != DesktopOk) {
    Report(kBackupMessage);
    return;
  }
  if (DesktopOpenFile(backup, OpenReadExisting, &desktop.file) != DesktopOk) {
    Report(kBackupMessage);
    return;
  }

  // The uploaded entries, then the log itself; the log stays untouched when
  // either cannot be opened.
  char palmLogPath[DesktopMaxPath];
  size_t folderLength = userFolder != nullptr ? strlen(userFolder) : 0;
  bool opened = folderLength + sizeof PalmLogFileName <= sizeof palmLogPath;
  if (opened) {
    memcpy(palmLogPath, userFolder, folderLength);
    memcpy(palmLogPath + folderLength, PalmLogFileName, sizeof PalmLogFileName);
    opened = DesktopOpenFile(palmLogPath, OpenReadExisting, &palmLog.file) == DesktopOk;
  }
  DesktopFile* out = nullptr;
  if (opened) opened = DesktopOpenFile(mergeTarget, OpenWriteExisting, &out) == DesktopOk;
  if (!opened) {
    if (palmLog.file != nullptr) DesktopCloseFile(palmLog.file);
    DesktopCloseFile(desktop.file);
    Report(kWriteMessage);
    return;
  }

  palmLog.open = true;
  int status = CopyHeader(&desktop, out, dayFirstDates);
  if (status == DesktopOk) status = MergeEntries(&desktop, &palmLog, out, dayFirstDates);
  bool whole = status == DesktopOk && !desktop.failed && !palmLog.failed;
  DesktopCloseFile(desktop.file);
  DesktopCloseFile(palmLog.file);
  if (whole) whole = DesktopSetEndOfFile(out) == DesktopOk && DesktopFlushFile(out) == DesktopOk;
  if (DesktopCloseFile(out) != DesktopOk) whole = false;
  if (!whole) {
    RestoreFromBackup(backup, mergeTarget);
    Report(kWriteMessage);
    return;
  }

  char message[MergeTargetSize + 64];
  snprintf(message, sizeof message, "Korvalo - Uploaded entries merged into \"%s\"", mergeTarget);
  Report(message);
}
