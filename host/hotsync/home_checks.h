// Checks the `hotsync` command makes before a session, so that bad input is
// refused before anything changes.  Each throws UsageError with a one-line
// reason.
#ifndef KRV_HOST_HOTSYNC_HOME_CHECKS_H
#define KRV_HOST_HOTSYNC_HOME_CHECKS_H

#include <string>

#include "host/hotsync/home.h"

// The home exists, is a folder, and none of its entries has the wrong kind.
void CheckHomeFolder(const HomeLayout& home);
// Every handheld/*.pdb is a sound Palm database file.
void CheckHandheldDatabases(const HomeLayout& home);
// registry.reg, when present, is a well-formed registry file.
void CheckRegistryFile(const HomeLayout& home);
// Whether `name` is one of the Sync Manager operations.
bool IsSyncManagerOperation(const std::string& name);

#endif
