/*
 * Finds a hotsync home, lays out the paths of its parts, checks and prepares it, and reads and
 * writes its settings file. ResolveHome picks the root folder, and LayoutOf turns it into the
 * HomeLayout that every other function here takes. RequireHome and PrepareHome let a command go on
 * only when a handheld folder is present. ReadHostSettings rests on ReadSettingLines, which passes
 * each line that is not blank or a comment to a callback, and WriteHostSettings writes the same
 * keys back through WriteFileAtomically. MakeHomeAtomically builds a new home in a staging folder
 * beside it and renames it into place only after the caller's fill has succeeded.
 */
#include "host/hotsync/home/home.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/hotsync/home/usage_error.h"
#include "platform/home_lock.h"
#include "host/pdb/pdb_file_system.h"

namespace fs = std::filesystem;

std::string ResolveHome(const std::string& option) {
  if (!option.empty()) return option;
  const char* env = getenv("KRVSYNC_HOME");
  // An empty KRVSYNC_HOME counts as unset, so the home falls back to the user's folder.
  if (env != nullptr && env[0] != '\0') return env;
  const char* user = getenv("HOME");
#if defined(_WIN32)
  if (user == nullptr) user = getenv("USERPROFILE");
#endif
  if (user == nullptr) throw UsageError("no home folder: give --home DIR or set KRVSYNC_HOME");
  return (fs::path(user) / ".krvsync").string();
}

// The root is made absolute and normalised, so "home/" run from /x gives root "/x/home" and
// handheld "/x/home/handheld".
HomeLayout LayoutOf(const std::string& root) {
  HomeLayout home;
  fs::path base = fs::absolute(fs::path(root)).lexically_normal();
  std::string text = base.string();
  while (text.size() > 1 && (text.back() == '/' || text.back() == '\\')) text.pop_back();
  base = fs::path(text);
  home.root = base.string();
  home.handheld = (base / "handheld").string();
  // The trailing separator lets callers append a file name directly, as in user + "MergeLog.txt".
  home.user = (base / "user").string() + static_cast<char>(fs::path::preferred_separator);
  home.windows = (base / "windows").string();
  home.registry = (base / "registry.reg").string();
  home.settings = (base / "hotsync.conf").string();
  home.log = (base / "HotSync.log").string();
  return home;
}

std::string PathInFolder(const std::string& folder, const std::string& name) {
  fs::path joined = fs::path(folder) / fs::path(name);
  // make_preferred turns '/' into '\' on Windows only: PathInFolder("..", "desktop/Log.DAT") gives
  // "..\desktop\Log.DAT" there and "../desktop/Log.DAT" elsewhere.
  return joined.make_preferred().string();
}

bool IsHome(const HomeLayout& home) {
  std::error_code error;
  // The error_code overload turns an unreadable or missing path into false instead of an
  // exception.
  return fs::is_directory(home.handheld, error);
}

void RequireHome(const HomeLayout& home) {
  if (IsHome(home)) return;
  std::error_code error;
  // The " (no such folder)" note is added only when the root itself is missing.
  std::string missing = fs::exists(home.root, error) ? "" : " (no such folder)";
  throw UsageError(home.root + missing + ": not a hotsync home: run hotsync init or hotsync demo (with --home " +
                   home.root + ")");
}

void PrepareHome(const HomeLayout& home) {
  std::error_code error;
  RequireHome(home);
  // The first pass checks all three folders before any is made, so a file standing where a later
  // folder belongs throws with nothing created.
  for (const std::string& folder : {home.handheld, home.user, home.windows}) {
    if (fs::is_directory(folder, error)) continue;
    if (fs::exists(folder, error)) throw UsageError(folder + " is not a folder");
  }
  for (const std::string& folder : {home.handheld, home.user, home.windows}) {
    // create_directory makes one level only; this works because RequireHome has already shown that
    // the root exists.
    if (!fs::is_directory(folder, error) && !fs::create_directory(folder, error)) {
      throw UsageError("cannot make " + folder + ": " + error.message());
    }
  }
}

namespace {

bool ParseInt(const std::string& text, int32_t* value) {
  // strtol on "" consumes nothing, so end would point at the terminator and 0 would pass; the
  // empty case is refused first.
  if (text.empty()) return false;
  char* end = nullptr;
  long parsed = strtol(text.c_str(), &end, 10);
  // The whole text must be consumed, so "12 " and "12x" are refused.
  if (end == nullptr || *end != '\0' || parsed < INT32_MIN || parsed > INT32_MAX) return false;
  *value = static_cast<int32_t>(parsed);
  return true;
}

}  // namespace

bool ReadSettingLines(const std::string& path,
                      const std::function<void(const std::string& where, const std::string& name,
                                               const std::string* value)>& take) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string line;
  // Every physical line is counted, skipped ones included, so "PATH: line N" matches the file.
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // The file is read in binary mode, so a CRLF line keeps its CR until this point.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    // The split is at the first '=', so "a=b=c" gives name "a" and value "b=c"; neither part is
    // trimmed.
    size_t equals = line.find('=');
    std::string where = path + ": line " + std::to_string(number);
    if (equals == std::string::npos) {
      take(where, line, nullptr);
    } else {
      std::string value = line.substr(equals + 1);
      take(where, line.substr(0, equals), &value);
    }
  }
  return true;
}

