// The automerge.
//
//   preparation  merge target, leftovers of an interrupted automerge, counts,
//                the desktop log's first line, the merge record
//   backup       the log copied to its backup and flushed
//   header copy  sports, routes and keywords sections, by their own counts,
//                each count checked against its section (header_section.h)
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

#include "passes/hotsync_lines.h"

#include <stdio.h>
#include <string.h>

#include "formats/entry_dates.h"
#include "formats/header_section.h"
#include "formats/transfer_file.h"
#include "passes/desktop_problem.h"
#include "passes/merge_record.h"
#include "passes/merge_target.h"
#include "passes/session.h"
#include "passes/upload_order.h"
#include "platform/desktop_services.h"
#include "platform/hotsync_log.h"
#include "platform/owned_file.h"
#include "platform/temporary_file.h"

constexpr char kPalmLogFileName[] = "PalmLog.dat";
// The uploaded lines still to merge when a merge record is found (in the
// user's folder).
constexpr char kPendingFileName[] = "PalmLog.todo";
// The uploaded lines in date order, when the upload was not.
constexpr char kOrderedFileName[] = "PalmLog.ordered";
// Beside the desktop log: the merge being written.
constexpr char kMergingSuffix[] = ".merging";

static void Report(const char* text) { AddHotSyncLogEntry(text, LogActivityText, 0); }

// The backup and write problems take the words for why the disk refused
// (passes/desktop_problem.h) before kAbortedTail.
static const char kAbortedTail[] = "automerge aborted";

// Reports `problem` with the words for `status` and kAbortedTail.
static void ReportProblem(const char* problem, DesktopStatus status) {
  char line[DesktopProblemSize];
  DescribeDesktopProblem(line, sizeof line, problem, status, kAbortedTail);
  Report(line);
}

