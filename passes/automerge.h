// The automerge: merges the entries just uploaded to "PalmLog.dat" into the
// desktop program's log, in date order, after backing that log up.
//
// Promises:
// - the desktop log holds, byte for byte, either its old content or the
//   whole merge, whatever fails and wherever the process stops: the merge is
//   written into "<log>.merging" beside it, forced to the disk and then put
//   in the log's place in one step;
// - every line of the desktop log is carried through unchanged, whatever its
//   length, its line end (CR LF, CR or LF) or the bytes it holds; a last
//   line without a line end gets CR LF;
// - an entry is never merged twice: before the log is replaced, a merge
//   record ("MergeRecord.dat" in the user's folder) is put on the disk: a
//   head line with the length and checksum of the merged log and of the log
//   the merge started from, then the uploaded lines the merged log holds,
//   then those the log already held from an earlier record.  It is dropped
//   once the handheld has cleared its change marks (ForgetMergeRecord).
//   When a later automerge finds the log in one of the two states, the
//   uploaded lines the record holds for that state are in the log already
//   and only the others are merged; a record that matches neither is stale.
#ifndef KRV_PASSES_AUTOMERGE_H
#define KRV_PASSES_AUTOMERGE_H

#include <stdint.h>

// Outcomes of RunAutomerge.
enum AutomergeOutcome {
  AutomergeDone = 0,   // merged, nothing to merge, or no automerge set up
  AutomergeFailed = 1  // the uploaded entries did not reach the desktop log
};

// Finds the desktop log, then merges "PalmLog.dat" of `userFolder` into it,
// ordering dates by bit 0 of `dayFirstDates`.  Reports through the HotSync
// log; returns an AutomergeOutcome.  Leftover work files of an earlier,
// interrupted automerge are removed first.
int RunAutomerge(uint32_t uploadedCount, uint8_t dayFirstDates, const char* userFolder);

// Drops the merge record of `userFolder`: called once the handheld has
// cleared the change marks of the entries it describes.
void ForgetMergeRecord(const char* userFolder);

#endif
