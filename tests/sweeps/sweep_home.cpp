/*
 * Builds the prepared homes that the sweeps copy. BuildHome creates the folders and has
 * NameDesktopLog write the one setting that points at the desktop log. SeedHandheld then fills the
 * virtual handheld, the desktop log and the earlier upload files, and each kind adds its own
 * transfer files after that. Entry lines come from EntryLine over a run of ascending dates, so a
 * line's position follows its index. ShapeOf and RecoveryShapes map a kind to the sessions a trial
 * runs. CopyHome clones a prepared home and points its setting at the clone, because each setting
 * holds the absolute path of the home it was written in.
 */
#include "tests/sweeps/sweep_home.h"

#include <stdio.h>

#include <filesystem>
#include <stdexcept>
#include <vector>

#include "formats/entry_dates.h"
#include "host/handheld_access/handheld_access.h"
#include "host/sync_manager/virtual_handheld.h"
#include "tests/support/session_home.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace krvsweep {
namespace {

using krvtest::CrLfLines;
using krvtest::MakeDirs;
using krvtest::WriteFileBytes;

// Tab-separated lines shared by the header, the handheld's app info block and its route records;
// kLetters gives the one-letter sport code that EntryLine writes for sports 0, 1 and 2.
const std::vector<std::string> kSports = {"Run\tRMmpk", "Bike\tBKkph", "Swim\tSmmpm"};
const std::vector<std::string> kKeywords = {"1\tWeather\tRain", "2\tShoes\tNew"};
const std::vector<std::string> kRoutes = {"Park loop\t5.2", "River\t10.0", "Hill repeats\t3.1"};
const char kLetters[] = "RBS";

// The j-th date of a run of ascending dates, months first.
std::string DateText(int j) {
  char text[32];
  // Each month has 28 days and each year 12 months, so j counts days: j = 0 gives "01/01/02", j =
  // 29 gives "02/02/02" and j = 336 rolls over to "01/01/03".
  snprintf(text, sizeof text, "%02d/%02d/%02d", 1 + (j / 28) % 12, 1 + j % 28, 2 + j / 336);
  return text;
}

std::string EntryLine(int j, int sport, const std::string& note) {
  // The fields are the date, an empty field, the sport letter, a fixed "5.0" and the note; for
  // example EntryLine(0, 1, "h000") gives "01/01/02\t\tB\t5.0\th000".
  return DateText(j) + "\t\t" + kLetters[sport] + "\t5.0\t" + note;
}

std::vector<std::string> HeaderLines() {
  // Each count line ("Sports List: 3", "Routes:  3", "Keywords:  2") matches the number of lines
  // inserted right after it.
  std::vector<std::string> lines = {"Sports List: 3"};
  lines.insert(lines.end(), kSports.begin(), kSports.end());
  lines.push_back("Preferences: 1  1  1  1  1  1");
  lines.push_back("Routes:  3");
  lines.insert(lines.end(), kRoutes.begin(), kRoutes.end());
  lines.push_back("Keywords:  2");
  lines.insert(lines.end(), kKeywords.begin(), kKeywords.end());
  return lines;
}

std::string Note(const char* prefix, int n) {
  char text[32];
  // Zero-padded to three digits, so Note("h", 7) gives "h007"; numbers above 999 simply grow
  // wider.
  snprintf(text, sizeof text, "%s%03d", prefix, n);
  return text;
}

// Entry lines of a transfer file: `count` entries over the whole date run,
// each named by `prefix` and its number.
std::vector<std::string> TransferEntries(const char* prefix, int count, int spacing) {
  std::vector<std::string> lines;
  // Entry n takes date n * spacing + 1 and sport n % 3; for the download file ("dl", 40, 9) that
  // gives dates 1, 10, ..., 352, the last of them in the run's second year.
  for (int n = 0; n < count; ++n) lines.push_back(EntryLine(n * spacing + 1, n % 3, Note(prefix, n)));
  return lines;
}

void SeedHandheld(const HomePaths& home, bool markSome) {
  // The virtual handheld keeps its state in this folder; if it cannot be used, the exception
  // leaves BuildHome with the home unprepared.
  if (VirtualHandheldSetFolder(home.Handheld().c_str()) != 0) {
    throw std::runtime_error("cannot use handheld folder " + home.Handheld());
  }
  std::vector<HandheldRecordView> records;
  for (const std::string& route : kRoutes) {
    HandheldRecordView view;
    // Route records go into category 15 and pass 0 where the entries below pass their packed date;
    // entries use categories 1 to 3.
    view.category = 15;
    view.data = TrainingLogRecord(0, route);
    records.push_back(view);
  }
  // 360 dates: every sixth belongs to a desktop-only line, the others to
  // handheld entries, of which every fifth is marked changed.
  std::vector<std::string> desktop = HeaderLines();
  std::vector<std::string> previousUpload;
  int entry = 0;
  for (int j = 0; j < 360; ++j) {
    // Dates 5, 11, ..., 359 (60 of them) exist only on the desktop; the other 300 dates become
    // handheld entries numbered 0 to 299.
    if (j % 6 == 5) {
      desktop.push_back(EntryLine(j, j % 3, Note("d", j)));
      continue;
    }
    int sport = entry % 3;
    std::string line = EntryLine(j, sport, Note("h", entry));
    HandheldRecordView view;
    view.category = sport + 1;
    // With markSome, entries 2, 7, 12, ... (60 of them) get attribute 0x40 and are kept off the
    // desktop log, so the desktop holds only unmarked entries plus its own lines.
    view.attributes = (markSome && entry % 5 == 2) ? 0x40 : 0;
    view.data = TrainingLogRecord(PackEntryDate(line.c_str(), 0), line);
    records.push_back(view);
    if (view.attributes == 0) {
      desktop.push_back(line);
      // The earlier upload takes the first five unmarked entries from 280 on: 280, 281, 283, 284
      // and 285 when some are marked, 280 to 284 when none are; five always exist, so the two
      // indexes read below are in range.
      if (entry >= 280 && previousUpload.size() < 5) previousUpload.push_back(line);
    }
    ++entry;
  }
  std::string error;
  bool made = CreateTrainingLog(krvtest::AppInfoBlock(kSports, 0, kKeywords), records, &error);
  // Cleared after creation, whether it succeeded or not, so the seeding's own calls never appear
  // in a session's journal counts.
  VirtualHandheldClearJournal();
  if (!made) throw std::runtime_error("seeding KRVLog: " + error);
  WriteFileBytes(home.DesktopLog(), CrLfLines(desktop));
  WriteFileBytes(home.UserFile("PalmLog.dat"), CrLfLines(previousUpload));
  // The backup holds the first two lines of that same upload.
  WriteFileBytes(home.UserFile("PalmLog.bak"), CrLfLines({previousUpload[0], previousUpload[1]}));
}

// Names the home's desktop log where the kind reads it from.
void NameDesktopLog(const HomePaths& home, SessionKind kind) {
  // The INI names the file and its folder separately, while the registry file and MergeLog.txt
  // hold the full path; all three lead to home.DesktopLog().
  if (kind == SessionKind::SynchronizeIni) {
    WriteFileBytes(home.root + "/windows/KRVWIN.INI",
                   "[Default Log]\r\nName=Season.DAT\r\n[Default Directory]\r\nName=" + home.root + "/desktop\r\n");
  } else if (kind == SessionKind::SynchronizeRegistry) {
    WriteFileBytes(home.root + "/registry.reg",
                   "Windows Registry Editor Version 5.00\r\n\r\n"
                   "[HKEY_CURRENT_USER\\Software\\Ormwell Software\\The Korvalo/Windows]\r\n"
                   "\"Merge Log\"=\"" + home.DesktopLog() + "\"\r\n");
  } else {
    WriteFileBytes(home.UserFile("MergeLog.txt"), home.DesktopLog());
  }
}

}  // namespace

