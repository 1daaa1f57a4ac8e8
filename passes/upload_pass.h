// The upload pass: copies the handheld training log from KRVLog into
// "PalmLog.dat" in the user's folder, after keeping the previous file as
// "PalmLog.bak".  Synchronize sessions write the entries changed since the
// last session; upload sessions write the whole log with its header.
#ifndef KRV_PASSES_UPLOAD_PASS_H
#define KRV_PASSES_UPLOAD_PASS_H

#include "passes/session.h"

// Outcomes of RunUploadPass.
enum UploadOutcome {
  UploadDatabaseNotOpened = 0,  // nothing was touched; no handle obtained
  UploadFileNotCreated = 1,     // the database stays open in dbHandle
  UploadCompleted = 2           // the automerge may run
};

// Runs the upload for session->properties->syncType (0 or 1 incremental, 2
// full); sets session->uploadedCount.  Returns an UploadOutcome.
int RunUploadPass(SessionObjects* session);

#endif
