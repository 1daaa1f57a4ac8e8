// The invariants every session must keep, whatever fails in it, checked on
// snapshots of a home taken before and after:
//   1 an entry marked changed on the handheld is in the desktop log (the
//     merge target; "PalmLog.dat" for an upload of the whole log or without
//     automerge) exactly once, or still marked and not in it;
//   2 an entry line of the download file ("Download.dat", or "PalmLog.dat"
//     for a hard-reset restore) is on the handheld exactly once, or still
//     waiting in that file and not loaded; never twice, never altered;
//     after a hard reset with "Download.dat" waiting, the same holds for the
//     entry lines of the last upload ("PalmLog.dat"), which wait in
//     "Restore.dat" (or "PalmLog.dat") until they are on the handheld;
//   3 the desktop log is byte for byte its old content or the whole merge;
//   4 the previous "PalmLog.dat" survives in "PalmLog.dat", "PalmLog.bak"
//     or, while a restore is unfinished, "Restore.dat", until a new upload
//     is whole;
//   5 no log line reports success for work that did not happen, and a
//     session that fell short of a clean one says so in a line of its own.
// After the clean recovery sessions the work must be finished: nothing
// still marked, nothing still waiting (every entry of the last upload and of
// the download file on the handheld exactly once after a hard reset), no
// temporary file left behind.
#ifndef KRV_TESTS_SWEEPS_SESSION_INVARIANTS_H
#define KRV_TESTS_SWEEPS_SESSION_INVARIANTS_H

#include <stdint.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/sweeps/sweep_home.h"

namespace krvsweep {

struct RecordState {
  int category = 0;
  uint8_t attributes = 0;
  std::string data;
  std::string Line() const;  // the record's text as a transfer-file line
};

// Everything of a home the invariants look at.
struct HomeState {
  bool handheldReadable = true;
  std::string handheldError;
  bool hasLog = false;
  bool hasAppInfo = false;
  std::string appInfo;
  std::vector<RecordState> records;
  std::map<std::string, std::string> files;  // path under the root -> bytes (handheld included)

  bool Has(const std::string& path) const { return files.count(path) != 0; }
  std::string File(const std::string& path) const;  // "" when missing
};

// Reads the home at `root` without changing it: the files byte for byte,
// and the training log as the virtual handheld loads it, its change log
// replayed (from a copy of the handheld folder beside the root, which the
// virtual handheld of this process is pointed at to read it).
HomeState Snapshot(const std::string& root);

// What one session run reported.
struct SessionRun {
  bool finished = false;  // OpenConduit returned and the process ended normally
  bool killed = false;    // ended on purpose at the planned point
  std::string how;        // for anything else: the signal, the exit status
  int32_t result = 0;
  std::vector<std::string> log;  // HotSync log lines
};

// The outcome of clean sessions of the kind on the prepared home.
struct Reference {
  HomeState afterOne;                // after one clean session
  std::set<std::string> filesAfterTwo;  // the files after two clean sessions
};

class InvariantChecker {
 public:
  InvariantChecker(const SessionShape& shape, const std::string& root, const HomeState& original,
                   const Reference* reference)
      : shape_(shape), root_(root), original_(original), reference_(reference) {}

  // One session that ran from `pre` to `post`.  `first` when `pre` is the
  // original home (the reference applies to it).  A killed run is checked
  // for what survives a kill only (no log).
  std::vector<std::string> CheckSession(const HomeState& pre, const HomeState& post, const SessionRun& run,
                                        bool first) const;
  // After a clean retry session: the work is done, nothing left behind.
  std::vector<std::string> CheckFinished(const HomeState& post) const;

 private:
  std::string DesktopLogPath() const;   // under the root; "" without automerge
  std::string Invariant1Target() const;  // the file marked entries must reach
  std::string DownloadSource() const;    // the file whose entry lines are loaded
  bool Purges() const { return shape_.syncType == 3 && DownloadSource() != "user/PalmLog.dat"; }
  std::vector<std::string> MarkedLines(const HomeState& state) const;
  std::vector<std::string> SourceLines() const;
  // The entry lines a hard reset restores when they are not the download
  // source themselves (a download file waited): the last upload's.
  std::vector<std::string> RestoreLines() const;
  bool WholeUpload(const HomeState& pre, const HomeState& post, bool first) const;
  bool WholeMerge(const std::string& old, const std::string& now) const;
  bool FellShort(const HomeState& post) const;

  SessionShape shape_;
  std::string root_;
  const HomeState& original_;
  const Reference* reference_;
};

// Lines of a text split at CR LF (a last line without CR LF is kept).
std::vector<std::string> SplitLines(const std::string& text);
// Whether the line is an entry line, by the transfer file's IsEntryLine.
bool IsEntryLine(const std::string& line);

}  // namespace krvsweep

#endif
