// Checks the `hotsync` command makes before a session, so that bad input is
// refused before anything changes.  Each throws UsageError with a one-line
// reason.
#ifndef KRV_HOST_HOTSYNC_HOME_CHECKS_H
#define KRV_HOST_HOTSYNC_HOME_CHECKS_H

#include <string>
#include <vector>

#include "host/hotsync/home/home.h"

// The folder is a home (RequireHome) and none of its entries has the wrong
// kind.
void CheckHomeFolder(const HomeLayout& home);
// Reads every handheld/*.pdb through the virtual handheld, which keeps the
// sound ones for the session's first open of each (so that the session
// reads none again).  A damaged training log (KRVLog.pdb) throws, naming the
// file and what to do; the reasons of the other damaged databases, which a
// session leaves alone, are returned.
std::vector<std::string> CheckHandheldDatabases(const HomeLayout& home);
// registry.reg, when present, is a well-formed registry file.
void CheckRegistryFile(const HomeLayout& home);

// The desktop log that user/MergeLog.txt names, when it lies outside the
// home (a home copied from another, or a log the user keeps elsewhere);
// "" when it lies inside, or MergeLog.txt names none.  A relative name is
// taken from the user folder, as the conduit takes it.
std::string MergeLogOutsideHome(const HomeLayout& home);
// The Sync Manager operations a fault can be planned for, in their order.
const std::vector<std::string>& SyncManagerOperations();
// Whether `name` is one of them.
bool IsSyncManagerOperation(const std::string& name);

#endif
