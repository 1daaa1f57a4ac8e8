// The host's home folder and its settings file.
//
//   handheld/     the virtual handheld, one NAME.pdb per database
//   user/         the HotSync user folder handed to the conduit
//   windows/      the Windows directory (KRVWIN.INI)
//   registry.reg  the current user's registry
//   hotsync.conf  default-action=N, next-action=N, locale-date-order=N
//   HotSync.log   every session's log lines under a heading
#ifndef KRV_HOST_HOTSYNC_HOME_HOME_H
#define KRV_HOST_HOTSYNC_HOME_HOME_H

#include <stdint.h>

#include <functional>
#include <string>

struct HomeLayout {
  std::string root;
  std::string handheld;
  std::string user;  // ends with the path separator
  std::string windows;
  std::string registry;
  std::string settings;
  std::string log;
};

struct HostSettings {
  bool hasDefaultAction = false;
  int32_t defaultAction = 0;
  bool hasNextAction = false;
  int32_t nextAction = 0;
  bool hasLocaleDateOrder = false;
  int32_t localeDateOrder = 0;
  // The desktop log outside the home that the user chose with `hotsync
  // configure --desktop-log`, as written in "MergeLog.txt"; empty when none.
  std::string desktopLog;
};

// --home, else $KRVSYNC_HOME, else ~/.krvsync.
std::string ResolveHome(const std::string& option);
HomeLayout LayoutOf(const std::string& root);

// `folder` joined with the relative path `name` ("desktop/Log.DAT"), written
// with the system's own separator throughout (backslashes on Windows), as a
// path stored in the desktop files (MergeLog.txt) or shown to the user.
std::string PathInFolder(const std::string& folder, const std::string& name);

// Whether `home` is a hotsync home: a folder that holds a handheld/ folder
// (made by `hotsync init` or `hotsync demo`, or by hand).
bool IsHome(const HomeLayout& home);
// Throws UsageError unless IsHome: "not a hotsync home: run hotsync init or
// hotsync demo", naming the folder.
void RequireHome(const HomeLayout& home);

// Throws UsageError unless the home is a home; then makes any missing one
// of its other folders.
void PrepareHome(const HomeLayout& home);

// Reads hotsync.conf (missing: all unset); throws UsageError when malformed.
HostSettings ReadHostSettings(const std::string& path);

// Calls `take` for each NAME=VALUE line of the settings file at `path`
// (hotsync.conf, a handheld's identity): blank lines and lines starting
// with '#' are passed over, and a CR before a line's end is dropped.
// `where` names the line ("PATH: line N"); `value` is null for a line
// without '='.  Returns false when the file cannot be read.
bool ReadSettingLines(const std::string& path,
                      const std::function<void(const std::string& where, const std::string& name,
                                               const std::string* value)>& take);
// Rewrites hotsync.conf atomically; throws UsageError when it cannot.
void WriteHostSettings(const std::string& path, const HostSettings& settings);

// Whether `path` is an existing empty folder.
bool IsEmptyFolder(const std::string& path);

// Makes a home at `root` (which must not exist, or be an empty folder):
// makes its folders (handheld/, user/, windows/, desktop/) in a staging
// folder beside it, lets `fill` put files there (it gets the staging
// layout and the final one, for paths written into files), then renames the
// staging folder into place.  When `fill` throws or the rename fails,
// nothing is left behind and UsageError is thrown.
void MakeHomeAtomically(const std::string& root,
                        const std::function<void(const HomeLayout& stage, const HomeLayout& home)>& fill);

// Writes `content` to `path` atomically: a temporary file, flushed to the
// disk, then renamed into place (ReplaceFileAtomically).
void WriteFileAtomically(const std::string& path, const std::string& content);

// The text of an action for headings and messages ("Synchronize new
// entries", …, "action 4" for other values).
std::string ActionName(int32_t syncType);

#endif
