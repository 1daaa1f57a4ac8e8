// The automerge.
//
//   preparation  merge target, leftovers of an interrupted automerge, counts,
//                the desktop log's first line, the merge record
//   backup       the log copied to its backup and flushed
//   header copy  sports, routes and keywords sections, by their own counts
//   merge        desktop and PalmLog lines by DateKey, desktop first on ties,
//                into "<log>.merging"; an upload found out of date order
//                is put in order ("PalmLog.ordered") and merged again
//   finish       flush the merge, record what it took in, put it in the
//                log's place, report
//
// The log itself is never written: it is replaced whole by the finished
// merge (DesktopReplaceFile), so any failure before that leaves it exactly
// as it was and needs no restore, and no failure after it can tear it.
// Lines move through the byte-exact line path of the transfer file: only
// the start of each line is held (for its key and header text), the rest is
// copied through, so every line arrives unchanged whatever its length.
#include "passes/automerge.h"

#include <stdio.h>
#include <string.h>

#include "formats/decimal_scan.h"
#include "formats/entry_dates.h"
#include "formats/transfer_file.h"
#include "passes/desktop_problem.h"
#include "passes/merge_target.h"
#include "passes/session.h"
#include "passes/upload_order.h"
#include "platform/desktop_services.h"
#include "platform/hotsync_log.h"

constexpr char kPalmLogFileName[] = "PalmLog.dat";
// The merge record, its temporary, and the uploaded lines still to merge
// when a record is found (all in the user's folder).
constexpr char kMergeRecordFileName[] = "MergeRecord.dat";
constexpr char kMergeRecordTemporaryName[] = "MergeRecord.new";
constexpr char kPendingFileName[] = "PalmLog.todo";
// The uploaded lines in date order, when the upload was not.
constexpr char kOrderedFileName[] = "PalmLog.ordered";
// Beside the desktop log: the merge being written.
constexpr char kMergingSuffix[] = ".merging";
// The first line of a merge record: the length and checksum of the log the
// merge produced.
constexpr char kMergeRecordTag[] = "KRVMerge";

static void Report(const char* text) { AddHotSyncLogEntry(text, LogActivityText, 0); }

static const char kFileSizeMessage[] = "Korvalo - File size of desktop log file is zero; automerge aborted";
// The backup and write problems take the words for why the disk refused
// (passes/desktop_problem.h) before kAbortedTail.
static const char kBackupMessage[] = "Korvalo - Problem creating a backup file for desktop log";
static const char kWriteMessage[] = "Korvalo - Problem writing desktop log";
static const char kAbortedTail[] = "automerge aborted";
static const char kReadMessage[] =
    "Korvalo - Problem reading desktop log or \"PalmLog.dat\"; close the desktop program and HotSync "
    "again; automerge aborted";
static const char kSettingMessage[] =
    "Korvalo - Problem reading the AutoMerge setting (\"MergeLog.txt\", the registry or \"KRVWIN.INI\"); "
    "nothing was merged or changed; HotSync again; automerge aborted";
static const char kNotRegularMessage[] =
    "Korvalo - Log specified by AutoMerge is not a file; name the desktop log in \"MergeLog.txt\"; "
    "automerge aborted";

// Reports `problem` with the words for `status` and kAbortedTail.
static void ReportProblem(const char* problem, int status) {
  char line[DesktopProblemSize];
  DescribeDesktopProblem(line, sizeof line, problem, status, kAbortedTail);
  Report(line);
}

// One input of the merge: the file, the start of the line in hand and its
// key.
struct MergeSide {
  LineReader source;
  ExactLineHead line;
  bool open;     // the last read gave a line
  bool held;     // the line in hand stays for the next step
  uint32_t key;  // DateKey of the line in hand, NoLineKey once exhausted
};

// Reads the start of the side's next line.  Returns whether a line came.
static bool ReadSideLine(MergeSide* side) {
  side->open = ReadExactLineHead(&side->source, &side->line) == LineRead::Line;
  return side->open;
}

// Writes the side's line whole to the merge.  A failed read stays in the
// side's reader, which the merge looks at when it ends.
static void WriteSideLine(LineSink* out, MergeSide* side) {
  static_cast<void>(FinishExactLine(&side->source, &side->line, out));
}

