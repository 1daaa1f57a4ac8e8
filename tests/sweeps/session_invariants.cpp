/*
 * Snapshots a home and judges it against a set of numbered data invariants after sweep sessions.
 * Snapshot records every regular file's bytes by relative path, plus the handheld's KRVLog records
 * as the virtual handheld would load them, read from a throwaway copy so the home is untouched. An
 * InvariantChecker holds the home's original state, the session shape and an optional clean-run
 * Reference. CheckSession compares the snapshots taken before and after one session with that
 * session's log. CheckFinished then judges the home after a clean retry against the original.
 * Callers snapshot before and after each session and pass those states in order.
 */
#include "tests/sweeps/session_invariants.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "formats/transfer_file.h"
#include "host/handheld_access/handheld_access.h"
#include "host/sync_manager/virtual_handheld.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace krvsweep {
namespace {

// Paths relative to the home root. Invariant 4 accepts the previous upload surviving in any of
// these three files.
const char kPalmLog[] = "user/PalmLog.dat";
const char kPalmBak[] = "user/PalmLog.bak";
const char kRestoreSource[] = "user/Restore.dat";

// Lines that report work done or a plain fact; any other line of the
// conduit tells of a problem.
const char* const kInformative[] = {
    "Korvalo - Uploaded ",         "Korvalo - Downloaded ",          "Korvalo - Updated sports",
    "Korvalo - Purged existing",   "Korvalo - Database created",     "Korvalo - Restoring data",
    "Korvalo - No new entries to", "Korvalo - Handheld was reset",   "Korvalo - Created default",
};

// A prefix longer than the text compares unequal, so it gives false rather than reading past the
// end.
bool StartsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

// An empty file counts as whole and a one-byte file never does. For example, "a\r\n" is true and
// "a\r" is false; this tells a torn write.
bool EndsWithLineEnd(const std::string& text) {
  return text.empty() || (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0);
}

// The last field of an entry line: the note that names it in messages.
std::string NoteOf(const std::string& line) {
  // A line without a tab is its own note.
  size_t tab = line.rfind('\t');
  return tab == std::string::npos ? line : line.substr(tab + 1);
}

// Counts exact whole-line matches, so a line repeated in the vector counts each time; the
// duplicate checks rely on this.
size_t CountOf(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

// Collects broken entries of one kind into one message with a few examples.
class Tally {
 public:
  // Add counts every example but keeps only the first three. For five adds a..e, Report gives
  // "what: 5 (a, b, c, ...)"; with none added it pushes nothing.
  explicit Tally(std::string what) : what_(std::move(what)) {}
  void Add(const std::string& example) {
    if (count_++ < 3) examples_ += (examples_.empty() ? "" : ", ") + example;
  }
  void Report(std::vector<std::string>* out) const {
    if (count_ == 0) return;
    out->push_back(what_ + ": " + std::to_string(count_) + " (" + examples_ + (count_ > 3 ? ", ..." : "") + ")");
  }

 private:
  std::string what_;
  size_t count_ = 0;
  std::string examples_;
};

// Keeps the records' load order and their duplicates, so callers can count doubles. Records of
// category 15 are always left out, and markedOnly keeps only records with attribute bit 0x40.
std::vector<std::string> HandheldLines(const HomeState& state, bool markedOnly) {
  std::vector<std::string> lines;
  for (const RecordState& record : state.records) {
    if (record.category == 15) continue;
    if (markedOnly && (record.attributes & 0x40) == 0) continue;
    lines.push_back(record.Line());
  }
  return lines;
}

// Returns the first matching record outside category 15, or null; a later duplicate is not seen.
const RecordState* FindRecord(const HomeState& state, const std::string& line) {
  for (const RecordState& record : state.records) {
    if (record.category != 15 && record.Line() == line) return &record;
  }
  return nullptr;
}

// Assumes the text starts with the prefix and parses the decimal digits right after it. "Korvalo -
// Uploaded 12 entries" gives 12; a non-digit there gives 0.
uint32_t NumberAfter(const std::string& text, const std::string& prefix) {
  return static_cast<uint32_t>(strtoul(text.c_str() + prefix.size(), nullptr, 10));
}

}  // namespace

// Drops the first two bytes, one trailing NUL, and turns the remaining NULs into tabs. Data
// "xyA\0B\0" gives "A\tB"; data of two bytes or fewer gives "".
std::string RecordState::Line() const {
  if (data.size() <= 2) return std::string();
  std::string text = data.substr(2);
  if (!text.empty() && text.back() == '\0') text.pop_back();
  std::replace(text.begin(), text.end(), '\0', '\t');
  return text;
}

std::string HomeState::File(const std::string& path) const {
  auto found = files.find(path);
  return found == files.end() ? std::string() : found->second;
}

// Splits only on CRLF, so a lone LF stays inside a line. A final CRLF adds no empty line, while a
// tail without CRLF is kept as a line. "a\r\nb" gives {a, b} and "a\r\n" gives {a}.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// Forwards to the global IsEntryLine with the string's bytes and length.
bool IsEntryLine(const std::string& line) {
  return ::IsEntryLine(line.c_str(), static_cast<uint32_t>(line.size()));
}

// When KRVLog.pdb is absent, the records stay empty. The handheld is marked unreadable only if the
// handheld folder itself is missing.
HomeState Snapshot(const std::string& root) {
  HomeState state;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    state.files[fs::relative(entry.path(), root).string()] = krvtest::ReadFileBytes(entry.path().string());
  }
  if (!state.Has("handheld/KRVLog.pdb")) {
    if (!fs::is_directory(root + "/handheld")) {
      state.handheldReadable = false;
      state.handheldError = "no handheld folder";
    }
    return state;
  }
  // The handheld as the virtual handheld loads it after a stop: the .pdb
  // with its change log replayed.  The load folds the log into the file, so
  // it reads a copy and the home stays as the session left it.
  std::string handheld = (fs::temp_directory_path() / ("krv-handheld-read-" + std::to_string(getpid()))).string();
  // The copy folder is named by process id and cleared first, so a leftover from an earlier failed
  // read is not mixed into this copy.
  std::error_code ignored;
  fs::remove_all(handheld, ignored);
  std::error_code copied;
  fs::copy(root + "/handheld", handheld, fs::copy_options::recursive, copied);
  HandheldDatabaseView log;
  std::string error = copied ? "cannot copy the handheld folder to read it: " + copied.message() : std::string();
  // Short-circuits: a failed copy skips setting the folder and the read, and `error` then carries
  // the copy's message.
  bool read = !copied && VirtualHandheldSetFolder(handheld.c_str()) == 0 && ReadHandheldDatabase("KRVLog", &log, &error);
  // Called whether or not the read worked, then the copy is removed, so the next Snapshot starts
  // from nothing.
  VirtualHandheldClearJournal();
  fs::remove_all(handheld, ignored);
  if (!read) {
    state.handheldReadable = false;
    state.handheldError = error;
    return state;
  }
  state.hasLog = true;
  state.hasAppInfo = log.hasAppInfo;
  state.appInfo = log.appInfo;
  for (const HandheldRecordView& view : log.records) {
    RecordState record;
    record.category = view.category;
    record.attributes = view.attributes;
    record.data = view.data;
    state.records.push_back(record);
  }
  return state;
}

