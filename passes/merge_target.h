// Merge target resolution: finds the path of the desktop program's log file,
// the one the automerge rewrites.  Three sources, in order, the first that
// gives a path wins:
//   1. the first line of "MergeLog.txt" in the user's folder (a relative
//      path there is taken from the user's folder);
//   2. the registry key "Software\Ormwell Software\The Korvalo/Windows" of
//      the current user: "Merge Log", else "Default Log" (then stored back as
//      "Merge Log", so the next session finds it there);
//   3. "KRVWIN.INI" in the Windows directory: the folder "Default
//      Directory"/"Name" (default "C:\KRV") joined with the file-name part of
//      "Default Log"/"Name", ".DAT" appended unless it ends in ".DAT" or
//      ".dat"; that path is then recorded in a new "MergeLog.txt".
// A path is never cut: one that would not fit in MergeTargetSize counts as
// no path from its source, since a cut path could name another file.
#ifndef KRV_PASSES_MERGE_TARGET_H
#define KRV_PASSES_MERGE_TARGET_H

#include <stdint.h>

// How the search for the desktop log ended.
enum class [[nodiscard]] MergeTargetResult {
  Resolved,   // the target holds the path, or is empty: no automerge set up
  Unreadable  // a source exists and could not be read: nothing was written
};

// Room of a merge target: 259 characters and a NUL.
constexpr int MergeTargetSize = 260;

// The position of the first `character` in `text` at or after `start`
// (bytes compared), or -1 when there is none or `start` is at or past the
// end of the text (or negative).
int32_t FindChar(int32_t start, const char* text, char character);

// Writes the desktop log's path into `mergeTarget` (NUL-terminated; empty
// when automerge has not been set up).  May store the registry value "Merge
// Log", and may create "MergeLog.txt" in `userFolder` and log "Korvalo -
// Created default \"MergeLog.txt\" file".  Returns Resolved, or Unreadable
// when "MergeLog.txt", the registry key or "KRVWIN.INI" exists but could not
// be read: then `mergeTarget` is empty, nothing was written, and the search
// did not go on to a later source, which could name another file.
MergeTargetResult ResolveMergeTarget(const char* userFolder, char mergeTarget[MergeTargetSize]);

#endif
