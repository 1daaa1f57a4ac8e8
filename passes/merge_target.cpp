// Merge target resolution.
//
//   FromMergeLogFile  "MergeLog.txt", first line
//   FromRegistry      "Merge Log", else "Default Log" (stored back)
//   FromProfile       KRVWIN.INI, then "MergeLog.txt" created
#include "passes/merge_target.h"

#include "passes/hotsync_lines.h"

#include <string.h>

#include "formats/transfer_file.h"
#include "passes/session.h"
#include "platform/desktop_services.h"
#include "platform/hotsync_log.h"

constexpr char kMergeLogFileName[] = "MergeLog.txt";
constexpr char kKorvaloRegistryKey[] = "Software\\Ormwell Software\\The Korvalo/Windows";
constexpr char kProfileFileName[] = "KRVWIN.INI";
constexpr int kDefaultLogNameSize = 260;
constexpr int kDefaultDirectorySize = 256;

int32_t FindChar(int32_t start, const char* text, char character) {
  if (text == nullptr || start < 0) return -1;
  // Step up to `start` without passing the end of the text.
  for (int32_t i = 0; i < start; ++i) {
    if (text[i] == '\0') return -1;
  }
  for (int32_t i = start; text[i] != '\0'; ++i) {
    if (text[i] == character) return i;
  }
  return -1;
}

// Copies `length` characters of `text` (ending early at a NUL) into the
// target when they fit.
static bool TakePath(const char* text, uint32_t length, char mergeTarget[MergeTargetSize]) {
  uint32_t n = 0;
  while (n < length && text[n] != '\0') ++n;
  if (n + 1 > MergeTargetSize) return false;
  memcpy(mergeTarget, text, n);
  mergeTarget[n] = '\0';
  return true;
}

