// The download pass: loads "Download.dat" (or Download.dat.dat) into KRVLog
// and keeps it as "Download.bak"; a full download first empties the database
// and replaces its header data; after a hard reset with no download file the
// handheld is restored from "PalmLog.dat".  A missing database is created.
#ifndef KRV_PASSES_DOWNLOAD_PASS_H
#define KRV_PASSES_DOWNLOAD_PASS_H

#include "passes/session.h"

// Outcomes of RunDownloadPass.
enum class [[nodiscard]] DownloadOutcome {
  NotRun,      // the session's action asks for no download
  Ran,         // the pass ended its work with FinishPass
  NoDatabase,  // the database could be neither opened nor created
  PathTooLong  // the user folder leaves no room for the file names: nothing
               // was loaded; the pass ended with FinishPass
};

// Returns a DownloadOutcome.
DownloadOutcome RunDownloadPass(SyncSession* session);

#endif