// Copies the header sections from the backup (desktop side) to the merge
// and leaves the desktop side ready for the merge.
static void CopyHeader(MergeSide* desktop, LineSink* out, uint8_t dayFirstDates) {
  ReadSideLine(desktop);
  if (desktop->open && IsSportsHeader(desktop->line.text)) {
    int64_t count = ScanHeaderCount(desktop->line.text, "Sports List:");
    WriteSideLine(out, desktop);
    // The sport lines and the Preferences line.
    for (int64_t i = 0; i < count + 1 && ReadSideLine(desktop); ++i) WriteSideLine(out, desktop);
    ReadSideLine(desktop);
  }
  if (desktop->open && IsRoutesHeader(desktop->line.text)) {
    int64_t count = ScanHeaderCount(desktop->line.text, "Routes:");
    WriteSideLine(out, desktop);
    for (int64_t i = 0; i < count && ReadSideLine(desktop); ++i) WriteSideLine(out, desktop);
    ReadSideLine(desktop);
  }
  desktop->held = false;
  if (desktop->open && IsKeywordsHeader(desktop->line.text)) {
    int64_t count = ScanHeaderCount(desktop->line.text, "Keywords:");
    WriteSideLine(out, desktop);
    // The side stays open with no line in hand unless a read met the end.
    for (int64_t i = 0; i < count && ReadSideLine(desktop); ++i) WriteSideLine(out, desktop);
  } else if (desktop->open) {
    // The first entry line.
    desktop->held = true;
    desktop->key = static_cast<uint32_t>(MakeDateKey(dayFirstDates, desktop->line.text));
  }
}

// Merges the rest of both sides into the merge by DateKey.  Stops early,
// with *outOfOrder set, at the first uploaded line whose key is below the
// one before it: the merge is then to be made again from uploads in order.
static void MergeEntries(MergeSide* desktop, MergeSide* palmLog, LineSink* out, uint8_t dayFirstDates,
                         bool* outOfOrder) {
  *outOfOrder = false;
  bool uploadSeen = false;
  uint32_t uploadKey = 0;
  while (desktop->open || palmLog->open) {
    MergeSide* sides[2] = {desktop, palmLog};
    for (MergeSide* side : sides) {
      if (side->held) continue;
      if (side->open) ReadSideLine(side);
      side->key = side->open ? static_cast<uint32_t>(MakeDateKey(dayFirstDates, side->line.text))
                             : static_cast<uint32_t>(NoLineKey);
    }
    if (!palmLog->held && palmLog->open) {
      if (uploadSeen && palmLog->key < uploadKey) {
        *outOfOrder = true;
        return;
      }
      uploadSeen = true;
      uploadKey = palmLog->key;
    }
    desktop->held = false;
    palmLog->held = false;
    MergeSide* next = desktop->key <= palmLog->key ? desktop : palmLog;
    MergeSide* other = next == desktop ? palmLog : desktop;
    if (next->open) WriteSideLine(out, next);
    other->held = true;
  }
}

// `base` + `tail` into `path` (DesktopMaxPath bytes); false when it does
// not fit.
static bool JoinPath(char path[DesktopMaxPath], const char* base, const char* tail) {
  size_t baseLength = strlen(base);
  size_t tailLength = strlen(tail);
  if (baseLength + tailLength + 1 > DesktopMaxPath) return false;
  memcpy(path, base, baseLength);
  memcpy(path + baseLength, tail, tailLength + 1);
  return true;
}

// Removes a leftover work file; a missing one is what is expected.
static void RemoveLeftover(const char* base, const char* tail) {
  char path[DesktopMaxPath];
  if (JoinPath(path, base, tail)) DesktopDeleteFile(path);
}

// Removes a leftover work file of the user folder.
static void RemoveUserLeftover(const char* userFolder, const char* name) {
  char path[DesktopMaxPath];
  if (UserFilePath(path, userFolder, name) == 0) DesktopDeleteFile(path);
}