// Whether `path` names no root: no leading separator and no drive letter.
// Such a path in "MergeLog.txt" is taken from the user folder (the file's
// own folder), never from whatever folder the process runs in, so that a
// home copied or moved elsewhere merges into its own desktop log.
static bool IsRelativePath(const char* path) {
  if (path[0] == '\0' || path[0] == '/' || path[0] == '\\') return false;
  bool letter = (path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z');
  return !(letter && path[1] == ':');
}

// The first line of "MergeLog.txt" as a path: taken as it is, or from the
// user folder when it is relative; nothing when it would not fit.
static void TakeMergeLogPath(const char* userFolder, const char* line, char mergeTarget[MergeTargetSize]) {
  if (!IsRelativePath(line)) {
    TakePath(line, static_cast<uint32_t>(strlen(line)), mergeTarget);
    return;
  }
  char joined[DesktopMaxPath];
  if (UserFilePath(joined, userFolder, line) != 0) return;
  TakePath(joined, static_cast<uint32_t>(strlen(joined)), mergeTarget);
}

// Returns Resolved, or Unreadable when the file exists and cannot be
// read.
static MergeTargetResult FromMergeLogFile(const char* userFolder, char mergeTarget[MergeTargetSize]) {
  char path[DesktopMaxPath];
  if (UserFilePath(path, userFolder, kMergeLogFileName) != 0) return MergeTargetResult::Resolved;
  DesktopFile* file = nullptr;
  DesktopStatus opened = DesktopOpenFile(path, OpenReadExisting, &file);
  if (opened == DesktopStatus::NotFound) return MergeTargetResult::Resolved;
  if (opened != DesktopStatus::Ok) return MergeTargetResult::Unreadable;
  uint32_t size = 0;
  MergeTargetResult status =
      DesktopFileSize(file, &size) == DesktopStatus::Ok ? MergeTargetResult::Resolved : MergeTargetResult::Unreadable;
  if (status == MergeTargetResult::Resolved && size > 0) {
    char line[LineBufferSize];
    // A file without a line end still gives its text, since it was read to
    // its very end; a failed read would leave a cut path.
    if (ReadLine(file, line) != LineRead::Failed) {
      TakeMergeLogPath(userFolder, line, mergeTarget);
    } else {
      status = MergeTargetResult::Unreadable;
    }
  }
  static_cast<void>(DesktopCloseFile(file));
  return status;
}

// Queries `name` of the open key; true when it gave a path that fits.  A
// query that failed otherwise than for a missing value or one too long sets
// *unreadable.
static bool QueryPath(DesktopKey* key, const char* name, char mergeTarget[MergeTargetSize], bool* unreadable) {
  char data[MergeTargetSize];
  uint32_t size = sizeof data;
  DesktopStatus status = DesktopQueryRegistryValue(key, name, data, &size);
  if (status != DesktopStatus::Ok) {
    if (status != DesktopStatus::NotFound && status != DesktopStatus::TooSmall) *unreadable = true;
    return false;
  }
  if (size > sizeof data) return false;
  return TakePath(data, size, mergeTarget);
}

// Returns Resolved, or Unreadable when the key exists and cannot be
// read.
static MergeTargetResult FromRegistry(char mergeTarget[MergeTargetSize]) {
  DesktopKey* key = nullptr;
  DesktopStatus opened = DesktopOpenRegistryKey(kKorvaloRegistryKey, &key);
  if (opened != DesktopStatus::Ok) {
    return opened == DesktopStatus::NotFound ? MergeTargetResult::Resolved : MergeTargetResult::Unreadable;
  }
  bool unreadable = false;
  if (!QueryPath(key, "Merge Log", mergeTarget, &unreadable) && !unreadable) {
    mergeTarget[0] = '\0';
    if (QueryPath(key, "Default Log", mergeTarget, &unreadable) && mergeTarget[0] != '\0') {
      // Stored without a terminating NUL; a failure only means the next
      // session reads "Default Log" again.
      uint32_t length = static_cast<uint32_t>(strlen(mergeTarget));
      static_cast<void>(DesktopSetRegistryValue(key, "Merge Log", mergeTarget, length));
    }
  }
  static_cast<void>(DesktopCloseRegistryKey(key));
  if (!unreadable) return MergeTargetResult::Resolved;
  mergeTarget[0] = '\0';
  return MergeTargetResult::Unreadable;
}

static bool EndsWith(const char* text, size_t length, const char* suffix) {
  size_t suffixLength = strlen(suffix);
  return length >= suffixLength && memcmp(text + length - suffixLength, suffix, suffixLength) == 0;
}

// Records the path in a new "MergeLog.txt"; logs only when the whole path
// was written.  A file that could not be written whole is removed, so that
// it never names another file.
static void WriteMergeLogFile(const char* userFolder, const char* mergeTarget) {
  char path[DesktopMaxPath];
  if (UserFilePath(path, userFolder, kMergeLogFileName) != 0) return;
  DesktopFile* file = nullptr;
  if (DesktopOpenFile(path, OpenWriteCreateAlways, &file) != DesktopStatus::Ok) return;
  DesktopStatus written = WriteText(file, mergeTarget, static_cast<uint32_t>(strlen(mergeTarget)));
  DesktopStatus closed = DesktopCloseFile(file);
  if (written != DesktopStatus::Ok || closed != DesktopStatus::Ok) {
    static_cast<void>(DesktopDeleteFile(path));
    return;
  }
  AddHotSyncLogEntry(LineCreatedDefaultMergeLogTxtFile, LogActivityText, 0);
}

// Returns Resolved, or Unreadable when "KRVWIN.INI" is there and could
// not be read: then nothing is recorded, since a value read as its default
// ("" or "C:\KRV") would make a wrong "MergeLog.txt" that outlives the
// session.
static MergeTargetResult FromProfile(const char* userFolder, char mergeTarget[MergeTargetSize]) {
  char logName[kDefaultLogNameSize];
  uint32_t length = 0;
  if (DesktopReadProfileString("Default Log", "Name", "", logName, sizeof logName, kProfileFileName, &length) !=
      DesktopStatus::Ok) {
    return MergeTargetResult::Unreadable;
  }
  if (logName[0] == '\0') return MergeTargetResult::Resolved;
  char directory[kDefaultDirectorySize];
  if (DesktopReadProfileString("Default Directory", "Name", "C:\\KRV", directory, sizeof directory,
                               kProfileFileName, &length) != DesktopStatus::Ok) {
    return MergeTargetResult::Unreadable;
  }
  // The file-name part: the text after the last backslash, then after the
  // last slash.
  const char* name = logName;
  for (int32_t at = FindChar(0, name, '\\'); at >= 0; at = FindChar(0, name, '\\')) name += at + 1;
  for (int32_t at = FindChar(0, name, '/'); at >= 0; at = FindChar(0, name, '/')) name += at + 1;
  if (name[0] == '\0') return MergeTargetResult::Resolved;  // no file name: nothing found

  char path[MergeTargetSize];
  size_t directoryLength = strlen(directory);
  size_t nameLength = strlen(name);
  size_t total = directoryLength + 1 + nameLength;
  if (total + 1 > sizeof path) return MergeTargetResult::Resolved;
  memcpy(path, directory, directoryLength);
  path[directoryLength] = DesktopPathSeparator;
  memcpy(path + directoryLength + 1, name, nameLength + 1);
  if (!EndsWith(path, total, ".DAT") && !EndsWith(path, total, ".dat")) {
    if (total + 4 + 1 > sizeof path) return MergeTargetResult::Resolved;
    memcpy(path + total, ".DAT", 5);
  }
  memcpy(mergeTarget, path, strlen(path) + 1);
  WriteMergeLogFile(userFolder, mergeTarget);
  return MergeTargetResult::Resolved;
}

MergeTargetResult ResolveMergeTarget(const char* userFolder, char mergeTarget[MergeTargetSize]) {
  mergeTarget[0] = '\0';
  if (userFolder == nullptr) userFolder = "";
  if (FromMergeLogFile(userFolder, mergeTarget) != MergeTargetResult::Resolved) {
    mergeTarget[0] = '\0';
    return MergeTargetResult::Unreadable;
  }
  if (mergeTarget[0] == '\0' && FromRegistry(mergeTarget) != MergeTargetResult::Resolved) {
    return MergeTargetResult::Unreadable;
  }
  if (mergeTarget[0] == '\0' && FromProfile(userFolder, mergeTarget) != MergeTargetResult::Resolved) {
    mergeTarget[0] = '\0';
    return MergeTargetResult::Unreadable;
  }
  return MergeTargetResult::Resolved;
}