// One input of the merge: the file, the start of the line in hand and its
// key.
struct MergeSide {
  OwnedFile file;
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

// Copies the counted lines of a section that follow the side's line in
// hand, each checked by the section walk.  Returns false when a line shows
// the count running past the section into the next one or the entries.  A
// log that ends (or fails to read) before its count does ends the section
// there: the end, or the failed read, is the merge's to handle.
static bool CopySectionLines(MergeSide* desktop, LineSink* out, HeaderSection* section, bool beforeEntries) {
  while (!HeaderSectionDone(section)) {
    if (!ReadSideLine(desktop)) return true;
    if (TakeSectionLine(section, desktop->line.text, desktop->line.length, beforeEntries) != SectionLine::Counted) {
      return false;
    }
    WriteSideLine(out, desktop);
  }
  return true;
}

// Copies the header sections from the desktop side to `out` (null: reads
// past them) and leaves the desktop side ready for the merge; the side's
// first line is in hand.  Each section may be absent; a present one is
// copied by its own count.  Returns false when a count runs past its
// section: the log's header cannot be told from its entries.
static bool CopyHeaderFrom(MergeSide* desktop, LineSink* out, uint8_t dayFirstDates) {
  HeaderSection section;
  if (desktop->open && IsSportsHeader(desktop->line.text)) {
    BeginHeaderSection(&section, desktop->line.text, "Sports List:");
    WriteSideLine(out, desktop);
    if (!CopySectionLines(desktop, out, &section, false)) return false;
    // The Preferences line, whatever it holds.
    if (ReadSideLine(desktop)) WriteSideLine(out, desktop);
    ReadSideLine(desktop);
  }
  if (desktop->open && IsRoutesHeader(desktop->line.text)) {
    BeginHeaderSection(&section, desktop->line.text, "Routes:");
    WriteSideLine(out, desktop);
    if (!CopySectionLines(desktop, out, &section, false)) return false;
    ReadSideLine(desktop);
  }
  desktop->held = false;
  if (desktop->open && IsKeywordsHeader(desktop->line.text)) {
    BeginHeaderSection(&section, desktop->line.text, "Keywords:");
    WriteSideLine(out, desktop);
    // The side stays open with no line in hand unless a read met the end.
    if (!CopySectionLines(desktop, out, &section, true)) return false;
  } else if (desktop->open) {
    // The first entry line.
    desktop->held = true;
    desktop->key = static_cast<uint32_t>(MakeDateKey(dayFirstDates, desktop->line.text));
  }
  return true;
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
  if (JoinPath(path, base, tail)) static_cast<void>(DesktopDeleteFile(path));
}

// Removes a leftover work file of the user folder.
static void RemoveUserLeftover(const char* userFolder, const char* name) {
  char path[DesktopMaxPath];
  if (UserFilePath(path, userFolder, name) == 0) static_cast<void>(DesktopDeleteFile(path));
}

// Removes a work file of this automerge; a missing one is what is expected.
static void RemoveWorkFile(const char* path) { static_cast<void>(DesktopDeleteFile(path)); }

// Opens the desktop log for reading and checks that it begins with a line
// and that its header's counts stay within their sections.  Reports and
// returns false when it cannot be merged into.
static bool CheckDesktopLog(const char* mergeTarget, uint8_t dayFirstDates) {
  MergeSide log{};
  DesktopStatus opened = log.file.Open(mergeTarget, OpenReadExisting);
  if (opened != DesktopStatus::Ok) {
    Report(opened == DesktopStatus::NotFound     ? LineLogSpecifiedByAutoMergeNotFound
           : opened == DesktopStatus::NotRegular ? LineAutoMergeLogNotAFile
                                                 : LineDesktopLogReadProblem);
    return false;
  }
  uint32_t size = 0;
  if (DesktopFileSize(log.file.get(), &size) != DesktopStatus::Ok) {
    log.file.Drop();
    Report(LineDesktopLogReadProblem);
    return false;
  }
  if (size == 0) {
    log.file.Drop();
    Report(LineDesktopLogEmpty);
    return false;
  }
  BeginExactLines(&log.source, log.file.get());
  bool blank = !ReadSideLine(&log) || log.line.text[0] == '\0';
  bool headerWhole = !blank && CopyHeaderFrom(&log, nullptr, dayFirstDates);
  log.file.Drop();
  if (log.source.failed) {
    Report(LineDesktopLogReadProblem);
    return false;
  }
  if (blank) {
    Report(LineDesktopLogEmpty);
    return false;
  }
  if (!headerWhole) {
    Report(LineDesktopLogHeaderCountsDamaged);
    return false;
  }
  return true;
}

static void ReportMerged(const char* mergeTarget) {
  char message[MergeTargetSize + 64];
  snprintf(message, sizeof message, LineUploadedEntriesMergedInto, mergeTarget);
  Report(message);
}

// Opens `path` for reading into the side.  Returns whether it opened.
static bool OpenSide(const char* path, MergeSide* side) {
  if (side->file.Open(path, OpenReadExisting) != DesktopStatus::Ok) return false;
  BeginExactLines(&side->source, side->file.get());
  return true;
}

// What one merge of the two sides gave.
enum class MergeRun {
  Whole,       // the merge is in the temporary, on the disk
  OutOfOrder,  // an uploaded line came before the one before it
  ReadFailed,  // a side could not be read (or opened)
  BadHeader,   // a count of the desktop log's header runs past its section
  WriteFailed  // the temporary could not be written, forced or closed
};

// Merges the desktop log's backup and `uploadsPath` into the temporary
// `merge`.  *head receives the merge's length and checksum; *writeStatus
// what a failed write, flush or close said.  A failed open of the backup is
// reported and *backupMissing set.
static MergeRun MergeOnce(const char* backup, const char* uploadsPath, uint8_t dayFirstDates, TemporaryFile* merge,
                          MergeRecordHead* head, DesktopStatus* writeStatus, bool* backupMissing) {
  *writeStatus = DesktopStatus::Ok;
  *backupMissing = false;
  MergeSide desktop{};
  MergeSide palmLog{};
  if (!OpenSide(backup, &desktop)) {
    *backupMissing = true;
    return MergeRun::ReadFailed;
  }
  if (!OpenSide(uploadsPath, &palmLog)) return MergeRun::ReadFailed;
  *writeStatus = merge->Create();
  if (*writeStatus != DesktopStatus::Ok) return MergeRun::WriteFailed;
  LineSink sink;
  BeginLineSink(&sink, merge->file(), true);
  palmLog.open = true;
  bool outOfOrder = false;
  ReadSideLine(&desktop);
  bool headerWhole = CopyHeaderFrom(&desktop, &sink, dayFirstDates);
  if (headerWhole) MergeEntries(&desktop, &palmLog, &sink, dayFirstDates, &outOfOrder);
  bool readFailed = desktop.source.failed || palmLog.source.failed;
  if (!readFailed && !outOfOrder && headerWhole) {
    *writeStatus = SinkDrain(&sink);
    if (*writeStatus == DesktopStatus::Ok) {
      *writeStatus = merge->Finish();
    } else {
      static_cast<void>(merge->Close());
    }
  } else {
    // Given up on, or made again: its close's result matters no more.
    static_cast<void>(merge->Close());
  }
  head->afterLength = sink.length;
  head->afterChecksum = sink.checksum;
  if (readFailed) return MergeRun::ReadFailed;
  if (!headerWhole) return MergeRun::BadHeader;
  if (outOfOrder) return MergeRun::OutOfOrder;
  return *writeStatus == DesktopStatus::Ok ? MergeRun::Whole : MergeRun::WriteFailed;
}

AutomergeOutcome RunAutomerge(uint32_t uploadedCount, uint8_t dayFirstDates, const char* userFolder) {
  char mergeTarget[MergeTargetSize];
  if (userFolder == nullptr) userFolder = "";
  MergeTargetResult resolved = ResolveMergeTarget(userFolder, mergeTarget);
  // Work files that an interrupted automerge may have left behind.
  RemoveMergeRecordLeftover(userFolder);
  RemoveUserLeftover(userFolder, kPendingFileName);
  RemoveUserLeftover(userFolder, kOrderedFileName);
  if (mergeTarget[0] != '\0') RemoveLeftover(mergeTarget, kMergingSuffix);

  if (uploadedCount == 0) {
    Report(LineNoNewEntriesAutomerge);
    return AutomergeOutcome::Done;
  }
  if (resolved != MergeTargetResult::Resolved) {
    // Not "not activated": the setting exists and could not be read.
    Report(LineAutoMergeSettingUnreadable);
    return AutomergeOutcome::Failed;
  }
  size_t targetLength = strlen(mergeTarget);
  // A path too short to hold an extension has no backup name.
  if (targetLength < 3) {
    Report(LineAutoMergeHasNotBeenActivated);
    return AutomergeOutcome::Done;
  }
  if (!CheckDesktopLog(mergeTarget, dayFirstDates)) return AutomergeOutcome::Failed;

  char palmLogPath[DesktopMaxPath];
  char recordPath[DesktopMaxPath];
  char pendingPath[DesktopMaxPath];
  char merging[DesktopMaxPath];
  char orderedPath[DesktopMaxPath];
  if (UserFilePath(palmLogPath, userFolder, kPalmLogFileName) != 0 ||
      UserFilePath(orderedPath, userFolder, kOrderedFileName) != 0 || !MergeRecordPath(recordPath, userFolder) ||
      UserFilePath(pendingPath, userFolder, kPendingFileName) != 0 || !JoinPath(merging, mergeTarget, kMergingSuffix)) {
    ReportProblem(LineDesktopLogWriteProblem, DesktopStatus::Ok);
    return AutomergeOutcome::Failed;
  }

  // A merge record that describes the log as it stands now: a session
  // stopped after its merge and before the handheld cleared its marks, so
  // the lines the record holds for that state are in the log already and
  // only the others are merged.
  const char* uploads = palmLogPath;
  MergeRecordHead head;
  memset(&head, 0, sizeof head);
  RecordSection matched = {0, 0};
  RecordMatch match = MatchMergeRecord(recordPath, mergeTarget, &head, &matched);
  if (match == RecordMatch::LogUnreadable) {
    Report(LineDesktopLogReadProblem);
    return AutomergeOutcome::Failed;
  }
  bool recovering = match == RecordMatch::Found;
  if (recovering) {
    uint32_t remaining = 0;
    if (SubtractRecordedLines(palmLogPath, recordPath, matched, pendingPath, &remaining) != DesktopStatus::Ok) {
      RemoveWorkFile(pendingPath);
      Report(LineDesktopLogReadProblem);
      return AutomergeOutcome::Failed;
    }
    if (remaining == 0) {
      // Every uploaded entry is in the log already.
      RemoveWorkFile(pendingPath);
      ReportMerged(mergeTarget);
      return AutomergeOutcome::Done;
    }
    uploads = pendingPath;
  }

  // The backup: the target with its last three characters replaced by "bak".
  char backup[MergeTargetSize];
  memcpy(backup, mergeTarget, targetLength + 1);
  memcpy(backup + targetLength - 3, "bak", 3);
  // The copy is on the disk when it returns, before the merge is put in
  // place.
  DesktopStatus copied =
      strcmp(backup, mergeTarget) == 0 ? DesktopStatus::BadArgument : DesktopCopyFile(mergeTarget, backup);
  if (copied != DesktopStatus::Ok) {
    if (uploads == pendingPath) RemoveWorkFile(pendingPath);
    ReportProblem(LineDesktopLogBackupProblem, copied);
    return AutomergeOutcome::Failed;
  }

  // The merge, with the uploads as they are; when they turn out not to be
  // in date order (the handheld sends its records in record order), once
  // more from the start with them put in date order.
  TemporaryFile merge(merging, mergeTarget);
  const char* mergeInput = uploads;
  MergeRun run = MergeRun::ReadFailed;
  // The first failure of a write, flush, close or replace: what the
  // problem line says.
  DesktopStatus writeStatus = DesktopStatus::Ok;
  for (;;) {
    bool backupMissing = false;
    run = MergeOnce(backup, mergeInput, dayFirstDates, &merge, &head, &writeStatus, &backupMissing);
    if (backupMissing) {
      if (uploads == pendingPath) RemoveWorkFile(pendingPath);
      if (mergeInput == orderedPath) RemoveWorkFile(orderedPath);
      merge.Abandon();
      ReportProblem(LineDesktopLogBackupProblem, DesktopStatus::Ok);
      return AutomergeOutcome::Failed;
    }
    if (run != MergeRun::OutOfOrder) break;
    DesktopStatus orderStatus = DesktopStatus::Ok;
    UploadOrder order = mergeInput == uploads ? OrderUploadsByDate(uploads, orderedPath, dayFirstDates, &orderStatus)
                                              : UploadOrder::ReadFailed;  // ordered, yet not in order: changed
    if (order != UploadOrder::Ordered) {
      if (uploads == pendingPath) RemoveWorkFile(pendingPath);
      if (mergeInput == orderedPath) RemoveWorkFile(orderedPath);
      merge.Abandon();
      if (order == UploadOrder::WriteFailed) {
        ReportProblem(LineDesktopLogWriteProblem, orderStatus);
      } else {
        Report(LineDesktopLogReadProblem);
      }
      return AutomergeOutcome::Failed;
    }
    mergeInput = orderedPath;
  }
  if (uploads == pendingPath) RemoveWorkFile(pendingPath);
  if (mergeInput == orderedPath) RemoveWorkFile(orderedPath);
  // What the next automerge compares the log with, should this session stop
  // before the handheld clears its marks.
  if (run == MergeRun::Whole) {
    writeStatus = WriteMergeRecord(userFolder, palmLogPath, recordPath, head, recovering ? &matched : nullptr);
    if (writeStatus != DesktopStatus::Ok) run = MergeRun::WriteFailed;
  }
  if (run == MergeRun::Whole) {
    writeStatus = merge.Commit();
    if (writeStatus != DesktopStatus::Ok) run = MergeRun::WriteFailed;
  }
  if (run != MergeRun::Whole) {
    merge.Abandon();
    if (run == MergeRun::ReadFailed) {
      Report(LineDesktopLogReadProblem);
    } else if (run == MergeRun::BadHeader) {
      // The log changed after it was checked.
      Report(LineDesktopLogHeaderCountsDamaged);
    } else {
      ReportProblem(LineDesktopLogWriteProblem, writeStatus);
    }
    return AutomergeOutcome::Failed;
  }

  ReportMerged(mergeTarget);
  return AutomergeOutcome::Done;
}