// Reads the whole next line of `source` and sums it up into *checksum.
// Returns 1 when a line came, 0 at the end, -1 when a read failed.
static int ChecksumNextLine(LineReader* source, uint64_t* checksum) {
  ExactLineHead line;
  if (ReadExactLineHead(source, &line) != LineRead::Line) return source->failed ? -1 : 0;
  LineSink sum;
  BeginLineSink(&sum, nullptr, true);
  if (FinishExactLine(source, &line, &sum) != LineRead::Line) return -1;
  *checksum = sum.checksum;
  return 1;
}

// Opens `path` for reading into `source`, past `skipLines` lines.  Returns
// 0, or nonzero when it cannot be opened or read.
static int OpenLines(const char* path, uint32_t skipLines, LineReader* source) {
  DesktopFile* file = nullptr;
  if (DesktopOpenFile(path, OpenReadExisting, &file) != DesktopOk) return 1;
  BeginExactLines(source, file);
  uint64_t ignored = 0;
  for (uint32_t i = 0; i < skipLines; ++i) {
    if (ChecksumNextLine(source, &ignored) != 1) {
      DesktopCloseFile(file);
      return 1;
    }
  }
  return 0;
}

// How many lines of `path` (after its first `skipLines`, and among its
// first `limit` after them) have the checksum `*wanted` (every line when
// `wanted` is null).  Returns -1 when the file cannot be read.
static int64_t CountLines(const char* path, uint32_t skipLines, uint64_t limit, const uint64_t* wanted) {
  LineReader source;
  if (OpenLines(path, skipLines, &source) != 0) return -1;
  int64_t count = 0;
  uint64_t checksum = 0;
  int got = 0;
  for (uint64_t i = 0; i < limit && (got = ChecksumNextLine(&source, &checksum)) == 1; ++i) {
    if (wanted == nullptr || checksum == *wanted) ++count;
  }
  DesktopCloseFile(source.file);
  return got < 0 ? -1 : count;
}

// The length and checksum of the whole file `path`.  Returns 0, or nonzero
// when it cannot be read.
static int ChecksumFile(const char* path, uint64_t* length, uint64_t* checksum) {
  DesktopFile* file = nullptr;
  if (DesktopOpenFile(path, OpenReadExisting, &file) != DesktopOk) return 1;
  LineReader source;
  BeginExactLines(&source, file);
  LineSink sum;
  BeginLineSink(&sum, nullptr, true);
  ExactLineHead line;
  int failed = 0;
  while (failed == 0 && ReadExactLineHead(&source, &line) == LineRead::Line) failed = FinishExactLine(&source, &line, &sum) != LineRead::Line ? 1 : 0;
  if (source.failed) failed = 1;
  DesktopCloseFile(file);
  // A last line without a line end was summed with the CR LF FinishExactLine adds;
  // the merge record is compared with a log the merge wrote, which has it.
  *length = sum.length;
  *checksum = sum.checksum;
  return failed;
}

// The head of a merge record.  A record describes two states of the desktop
// log: the log its merge produced ("after"), holding the uploaded lines of
// the record's first section, and the log that merge started from
// ("before"), holding the lines of its second section (none, unless that
// merge itself found a record: then the lines that record had put in).
struct MergeRecordHead {
  uint64_t afterLength;
  uint64_t afterChecksum;
  uint64_t beforeLength;
  uint64_t beforeChecksum;
  uint64_t afterLines;  // lines of the first section
};

// A section of a merge record's lines: those after the head and the first
// `skip` lines, at most `limit` of them.
struct RecordSection {
  uint32_t skip;
  uint64_t limit;
};

// Writes `value` in base `base` (10 or 16, lower-case digits) at `out`
// (room for 20 characters); returns the characters written.
static uint32_t FormatNumber(uint64_t value, uint32_t base, char* out) {
  char digits[20];
  uint32_t count = 0;
  do {
    uint32_t digit = static_cast<uint32_t>(value % base);
    digits[count++] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10);
    value /= base;
  } while (value != 0);
  for (uint32_t i = 0; i < count; ++i) out[i] = digits[count - 1 - i];
  return count;
}