// Without MergeLog.txt, INI or registry homes use the fixed path. Otherwise the path is
// MergeLog.txt's content with trailing CR/LF stripped, made relative to root_. For root "/t/h" and
// content "/t/h/desktop/x.txt\r\n" it gives "desktop/x.txt". A target outside the root, or no
// MergeLog.txt, gives "", which turns off the desktop log checks.
std::string InvariantChecker::DesktopLogPath() const {
  // The homes whose log is named by the INI or the registry keep it where
  // the others' "MergeLog.txt" names it.
  if (!original_.Has("user/MergeLog.txt") && (original_.Has("windows/KRVWIN.INI") || original_.Has("registry.reg"))) {
    return "desktop/Season.DAT";
  }
  std::string target = original_.File("user/MergeLog.txt");
  while (!target.empty() && (target.back() == '\n' || target.back() == '\r')) target.pop_back();
  std::string prefix = root_ + "/";
  return StartsWith(target, prefix) ? target.substr(prefix.size()) : std::string();
}

// Sync type 2, or a home with no desktop log, sends marked entries to PalmLog.dat instead.
std::string InvariantChecker::Invariant1Target() const {
  std::string desktop = DesktopLogPath();
  return shape_.syncType == 2 || desktop.empty() ? kPalmLog : desktop;
}

