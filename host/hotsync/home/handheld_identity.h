// Who a handheld is, as a home keeps it in a small NAME=VALUE file: the
// user name and user id a handheld carries, and when and from which PC it
// was last synced.  Two files use it: device.conf, the identity of the
// home's virtual handheld when it syncs over the network (`hotsync handheld
// serve`), and synced-handheld.conf, the handheld a home syncs with over the
// network (recorded by its first session; `hotsync sync --listen` refuses
// any other).
#ifndef KRV_HOST_HOTSYNC_HOME_HANDHELD_IDENTITY_H
#define KRV_HOST_HOTSYNC_HOME_HANDHELD_IDENTITY_H

#include <stdint.h>

#include <string>

struct HandheldIdentity {
  bool present = false;       // false: the file does not exist
  std::string userName;
  uint32_t userId = 0;
  uint32_t lastSyncPc = 0;    // the desktop id of the last sync, 0: never synced
  uint32_t lastSyncDate = 0;  // seconds since 1904, 0: never synced
};

// The identity in `path`; present is false when the file does not exist.
// Throws UsageError when the file is malformed (naming its line).
HandheldIdentity ReadHandheldIdentity(const std::string& path);

// Rewrites `path` atomically; throws UsageError when it cannot.
void WriteHandheldIdentity(const std::string& path, const HandheldIdentity& identity);

// The file of the handheld a home syncs over the network: HOME/synced-handheld.conf.
std::string SyncedHandheldPath(const std::string& homeRoot);

// "NAME (user id N)" for messages.
std::string DescribeHandheld(const std::string& userName, uint32_t userId);

#endif