// Reads the first line of a merge record.  Returns 0, or nonzero when there
// is no record or it is not one.
static int ReadMergeRecordHead(const char* path, MergeRecordHead* head) {
  DesktopFile* file = nullptr;
  if (DesktopOpenFile(path, OpenReadExisting, &file) != DesktopOk) return 1;
  LineReader source;
  BeginExactLines(&source, file);
  ExactLineHead line;
  bool read = ReadExactLineHead(&source, &line) == LineRead::Line && line.ended;
  DesktopCloseFile(file);
  if (!read) return 1;
  const size_t tagLength = sizeof kMergeRecordTag - 1;
  if (strncmp(line.text, kMergeRecordTag, tagLength) != 0) return 1;
  uint32_t at = static_cast<uint32_t>(tagLength);
  bool whole = ScanUnsigned(line.text, UINT32_MAX, &at, 10, &head->afterLength) &&
               ScanUnsigned(line.text, UINT32_MAX, &at, 16, &head->afterChecksum) &&
               ScanUnsigned(line.text, UINT32_MAX, &at, 10, &head->beforeLength) &&
               ScanUnsigned(line.text, UINT32_MAX, &at, 16, &head->beforeChecksum) &&
               ScanUnsigned(line.text, UINT32_MAX, &at, 10, &head->afterLines) && line.text[at] == '\0';
  return whole ? 0 : 1;
}

// Copies the lines of `section` of the file `path` to `out`.  Returns 0, or
// nonzero when they could not be read.
static int CopySection(const char* path, RecordSection section, LineSink* out) {
  LineReader source;
  if (OpenLines(path, section.skip, &source) != 0) return 1;
  ExactLineHead line;
  int status = 0;
  for (uint64_t i = 0; status == 0 && i < section.limit && ReadExactLineHead(&source, &line) == LineRead::Line; ++i) {
    status = FinishExactLine(&source, &line, out) != LineRead::Line ? 1 : 0;
  }
  if (source.failed) status = 1;
  DesktopCloseFile(source.file);
  return status;
}

// Writes to `out` the lines of "PalmLog.dat" that are left when the lines
// of the record's section are taken out of it in order: each section line
// is matched with the next equal line of "PalmLog.dat".  *remaining
// receives the lines written, *matchedAll whether every section line found
// its match (then what was written is exactly what the section does not
// account for).  Returns 0, or nonzero when a file could not be read.
//
// An upload that comes again after a stopped session delivers the same
// records in the same order, with any changed since among them, so this one
// walk settles the usual case.
static int SubtractInOrder(const char* palmLogPath, const char* recordPath, RecordSection section,
                           LineSink* out, uint32_t* remaining, bool* matchedAll) {
  *remaining = 0;
  *matchedAll = false;
  LineReader uploads;
  LineReader recorded;
  if (OpenLines(palmLogPath, 0, &uploads) != 0) return 1;
  if (OpenLines(recordPath, section.skip, &recorded) != 0) {
    DesktopCloseFile(uploads.file);
    return 1;
  }
  uint64_t left = section.limit;
  uint64_t wanted = 0;
  int got = left > 0 ? ChecksumNextLine(&recorded, &wanted) : 0;
  bool haveWanted = got == 1;
  int failed = got < 0 ? 1 : 0;
  // Each uploaded line is taken whole into `line` (an upload's lines are
  // far shorter) so that it can still be written once its checksum is known.
  uint8_t line[LineBlockSize];
  bool tooLong = false;
  while (failed == 0 && !tooLong) {
    ExactLineHead start;
    if (ReadExactLineHead(&uploads, &start) != LineRead::Line) break;
    LineSink whole;
    BeginLineSink(&whole, nullptr, true);
    uint32_t length = 0;
    memcpy(line, start.bytes, start.length);
    length = start.length;
    SinkPut(&whole, start.bytes, start.length);
    while (!start.whole) {
      ExactLineHead more;
      // The rest of the line, a kept start at a time.
      uint32_t room = LineBlockSize - length;
      if (room < ExactLineHeadSize + 3) {
        tooLong = true;
        break;
      }
      if (ReadExactLineHead(&uploads, &more) != LineRead::Line) break;
      memcpy(line + length, more.bytes, more.length);
      length += more.length;
      SinkPut(&whole, more.bytes, more.length);
      start.whole = more.whole;
      start.ended = more.ended;
    }
    if (uploads.failed) {
      failed = 1;
      break;
    }
    if (tooLong) break;
    if (!start.ended) {
      memcpy(line + length, "\r\n", 2);
      length += 2;
      SinkPut(&whole, "\r\n", 2);
    }
    if (haveWanted && whole.checksum == wanted) {
      --left;
      got = left > 0 ? ChecksumNextLine(&recorded, &wanted) : 0;
      haveWanted = got == 1;
      if (got < 0) failed = 1;
      continue;
    }
    SinkPut(out, line, length);
    ++*remaining;
  }
  if (uploads.failed) failed = 1;
  DesktopCloseFile(uploads.file);
  DesktopCloseFile(recorded.file);
  *matchedAll = !haveWanted && !tooLong;
  return failed;
}