// Download.dat is preferred over Download.dat.dat. With reset state 2 and neither file present,
// the old PalmLog.dat is what goes back to the handheld.
std::string InvariantChecker::DownloadSource() const {
  if (original_.Has("user/Download.dat")) return "user/Download.dat";
  if (original_.Has("user/Download.dat.dat")) return "user/Download.dat.dat";
  if (shape_.resetState == 2 && original_.Has(kPalmLog)) return kPalmLog;
  return std::string();
}

std::vector<std::string> InvariantChecker::MarkedLines(const HomeState& state) const {
  return HandheldLines(state, true);
}

// Restore lines are checked only for a reset handheld whose download comes from a download file,
// so PalmLog.dat is restored separately. They are taken from the original home, not from `pre`.
std::vector<std::string> InvariantChecker::RestoreLines() const {
  std::vector<std::string> lines;
  if (shape_.resetState != 2 || DownloadSource() == kPalmLog || !original_.Has(kPalmLog)) return lines;
  for (const std::string& line : SplitLines(original_.File(kPalmLog))) {
    if (IsEntryLine(line)) lines.push_back(line);
  }
  return lines;
}

// Read from the original home, so entries stay judged even after the session consumed or removed
// the download file.
std::vector<std::string> InvariantChecker::SourceLines() const {
  std::vector<std::string> lines;
  std::string source = DownloadSource();
  if (source.empty()) return lines;
  for (const std::string& line : SplitLines(original_.File(source))) {
    if (IsEntryLine(line)) lines.push_back(line);
  }
  return lines;
}

// A new "PalmLog.dat" that is a whole upload of the session that wrote it.
bool InvariantChecker::WholeUpload(const HomeState& pre, const HomeState& post, bool first) const {
  // With a reference, a first session, or any session of sync type 2, must match the clean run
  // byte for byte.
  std::string now = post.File(kPalmLog);
  if (reference_ != nullptr && (first || shape_.syncType == 2)) return now == reference_->afterOne.File(kPalmLog);
  // Otherwise every line, headers included, must be a marked line of the original or of `pre`, and
  // every line marked in `pre` must be present.
  if (!EndsWithLineEnd(now)) return false;
  std::vector<std::string> lines = SplitLines(now);
  std::vector<std::string> allowed = MarkedLines(original_);
  std::vector<std::string> due = MarkedLines(pre);
  allowed.insert(allowed.end(), due.begin(), due.end());
  for (const std::string& line : lines) {
    if (CountOf(allowed, line) == 0) return false;
  }
  for (const std::string& line : due) {
    if (CountOf(lines, line) == 0) return false;
  }
  return true;
}

// `now` is `old` with uploaded entry lines put between its lines, every old
// line kept whole and in order, nothing else added.
bool InvariantChecker::WholeMerge(const std::string& old, const std::string& now) const {
  // Matches the old lines greedily in order and lets each other line through only if it was marked
  // in the original. Old {A,B} with now {A,X,B}, X marked, passes; now {A,X} fails because B is
  // never reached.
  if (!EndsWithLineEnd(now)) return false;
  std::vector<std::string> oldLines = SplitLines(old);
  std::vector<std::string> allowed = MarkedLines(original_);
  size_t j = 0;
  for (const std::string& line : SplitLines(now)) {
    if (j < oldLines.size() && line == oldLines[j]) {
      ++j;
    } else if (CountOf(allowed, line) == 0) {
      return false;
    }
  }
  return j == oldLines.size();
}

