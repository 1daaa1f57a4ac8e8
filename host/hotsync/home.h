// The host's home folder and its settings file.
//
//   handheld/     the virtual handheld, one NAME.pdb per database
//   user/         the HotSync user folder handed to the conduit
//   windows/      the Windows directory (KRVWIN.INI)
//   registry.reg  the current user's registry
//   hotsync.conf  default-action=N, next-action=N, locale-date-order=N
//   HotSync.log   every session's log lines under a heading
#ifndef KRV_HOST_HOTSYNC_HOME_H
#define KRV_HOST_HOTSYNC_HOME_H

#include <stdint.h>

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
};

// --home, else $KRVSYNC_HOME, else ~/.krvsync.
std::string ResolveHome(const std::string& option);
HomeLayout LayoutOf(const std::string& root);

// Throws UsageError unless the home exists and is a folder; then makes any
// missing one of its folders.
void PrepareHome(const HomeLayout& home);

// Reads hotsync.conf (missing: all unset); throws UsageError when malformed.
HostSettings ReadHostSettings(const std::string& path);
// Rewrites hotsync.conf atomically; throws UsageError when it cannot.
void WriteHostSettings(const std::string& path, const HostSettings& settings);

// Writes `content` to `path` atomically (temporary file, then rename).
void WriteFileAtomically(const std::string& path, const std::string& content);

// The text of an action for headings and messages ("Synchronize new
// entries", …, "action 4" for other values).
std::string ActionName(int32_t syncType);

#endif