HostSettings ReadHostSettings(const std::string& path) {
  HostSettings settings;
  // When the file is missing ReadSettingLines returns false, which is ignored, so every setting
  // stays unset. When a key repeats, the later line wins.
  ReadSettingLines(path, [&](const std::string& where, const std::string& key, const std::string* text) {
    // An empty desktop-log value falls through to the number parse and is refused as not
    // NAME=NUMBER.
    if (key == "desktop-log" && text != nullptr && !text->empty()) {
      settings.desktopLog = *text;
      return;
    }
    int32_t value = 0;
    // The value must be a number before the key is looked at, so an unknown key with a text value
    // is reported as not NAME=NUMBER.
    if (text == nullptr || !ParseInt(*text, &value)) throw UsageError(where + " is not NAME=NUMBER");
    if (key == "default-action") {
      settings.hasDefaultAction = true;
      settings.defaultAction = value;
    } else if (key == "next-action") {
      settings.hasNextAction = true;
      settings.nextAction = value;
    } else if (key == "locale-date-order") {
      if (value < 0 || value > 2) throw UsageError(path + ": locale-date-order must be 0, 1 or 2");
      settings.hasLocaleDateOrder = true;
      settings.localeDateOrder = value;
    } else {
      throw UsageError(where + ": unknown setting " + key);
    }
  });
  return settings;
}

bool IsEmptyFolder(const std::string& path) {
  std::error_code error;
  return fs::is_directory(path, error) && fs::is_empty(path, error);
}

void MakeHomeAtomically(const std::string& root,
                        const std::function<void(const HomeLayout& stage, const HomeLayout& home)>& fill) {
  HomeLayout home = LayoutOf(root);
  fs::path final = fs::path(home.root);
  // The staging folder sits beside the final one: "/x/home" is staged in "/x/home.making", on the
  // same volume, for the rename.
  fs::path staging = final.parent_path() / (final.filename().string() + ".making");
  std::error_code error;
  // This clears whatever an interrupted earlier attempt left in the staging folder.
  fs::remove_all(staging, error);
  HomeLayout stage = LayoutOf(staging.string());
  for (const std::string& folder : {stage.root, stage.handheld, stage.user, stage.windows,
                                    stage.root + "/desktop"}) {
    // create_directories returns false for a folder that already exists, so only a set error
    // counts as failure.
    if (!fs::create_directories(folder, error) && error) {
      fs::remove_all(staging, error);
      throw UsageError("cannot make " + folder + ": " + error.message());
    }
  }
  // The home's lock file is part of the home from the start (see
  // home_lock.h), so that the first command on it adds no file.
  std::ofstream(stage.root + "/" + HomeLockFileName, std::ios::binary);
  try {
    fill(stage, home);
  } catch (...) {
    fs::remove_all(staging, error);
    throw;
  }
  // An empty final folder is removed so the rename can take its place; a non-empty one makes the
  // rename fail and throw.
  if (IsEmptyFolder(final.string())) fs::remove(final, error);
  fs::rename(staging, final, error);
  if (error) {
    // The message is saved first because remove_all reuses and overwrites error.
    std::string reason = error.message();
    fs::remove_all(staging, error);
    throw UsageError("cannot make " + final.string() + ": " + reason);
  }
}

void WriteFileAtomically(const std::string& path, const std::string& content) {
  std::string reason;
  if (!ReplaceFileAtomically(path, reinterpret_cast<const uint8_t*>(content.data()), content.size(), &reason)) {
    throw UsageError("cannot replace " + path + ": " + reason);
  }
}

// Unset fields and an empty desktopLog are left out, so ReadHostSettings reads back the same
// values.
void WriteHostSettings(const std::string& path, const HostSettings& settings) {
  std::ostringstream out;
  out << "# hotsync settings: the conduit's action and the desktop's date order\n";
  if (settings.hasDefaultAction) out << "default-action=" << settings.defaultAction << "\n";
  if (settings.hasNextAction) out << "next-action=" << settings.nextAction << "\n";
  if (settings.hasLocaleDateOrder) out << "locale-date-order=" << settings.localeDateOrder << "\n";
  if (!settings.desktopLog.empty()) out << "desktop-log=" << settings.desktopLog << "\n";
  WriteFileAtomically(path, out.str());
}

std::string ActionName(int32_t syncType) {
  switch (syncType) {
    case 0:
    // Both 0 and 1 have the same text; values such as 4 or 5 give "action 4" or "action 5".
    case 1: return "Synchronize new entries";
    case 2: return "Upload handheld log to desktop";
    case 3: return "Download desktop log to handheld";
    case 6: return "Do Nothing";
    default: return "action " + std::to_string(syncType);
  }
}