const char* KindName(SessionKind kind) {
  switch (kind) {
    case SessionKind::Synchronize: return "Synchronize";
    case SessionKind::UploadAll: return "UploadAll";
    case SessionKind::FullDownload: return "FullDownload";
    case SessionKind::HardResetRestore: return "HardResetRestore";
    case SessionKind::NothingChanged: return "NothingChanged";
    case SessionKind::HardResetDownloadWaiting: return "HardResetDownloadWaiting";
    case SessionKind::SynchronizeIni: return "SynchronizeIni";
    case SessionKind::SynchronizeRegistry: return "SynchronizeRegistry";
  }
  // Reached only for a value outside the listed enumerators.
  return "?";
}

SessionShape ShapeOf(SessionKind kind) {
  SessionShape shape;
  switch (kind) {
    case SessionKind::Synchronize:
    case SessionKind::SynchronizeIni:
    case SessionKind::SynchronizeRegistry: shape.syncType = 0; break;
    case SessionKind::UploadAll: shape.syncType = 2; break;
    case SessionKind::FullDownload: shape.syncType = 3; break;
    // Both hard-reset kinds pass reset state 2 with sync type 0; every other kind keeps resetState
    // at its default of 0.
    case SessionKind::HardResetRestore: shape.syncType = 0; shape.resetState = 2; break;
    case SessionKind::NothingChanged: shape.syncType = 0; break;
    case SessionKind::HardResetDownloadWaiting: shape.syncType = 0; shape.resetState = 2; break;
  }
  return shape;
}

