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
//   record is put on the disk (passes/merge_record.h), and a later
//   automerge that finds the log in a state the record describes merges
//   only the uploaded lines the record does not account for.
#ifndef KRV_PASSES_AUTOMERGE_H
#define KRV_PASSES_AUTOMERGE_H

#include <stdint.h>

// Outcomes of RunAutomerge.
enum class [[nodiscard]] AutomergeOutcome {
  Done,   // merged, nothing to merge, or no automerge set up
  Failed  // the uploaded entries did not reach the desktop log
};

// Finds the desktop log, then merges "PalmLog.dat" of `userFolder` into it,
// ordering dates by bit 0 of `dayFirstDates`.  Reports through the HotSync
// log; returns how it ended.  Leftover work files of an earlier,
// interrupted automerge are removed first.
AutomergeOutcome RunAutomerge(uint32_t uploadedCount, uint8_t dayFirstDates, const char* userFolder);

#endif