bool InvariantChecker::FellShort(const HomeState& post) const {
  // Dereferences reference_ without a check, so callers test it first. Records are compared as
  // sorted multisets, so their order on the handheld does not matter.
  const HomeState& clean = reference_->afterOne;
  for (const char* path : {kPalmLog, "user/Download.dat", "user/Download.bak"}) {
    if (post.Has(path) != clean.Has(path)) return true;
  }
  if (post.File(kPalmLog) != clean.File(kPalmLog)) return true;
  std::string desktop = DesktopLogPath();
  if (!desktop.empty() && post.File(desktop) != clean.File(desktop)) return true;
  if (post.hasLog != clean.hasLog || post.appInfo != clean.appInfo) return true;
  auto key = [](const RecordState& r) { return std::to_string(r.category) + "/" + std::to_string(r.attributes) + "/" + r.data; };
  std::vector<std::string> a, b;
  for (const RecordState& r : post.records) a.push_back(key(r));
  for (const RecordState& r : clean.records) b.push_back(key(r));
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  return a != b;
}

std::vector<std::string> InvariantChecker::CheckSession(const HomeState& pre, const HomeState& post,
                                                        const SessionRun& run, bool first) const {
  std::vector<std::string> broken;
  // For a killed session only invariant 4 is judged here; the rest waits for the following
  // session's check.
  if (run.killed) {
    // What a killed session leaves is judged after the next one; only the
    // previous upload must have outlived the kill itself.
    if (pre.Has(kPalmLog)) {
      std::string old = pre.File(kPalmLog);
      bool kept = (post.Has(kPalmLog) && post.File(kPalmLog) == old) || (post.Has(kPalmBak) && post.File(kPalmBak) == old) ||
                  (post.Has(kRestoreSource) && post.File(kRestoreSource) == old);
      if (!kept && !(post.Has(kPalmLog) && WholeUpload(pre, post, first))) {
        broken.push_back("inv 4: killed mid-session, the previous PalmLog.dat is in neither PalmLog.dat, PalmLog.bak nor Restore.dat, and the new upload is not whole");
      }
    }
    return broken;
  }
  // Both this line and an unreadable handheld are reported, and the data checks that need records
  // are then skipped.
  if (!run.finished) broken.push_back("no crash: the session " + run.how);
  if (!post.handheldReadable) {
    broken.push_back("the handheld's KRVLog cannot be read: " + post.handheldError);
  }

  // 1: marked entries reach their target exactly once or stay marked.
  if (post.handheldReadable) {
    std::vector<std::string> target = SplitLines(post.File(Invariant1Target()));
    Tally twice("inv 1: marked entries in " + Invariant1Target() + " more than once");
    Tally lost("inv 1: marked entries neither in " + Invariant1Target() + " nor still marked");
    for (const std::string& line : MarkedLines(original_)) {
      // An original marked line passes when it reached the target once, or when it is still on the
      // handheld and still marked.
      size_t count = CountOf(target, line);
      const RecordState* record = FindRecord(post, line);
      bool marked = record != nullptr && (record->attributes & 0x40) != 0;
      if (count > 1) twice.Add(NoteOf(line));
      if (count == 0 && !marked) lost.Add(NoteOf(line));
    }
    twice.Report(&broken);
    lost.Report(&broken);
  }

  // 2: download entries are on the handheld once or still waiting.
  std::string source = DownloadSource();
  if (post.handheldReadable && !source.empty()) {
    // Waiting lines are the source file's lines in `post`. When PalmLog.dat is the source,
    // Restore.dat's lines count too.
    std::vector<std::string> waiting = post.Has(source) ? SplitLines(post.File(source)) : std::vector<std::string>();
    if (source == kPalmLog) {
      // An unfinished restore keeps the last upload as Restore.dat.
      std::vector<std::string> kept = SplitLines(post.File(kRestoreSource));
      waiting.insert(waiting.end(), kept.begin(), kept.end());
    }
    std::vector<std::string> onHandheld = HandheldLines(post, false);
    Tally twice("inv 2: entries of " + source + " on the handheld more than once");
    Tally lost("inv 2: entries of " + source + " neither on the handheld nor waiting");
    Tally altered("inv 2: entries of " + source + " stored otherwise than by a clean session");
    for (const std::string& line : SourceLines()) {
      size_t count = CountOf(onHandheld, line);
      // A doubled entry is excused when any log line names its note, since the session then
      // reported it.
      if (count > 1) {
        bool named = false;
        for (const std::string& text : run.log) named = named || text.find(NoteOf(line)) != std::string::npos;
        if (!named) twice.Add(NoteOf(line));
      }
      if (count == 0 && CountOf(waiting, line) == 0) lost.Add(NoteOf(line));
      // Compares data and category with the clean run only when a reference exists and the entry
      // was found in both states.
      const RecordState* clean = reference_ != nullptr ? FindRecord(reference_->afterOne, line) : nullptr;
      const RecordState* stored = FindRecord(post, line);
      if (clean != nullptr && stored != nullptr && (clean->data != stored->data || clean->category != stored->category)) {
        altered.Add(NoteOf(line));
      }
    }
    twice.Report(&broken);
    lost.Report(&broken);
    altered.Report(&broken);
  }
  std::vector<std::string> restoreLines = RestoreLines();
  if (post.handheldReadable && !restoreLines.empty()) {
    std::vector<std::string> onHandheld = HandheldLines(post, false);
    std::vector<std::string> waiting = SplitLines(post.File(kRestoreSource));
    // Last-upload entries may also still wait in PalmLog.dat itself.
    std::vector<std::string> inUpload = SplitLines(post.File(kPalmLog));
    waiting.insert(waiting.end(), inUpload.begin(), inUpload.end());
    Tally twice("inv 2: entries of the last upload on the handheld more than once");
    Tally lost("inv 2: entries of the last upload neither on the handheld nor waiting in Restore.dat or PalmLog.dat");
    for (const std::string& line : restoreLines) {
      size_t count = CountOf(onHandheld, line);
      if (count > 1) twice.Add(NoteOf(line));
      if (count == 0 && CountOf(waiting, line) == 0) lost.Add(NoteOf(line));
    }
    twice.Report(&broken);
    lost.Report(&broken);
  }

  // 3: the desktop log is its old content or the whole merge.
  std::string desktop = DesktopLogPath();
  // Judged only when the desktop log existed before the session; a first session equal to the
  // clean run's log passes outright.
  if (!desktop.empty() && pre.Has(desktop)) {
    std::string old = pre.File(desktop);
    std::string now = post.File(desktop);
    bool clean = first && reference_ != nullptr && now == reference_->afterOne.File(desktop);
    if (!post.Has(desktop)) {
      broken.push_back("inv 3: the desktop log is gone");
    } else if (now != old && !clean && !WholeMerge(old, now)) {
      broken.push_back("inv 3: the desktop log is neither its old content nor a whole merge (" +
                       std::to_string(old.size()) + " -> " + std::to_string(now.size()) + " bytes)");
    }
  }

  // 4: the previous upload survives until a new one is whole.
  if (pre.Has(kPalmLog)) {
    // Same test as the killed branch above, applied to every finished session.
    std::string old = pre.File(kPalmLog);
    bool kept = (post.Has(kPalmLog) && post.File(kPalmLog) == old) || (post.Has(kPalmBak) && post.File(kPalmBak) == old) ||
                (post.Has(kRestoreSource) && post.File(kRestoreSource) == old);
    if (!kept && !(post.Has(kPalmLog) && WholeUpload(pre, post, first))) {
      broken.push_back("inv 4: the previous PalmLog.dat is in neither PalmLog.dat, PalmLog.bak nor Restore.dat, and the new upload is not whole");
    }
  }

  // 5: success lines tell of work that happened; shortfalls are reported.
  if (run.finished && post.handheldReadable) {
    // True once any log line starts with none of the informative prefixes; such a line counts as
    // the session reporting a shortfall.
    bool problemLine = false;
    bool restoring = false;  // the next "Downloaded" line is the restore's
    for (const std::string& text : run.log) {
      if (StartsWith(text, "Korvalo - Restoring data")) restoring = true;
      bool informative = false;
      for (const char* prefix : kInformative) informative = informative || StartsWith(text, prefix);
      problemLine = problemLine || !informative;
      // Must be tested before the shorter "Korvalo - Uploaded " prefix, which also matches this
      // line.
      if (StartsWith(text, "Korvalo - Uploaded entries merged into")) {
        std::vector<std::string> log = SplitLines(post.File(desktop));
        for (const std::string& line : SplitLines(post.File(kPalmLog))) {
          if (IsEntryLine(line) && CountOf(log, line) == 0) {
            broken.push_back("inv 5: '" + text + "' but " + NoteOf(line) + " of PalmLog.dat is not in the desktop log");
            break;
          }
        }
      } else if (StartsWith(text, "Korvalo - Uploaded ")) {
        // The claimed count must equal PalmLog.dat's entry lines, the file must end whole, and
        // each entry must have been on the handheld before the session.
        uint32_t claimed = NumberAfter(text, "Korvalo - Uploaded ");
        std::string upload = post.File(kPalmLog);
        uint32_t entries = 0;
        bool known = true;
        std::vector<std::string> handheld = HandheldLines(pre, false);
        for (const std::string& line : SplitLines(upload)) {
          if (!IsEntryLine(line)) continue;
          ++entries;
          known = known && CountOf(handheld, line) != 0;
        }
        if (!post.Has(kPalmLog) || !EndsWithLineEnd(upload) || entries != claimed || !known) {
          broken.push_back("inv 5: '" + text + "' but PalmLog.dat holds " + std::to_string(entries) +
                           (known && EndsWithLineEnd(upload) ? " whole entry lines" : " entry lines, not all whole"));
        }
      } else if (StartsWith(text, "Korvalo - Downloaded ") && restoring && !restoreLines.empty()) {
        // Reset so only the first "Downloaded" after "Restoring data" is judged against the
        // restore lines; later ones fall to the next branch.
        restoring = false;
        uint32_t claimed = NumberAfter(text, "Korvalo - Downloaded ");
        std::vector<std::string> before = HandheldLines(pre, false);
        std::vector<std::string> after = HandheldLines(post, false);
        long added = 0;
        for (const std::string& line : restoreLines) {
          added += static_cast<long>(CountOf(after, line)) - static_cast<long>(CountOf(before, line));
        }
        long uncertain = 0;
        // Counts log lines starting "Error ". With claimed 3 and two such lines, 3 to 5 added
        // entries pass.
        for (const std::string& other : run.log) uncertain += other.compare(0, 6, "Error ") == 0 ? 1 : 0;
        if (added < static_cast<long>(claimed) || added > static_cast<long>(claimed) + uncertain) {
          broken.push_back("inv 5: '" + text + "' but " + std::to_string(added) +
                           " entries of the last upload arrived on the handheld");
        }
      } else if (StartsWith(text, "Korvalo - Downloaded ") && !source.empty()) {
        restoring = false;
        uint32_t claimed = NumberAfter(text, "Korvalo - Downloaded ");
        std::vector<std::string> before = HandheldLines(pre, false);
        std::vector<std::string> after = HandheldLines(post, false);
        long added = 0;
        for (const std::string& line : SourceLines()) {
          // When Purges() holds, entries already on the handheld before are not subtracted, since
          // the session removes them first.
          added += static_cast<long>(CountOf(after, line)) - (Purges() ? 0 : static_cast<long>(CountOf(before, line)));
        }
        // A write the log reports as failed may still have been stored when
        // only its answer was lost; such entries may come on top.
        long uncertain = 0;
        for (const std::string& other : run.log) uncertain += other.compare(0, 6, "Error ") == 0 ? 1 : 0;
        if (added < static_cast<long>(claimed) || added > static_cast<long>(claimed) + uncertain) {
          broken.push_back("inv 5: '" + text + "' but " + std::to_string(added) + " entries of " + source +
                           " arrived on the handheld");
        }
      } else if (StartsWith(text, "Korvalo - Updated sports") && reference_ != nullptr &&
                 post.appInfo != reference_->afterOne.appInfo) {
        broken.push_back("inv 5: '" + text + "' but the handheld's sports and keywords differ from a clean session's");
      }
    }
    // Checked only for a first session with a reference that returned 0 and logged no problem
    // line.
    if (first && reference_ != nullptr && run.result == 0 && !problemLine && FellShort(post)) {
      broken.push_back("inv 5: the session fell short of a clean one and no log line says so");
    }
  }
  return broken;
}