// Writes to `pending` the lines of "PalmLog.dat" that the record's section
// does not account for: a line goes on when it occurs more often in
// "PalmLog.dat" up to and including it than in the section (so of two equal
// entries, one already merged, one goes on).  *remaining receives the lines
// written.  Returns 0, or nonzero when a file could not be read or written.
//
// One walk in order settles the usual case; only when a recorded line is no
// longer among the uploads is each line counted by reading both files
// again, which runs only after a session stopped between its merge and the
// clearing of the change marks, and an entry changed on the handheld since.
static int SubtractRecordedLines(const char* palmLogPath, const char* recordPath, RecordSection section,
                                 const char* pending, uint32_t* remaining) {
  *remaining = 0;
  DesktopFile* file = nullptr;
  int status = DesktopOpenFile(pending, OpenWriteCreateAlways, &file);
  if (status != DesktopOk) return status;
  LineSink out;
  BeginLineSink(&out, file, false);
  bool matchedAll = false;
  if (SubtractInOrder(palmLogPath, recordPath, section, &out, remaining, &matchedAll) != 0) status = DesktopIoError;
  if (status != DesktopOk || matchedAll) {
    if (status == DesktopOk) status = SinkDrain(&out);
    int closed = DesktopCloseFile(file);
    return status != DesktopOk ? status : closed;
  }
  // Some recorded line is no longer uploaded (its entry changed again):
  // count each line instead.
  DesktopCloseFile(file);
  *remaining = 0;
  status = DesktopOpenFile(pending, OpenWriteCreateAlways, &file);
  if (status != DesktopOk) return status;
  BeginLineSink(&out, file, false);
  // Every file is opened without sharing, so each look at "PalmLog.dat" or
  // the record opens it anew.
  for (uint64_t index = 0; status == DesktopOk; ++index) {
    LineReader source;
    if (OpenLines(palmLogPath, 0, &source) != 0) {
      status = DesktopIoError;
      break;
    }
    uint64_t checksum = 0;
    int got = 1;
    for (uint64_t i = 0; i <= index && got == 1; ++i) got = ChecksumNextLine(&source, &checksum);
    DesktopCloseFile(source.file);
    if (got == 0) break;  // every line looked at
    if (got < 0) {
      status = DesktopIoError;
      break;
    }
    int64_t inUpload = CountLines(palmLogPath, 0, index + 1, &checksum);
    int64_t inRecord = CountLines(recordPath, section.skip, section.limit, &checksum);
    if (inUpload < 0 || inRecord < 0) {
      status = DesktopIoError;
      break;
    }
    if (inUpload <= inRecord) continue;  // already in the log
    RecordSection line = {static_cast<uint32_t>(index), 1};
    if (index > UINT32_MAX || CopySection(palmLogPath, line, &out) != 0) {
      status = DesktopIoError;
      break;
    }
    ++*remaining;
  }
  if (status == DesktopOk) status = SinkDrain(&out);
  int closed = DesktopCloseFile(file);
  if (status == DesktopOk) status = closed;
  return status;
}

