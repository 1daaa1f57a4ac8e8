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
// - an entry is never merged twice: before the log is replaced, a record of
//   what the merge took in ("MergeRecord.dat" in the user's folder: a
//   checksum of the merged log, then the merged "PalmLog.dat") is put on the
//   disk; it is dropped once the handheld has cleared its change marks
//   (ForgetMergeRecord).  When a later automerge finds the record and the
//   log still as that merge left it, the uploaded lines the record holds are
//   already in the log and only the others are merged.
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