std::vector<SessionShape> RecoveryShapes(SessionKind kind) {
  if (kind != SessionKind::HardResetDownloadWaiting) return {ShapeOf(kind)};
  // Two sessions with sync type 0 and the default reset state 0.
  SessionShape ordinary;
  ordinary.syncType = 0;
  return {ordinary, ordinary};
}

void BuildHome(SessionKind kind, const std::string& root) {
  HomePaths home{root};
  MakeDirs(home.Handheld());
  MakeDirs(root + "/user");
  MakeDirs(root + "/windows");
  MakeDirs(root + "/desktop");
  // Every kind writes its desktop-log setting first; HardResetDownloadWaiting removes MergeLog.txt
  // again further down.
  NameDesktopLog(home, kind);
  switch (kind) {
    case SessionKind::Synchronize:
    case SessionKind::SynchronizeIni:
    case SessionKind::SynchronizeRegistry:
    case SessionKind::UploadAll:
      SeedHandheld(home, true);
      // These kinds get marked handheld entries and a headerless download file of 40 entries.
      WriteFileBytes(home.UserFile("Download.dat"), CrLfLines(TransferEntries("dl", 40, 9)));
      break;
    case SessionKind::FullDownload: {
      SeedHandheld(home, false);
      std::vector<std::string> lines = HeaderLines();
      // This download file carries the full header plus 150 entries on dates 1, 3, ..., 299.
      std::vector<std::string> entries = TransferEntries("fd", 150, 2);
      lines.insert(lines.end(), entries.begin(), entries.end());
      WriteFileBytes(home.UserFile("Download.dat"), CrLfLines(lines));
      break;
    }
    case SessionKind::HardResetRestore: {
      // The handheld lost everything; the last full upload waits on the desktop.
      SeedHandheld(home, false);
      // The database goes after seeding, and the PalmLog.dat written below replaces the five-line
      // upload with the header plus 200 entries on dates 1 to 200.
      fs::remove(home.Handheld() + "/KRVLog.pdb");
      std::vector<std::string> lines = HeaderLines();
      std::vector<std::string> entries = TransferEntries("pl", 200, 1);
      lines.insert(lines.end(), entries.begin(), entries.end());
      WriteFileBytes(home.UserFile("PalmLog.dat"), CrLfLines(lines));
      break;
    }
    case SessionKind::NothingChanged:
      SeedHandheld(home, false);
      break;
    case SessionKind::HardResetDownloadWaiting: {
      // The handheld lost everything; the last full upload, with entries
      // that live nowhere else (no automerge took them in), waits on the
      // desktop, and so does a download file.  Small, so that every call
      // index can be tried.
      SeedHandheld(home, false);
      fs::remove(home.Handheld() + "/KRVLog.pdb");
      fs::remove(home.UserFile("MergeLog.txt"));
      std::vector<std::string> lines = HeaderLines();
      // Twelve upload entries on dates 1, 6, ..., 56 and six download entries on dates 1, 12, 23,
      // 34, 45 and 56, so the two files share dates 1 and 56.
      std::vector<std::string> entries = TransferEntries("pl", 12, 5);
      lines.insert(lines.end(), entries.begin(), entries.end());
      WriteFileBytes(home.UserFile("PalmLog.dat"), CrLfLines(lines));
      WriteFileBytes(home.UserFile("Download.dat"), CrLfLines(TransferEntries("dw", 6, 11)));
      break;
    }
  }
}

void CopyHome(const std::string& from, const std::string& to) {
  // The throwing overload is used, so a failed copy raises std::filesystem::filesystem_error out
  // of CopyHome; the copied settings still name the original home, which is why they are rewritten
  // below.
  fs::copy(from, to, fs::copy_options::recursive);
  HomePaths copy{to};
  // Checked in this order, so a home holding more than one setting gets only the first one
  // rewritten.
  if (fs::exists(copy.root + "/windows/KRVWIN.INI")) {
    NameDesktopLog(copy, SessionKind::SynchronizeIni);
  } else if (fs::exists(copy.root + "/registry.reg")) {
    NameDesktopLog(copy, SessionKind::SynchronizeRegistry);
  } else if (fs::exists(copy.UserFile("MergeLog.txt"))) {
    // A home without automerge stays without it.
    NameDesktopLog(copy, SessionKind::Synchronize);
  }
}

}  // namespace krvsweep