// Writes the merge record into a temporary that is put in place in one
// step: the head, the uploaded lines of "PalmLog.dat" (all in the merged
// log), then, when `before` is given, the lines of that section of the
// record found at the start (those the log held before this merge).
// Returns 0, or nonzero when the record is not on the disk.
static int WriteMergeRecord(const char* userFolder, const char* palmLogPath, const char* recordPath,
                            MergeRecordHead head, const RecordSection* before) {
  char temporary[DesktopMaxPath];
  if (UserFilePath(temporary, userFolder, kMergeRecordTemporaryName) != 0) return DesktopBadArgument;
  int64_t uploaded = CountLines(palmLogPath, 0, UINT64_MAX, nullptr);
  if (uploaded < 0) return DesktopIoError;
  head.afterLines = static_cast<uint64_t>(uploaded);
  DesktopFile* file = nullptr;
  int status = DesktopOpenFile(temporary, OpenWriteCreateAlways, &file);
  if (status != DesktopOk) return status;
  LineSink out;
  BeginLineSink(&out, file, false);
  char text[160];
  uint32_t length = 0;
  memcpy(text, kMergeRecordTag, sizeof kMergeRecordTag - 1);
  length = sizeof kMergeRecordTag - 1;
  const uint64_t values[5] = {head.afterLength, head.afterChecksum, head.beforeLength, head.beforeChecksum,
                              head.afterLines};
  for (int i = 0; i < 5; ++i) {
    text[length++] = ' ';
    length += FormatNumber(values[i], (i == 1 || i == 3) ? 16 : 10, text + length);
  }
  text[length++] = '\r';
  text[length++] = '\n';
  SinkPut(&out, text, length);
  RecordSection all = {0, UINT64_MAX};
  if (CopySection(palmLogPath, all, &out) != 0) status = DesktopIoError;
  if (status == DesktopOk && before != nullptr && CopySection(recordPath, *before, &out) != 0) {
    status = DesktopIoError;
  }
  if (status == DesktopOk) status = SinkDrain(&out);
  if (status == DesktopOk) status = DesktopFlushFile(file);
  int closed = DesktopCloseFile(file);
  if (status == DesktopOk) status = closed;
  if (status == DesktopOk) status = DesktopReplaceFile(temporary, recordPath);
  if (status != DesktopOk) DesktopDeleteFile(temporary);
  return status;
}

void ForgetMergeRecord(const char* userFolder) {
  if (userFolder != nullptr) RemoveUserLeftover(userFolder, kMergeRecordFileName);
}

// Opens the desktop log for reading and checks that it begins with a line.
// Reports and returns false when it cannot be merged into.
static bool CheckDesktopLog(const char* mergeTarget) {
  DesktopFile* log = nullptr;
  int opened = DesktopOpenFile(mergeTarget, OpenReadExisting, &log);
  if (opened != DesktopOk) {
    Report(opened == DesktopNotFound      ? "Korvalo - Log specified by AutoMerge not found"
           : opened == DesktopNotRegular ? kNotRegularMessage
                                         : kReadMessage);
    return false;
  }
  uint32_t size = 0;
  if (DesktopFileSize(log, &size) != DesktopOk) {
    DesktopCloseFile(log);
    Report(kReadMessage);
    return false;
  }
  if (size == 0) {
    DesktopCloseFile(log);
    Report(kFileSizeMessage);
    return false;
  }
  LineReader source;
  BeginExactLines(&source, log);
  ExactLineHead first;
  bool began = ReadExactLineHead(&source, &first) == LineRead::Line;
  DesktopCloseFile(log);
  if (source.failed) {
    Report(kReadMessage);
    return false;
  }
  if (!began || first.text[0] == '\0') {
    Report(kFileSizeMessage);
    return false;
  }
  return true;
}

static void ReportMerged(const char* mergeTarget) {
  char message[MergeTargetSize + 64];
  snprintf(message, sizeof message, "Korvalo - Uploaded entries merged into \"%s\"", mergeTarget);
  Report(message);
}

// Opens `path` for reading into the side.  Returns whether it opened.
static bool OpenSide(const char* path, MergeSide* side) {
  DesktopFile* file = nullptr;
  if (DesktopOpenFile(path, OpenReadExisting, &file) != DesktopOk) return false;
  BeginExactLines(&side->source, file);
  return true;
}

