// The merge record: what an automerge took into the desktop log, so that a
// stopped session never merges the same entries twice.
//
// "MergeRecord.dat" in the user's folder is put on the disk before the
// merged log takes the log's place: a head line with the length and
// checksum of the merged log ("after") and of the log the merge started
// from ("before"), then the uploaded lines the merged log holds, then those
// the log already held from an earlier record.  It is dropped once the
// handheld has cleared its change marks (ForgetMergeRecord).  When a later
// automerge finds the log in one of the two states, the uploaded lines the
// record holds for that state are in the log already and only the others
// are merged; a record that matches neither state is stale and removed.
//
// Lines are compared by the checksum of their bytes as the merge writes
// them (a last line without a line end with CR LF).
#ifndef KRV_PASSES_MERGE_RECORD_H
#define KRV_PASSES_MERGE_RECORD_H

#include <stdint.h>

#include "platform/desktop_services.h"

// The head of a merge record: the two states of the desktop log it
// describes, and how many lines its first section holds.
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

// How a merge record compares with the desktop log.
enum class [[nodiscard]] RecordMatch {
  None,          // no record, or a stale one (now removed)
  Found,         // the log is in a state the record describes
  LogUnreadable  // a record is there and the log could not be read whole
};

// Reads the record at `recordPath` and compares it with the desktop log
// `logPath`.  When there is a record, head->beforeLength and
// head->beforeChecksum receive the log's length and checksum (otherwise the
// head is left as it is); Found puts in *section the record's lines of the
// state the log is in.
RecordMatch MatchMergeRecord(const char* recordPath, const char* logPath, MergeRecordHead* head,
                             RecordSection* section);

// Writes into the work file `pendingPath` the lines of "PalmLog.dat" that
// `section` of the record does not account for: a line goes on when it
// occurs more often in "PalmLog.dat" up to and including it than in the
// section (so of two equal entries, one already merged, one goes on).
// *remaining receives the lines written.  Returns the status of what
// failed, or DesktopStatus::Ok.  Linear in the sizes of both files.
DesktopStatus SubtractRecordedLines(const char* palmLogPath, const char* recordPath, RecordSection section,
                                    const char* pendingPath, uint32_t* remaining);

// Writes the merge record through a temporary put in place in one step: the
// head (its afterLines counted here), the uploaded lines of "PalmLog.dat"
// (all in the merged log), then, when `before` is given, the lines of that
// section of the record found at the start.  Returns the status of what
// failed (the record then stays as it was), or DesktopStatus::Ok once it is
// on the disk.
DesktopStatus WriteMergeRecord(const char* userFolder, const char* palmLogPath, const char* recordPath,
                               MergeRecordHead head, const RecordSection* before);

// The path of the merge record of `userFolder` into `path`; false when it
// does not fit.
bool MergeRecordPath(char path[DesktopMaxPath], const char* userFolder);

// Removes the temporary of a merge record that a stopped session left.
void RemoveMergeRecordLeftover(const char* userFolder);

// Drops the merge record of `userFolder`: called once the handheld has
// cleared the change marks of the entries it describes.
void ForgetMergeRecord(const char* userFolder);

#endif