std::vector<std::string> InvariantChecker::CheckFinished(const HomeState& post) const {
  std::vector<std::string> broken;
  if (!post.handheldReadable) return broken;  // reported by CheckSession
  // Uploads are expected for sync types 0 to 2 unless the handheld was reset; downloads for types
  // 0, 1 and 3, or after a reset.
  bool uploads = shape_.syncType >= 0 && shape_.syncType <= 2 && shape_.resetState != 2;
  if (uploads) {
    std::vector<std::string> target = SplitLines(post.File(Invariant1Target()));
    Tally missing("after a clean retry, inv 1: marked entries not in " + Invariant1Target() + " exactly once, or still marked");
    for (const std::string& line : MarkedLines(original_)) {
      const RecordState* record = FindRecord(post, line);
      // After the retry each marked line must be in the target exactly once and no longer marked;
      // a line whose record is gone passes if counted once.
      if (CountOf(target, line) != 1 || (record != nullptr && (record->attributes & 0x40) != 0)) {
        missing.Add(NoteOf(line));
      }
    }
    missing.Report(&broken);
  }
  bool downloads = shape_.syncType == 0 || shape_.syncType == 1 || shape_.syncType == 3 || shape_.resetState == 2;
  std::string source = DownloadSource();
  if (downloads && !source.empty()) {
    std::vector<std::string> onHandheld = HandheldLines(post, false);
    Tally missing("after a clean retry, inv 2: entries of " + source + " not on the handheld exactly once");
    for (const std::string& line : SourceLines()) {
      if (CountOf(onHandheld, line) != 1) missing.Add(NoteOf(line));
    }
    missing.Report(&broken);
    // A download file other than PalmLog.dat must have been consumed by now.
    if (source != kPalmLog && post.Has(source)) {
      broken.push_back("after a clean retry, inv 2: " + source + " still waits");
    }
  }
  std::vector<std::string> restoreLines = RestoreLines();
  if (!restoreLines.empty()) {
    std::vector<std::string> onHandheld = HandheldLines(post, false);
    Tally missing("after the recovery sessions, inv 2: entries of the last upload not on the handheld exactly once");
    for (const std::string& line : restoreLines) {
      if (CountOf(onHandheld, line) != 1) missing.Add(NoteOf(line));
    }
    missing.Report(&broken);
  }
  if (post.Has(kRestoreSource)) broken.push_back("after the recovery sessions: Restore.dat still waits");
  // Over both sessions the desktop log took in uploaded entries and nothing
  // else: a log torn by the first session and kept by the second is caught.
  std::string desktop = DesktopLogPath();
  // Compared with the original content rather than `pre`, so damage kept across both sessions is
  // still seen.
  if (!desktop.empty() && original_.Has(desktop)) {
    std::string old = original_.File(desktop);
    std::string now = post.File(desktop);
    if (!post.Has(desktop) || (now != old && !WholeMerge(old, now))) {
      broken.push_back("after a clean retry, inv 3: the desktop log is neither its first content nor a whole merge of it");
    }
  }
  if (reference_ != nullptr) {
    if (post.appInfo != reference_->afterOne.appInfo) {
      broken.push_back("after a clean retry: the handheld's sports and keywords differ from a clean session's");
    }
    // Any file absent after the reference's two clean sessions counts as left behind.
    for (const auto& file : post.files) {
      if (reference_->filesAfterTwo.count(file.first) == 0) broken.push_back("after a clean retry: left behind: " + file.first);
    }
  }
  return broken;
}

}  // namespace krvsweep