int RunAutomerge(uint32_t uploadedCount, uint8_t dayFirstDates, const char* userFolder) {
  char mergeTarget[MergeTargetSize];
  if (userFolder == nullptr) userFolder = "";
  int resolved = ResolveMergeTarget(userFolder, mergeTarget);
  // Work files that an interrupted automerge may have left behind.
  RemoveUserLeftover(userFolder, kMergeRecordTemporaryName);
  RemoveUserLeftover(userFolder, kPendingFileName);
  RemoveUserLeftover(userFolder, kOrderedFileName);
  if (mergeTarget[0] != '\0') RemoveLeftover(mergeTarget, kMergingSuffix);

  if (uploadedCount == 0) {
    Report("Korvalo - No new entries to automerge");
    return AutomergeDone;
  }
  if (resolved != 0) {
    // Not "not activated": the setting exists and could not be read.
    Report(kSettingMessage);
    return AutomergeFailed;
  }
  size_t targetLength = strlen(mergeTarget);
  // A path too short to hold an extension has no backup name.
  if (targetLength < 3) {
    Report("Korvalo - AutoMerge has not been activated");
    return AutomergeDone;
  }
  if (!CheckDesktopLog(mergeTarget)) return AutomergeFailed;

  char palmLogPath[DesktopMaxPath];
  char recordPath[DesktopMaxPath];
  char pendingPath[DesktopMaxPath];
  char merging[DesktopMaxPath];
  char orderedPath[DesktopMaxPath];
  if (UserFilePath(palmLogPath, userFolder, kPalmLogFileName) != 0 ||
      UserFilePath(orderedPath, userFolder, kOrderedFileName) != 0 ||
      UserFilePath(recordPath, userFolder, kMergeRecordFileName) != 0 ||
      UserFilePath(pendingPath, userFolder, kPendingFileName) != 0 || !JoinPath(merging, mergeTarget, kMergingSuffix)) {
    ReportProblem(kWriteMessage, DesktopOk);
    return AutomergeFailed;
  }

  // A merge record that describes the log as it stands now: a session
  // stopped after its merge and before the handheld cleared its marks, so
  // the lines the record holds for that state are in the log already and
  // only the others are merged.  A record that matches neither state is
  // stale.
  const char* uploads = palmLogPath;
  MergeRecordHead head;
  memset(&head, 0, sizeof head);
  RecordSection matched = {0, 0};
  bool recovering = false;
  MergeRecordHead found;
  if (ReadMergeRecordHead(recordPath, &found) == 0) {
    if (ChecksumFile(mergeTarget, &head.beforeLength, &head.beforeChecksum) != 0) {
      Report(kReadMessage);
      return AutomergeFailed;
    }
    if (head.beforeLength == found.afterLength && head.beforeChecksum == found.afterChecksum) {
      matched.skip = 1;
      matched.limit = found.afterLines;
      recovering = true;
    } else if (head.beforeLength == found.beforeLength && head.beforeChecksum == found.beforeChecksum) {
      matched.skip = static_cast<uint32_t>(1 + found.afterLines);
      matched.limit = UINT64_MAX;
      recovering = true;
    } else {
      DesktopDeleteFile(recordPath);
    }
  }
  if (recovering) {
    uint32_t remaining = 0;
    if (SubtractRecordedLines(palmLogPath, recordPath, matched, pendingPath, &remaining) != 0) {
      DesktopDeleteFile(pendingPath);
      Report(kReadMessage);
      return AutomergeFailed;
    }
    if (remaining == 0) {
      // Every uploaded entry is in the log already.
      DesktopDeleteFile(pendingPath);
      ReportMerged(mergeTarget);
      return AutomergeDone;
    }
    uploads = pendingPath;
  }

  // The backup: the target with its last three characters replaced by "bak".
  char backup[MergeTargetSize];
  memcpy(backup, mergeTarget, targetLength + 1);
  memcpy(backup + targetLength - 3, "bak", 3);
  // The copy is on the disk when it returns, before the merge is put in
  // place.
  int copied = strcmp(backup, mergeTarget) == 0 ? DesktopBadArgument : DesktopCopyFile(mergeTarget, backup);
  if (copied != DesktopOk) {
    if (uploads == pendingPath) DesktopDeleteFile(pendingPath);
    ReportProblem(kBackupMessage, copied);
    return AutomergeFailed;
  }

  // The merge, with the uploads as they are; when they turn out not to be
  // in date order (the handheld sends its records in record order), once
  // more from the start with them put in date order.
  const char* mergeInput = uploads;
  bool readFailed = false;
  bool whole = false;
  int writeStatus = DesktopOk;
  for (;;) {
    MergeSide desktop;
    MergeSide palmLog;
    memset(&desktop, 0, sizeof desktop);
    memset(&palmLog, 0, sizeof palmLog);
    if (!OpenSide(backup, &desktop)) {
      if (uploads == pendingPath) DesktopDeleteFile(pendingPath);
      if (mergeInput == orderedPath) DesktopDeleteFile(orderedPath);
      DesktopDeleteFile(merging);
      ReportProblem(kBackupMessage, DesktopOk);
      return AutomergeFailed;
    }
    DesktopFile* out = nullptr;
    bool inputs = OpenSide(mergeInput, &palmLog);
    // The first failure of a write, flush, close or replace: what the
    // problem line says.
    writeStatus = inputs ? DesktopOpenFile(merging, OpenWriteCreateAlways, &out) : DesktopOk;
    bool opened = inputs && writeStatus == DesktopOk;
    bool outOfOrder = false;
    readFailed = !inputs;
    whole = false;
    if (opened) {
      LineSink sink;
      BeginLineSink(&sink, out, true);
      palmLog.open = true;
      CopyHeader(&desktop, &sink, dayFirstDates);
      MergeEntries(&desktop, &palmLog, &sink, dayFirstDates, &outOfOrder);
      readFailed = desktop.source.failed || palmLog.source.failed;
      if (!readFailed && !outOfOrder) {
        writeStatus = SinkDrain(&sink);
        if (writeStatus == DesktopOk) writeStatus = DesktopFlushFile(out);
      }
      int closed = DesktopCloseFile(out);
      if (writeStatus == DesktopOk) writeStatus = closed;
      whole = !readFailed && !outOfOrder && writeStatus == DesktopOk;
      head.afterLength = sink.length;
      head.afterChecksum = sink.checksum;
    }
    DesktopCloseFile(desktop.source.file);
    if (palmLog.source.file != nullptr) DesktopCloseFile(palmLog.source.file);
    if (!outOfOrder || readFailed) break;
    int orderStatus = DesktopOk;
    UploadOrder order = mergeInput == uploads ? OrderUploadsByDate(uploads, orderedPath, dayFirstDates, &orderStatus)
                                              : UploadOrder::ReadFailed;  // ordered, yet not in order: changed
    if (order != UploadOrder::Ordered) {
      if (uploads == pendingPath) DesktopDeleteFile(pendingPath);
      if (mergeInput == orderedPath) DesktopDeleteFile(orderedPath);
      DesktopDeleteFile(merging);
      if (order == UploadOrder::WriteFailed) {
        ReportProblem(kWriteMessage, orderStatus);
      } else {
        Report(kReadMessage);
      }
      return AutomergeFailed;
    }
    mergeInput = orderedPath;
  }
  if (uploads == pendingPath) DesktopDeleteFile(pendingPath);
  if (mergeInput == orderedPath) DesktopDeleteFile(orderedPath);
  // What the next automerge compares the log with, should this session stop
  // before the handheld clears its marks.
  if (whole) {
    writeStatus = WriteMergeRecord(userFolder, palmLogPath, recordPath, head, recovering ? &matched : nullptr);
    whole = writeStatus == DesktopOk;
  }
  if (whole) {
    writeStatus = DesktopReplaceFile(merging, mergeTarget);
    whole = writeStatus == DesktopOk;
  }
  if (!whole) {
    DesktopDeleteFile(merging);
    if (readFailed) {
      Report(kReadMessage);
    } else {
      ReportProblem(kWriteMessage, writeStatus);
    }
    return AutomergeFailed;
  }

  ReportMerged(mergeTarget);
  return AutomergeDone;
}
