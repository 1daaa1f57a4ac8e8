// The upload pass: copies the handheld training log from KRVLog into
// "PalmLog.dat" in the user's folder, after keeping the previous file as
// "PalmLog.bak".  Synchronize sessions write the entries changed since the
// last session; upload sessions write the whole log with its header.
//
// Promises: the new upload is written to "PalmLog.new" and put in the place
// of "PalmLog.dat" only once it is whole on the disk, and only after the
// previous "PalmLog.dat" has been copied to "PalmLog.bak"; so the previous
// upload survives in one of the two files whatever fails or wherever the
// process stops.  An upload that did not read every record it should have
// leaves "PalmLog.dat" as it was and the change marks on the handheld.
#ifndef KRV_PASSES_UPLOAD_PASS_H
#define KRV_PASSES_UPLOAD_PASS_H

#include "passes/session.h"

// Outcomes of RunUploadPass.
enum class [[nodiscard]] UploadOutcome {
  DatabaseNotOpened,  // nothing was touched; no handle obtained
  FileNotCreated,     // the database stays open in dbHandle
  Completed,          // the automerge may run
  Incomplete          // a read from the handheld failed; nothing
                                // was replaced and the marks stay
};

// Runs the upload for session->properties->syncType (0 or 1 incremental, 2
// full); sets session->uploadedCount.  A full
// upload ends with FinishUpload and FinishPass.  A completed incremental
// upload leaves both to the driver, which calls FinishUploadedRecords once
// the entries have reached their place (after the automerge), and then
// FinishPass; on any other outcome the pass has called FinishPass itself
// where the database was opened and a file was created.
UploadOutcome RunUploadPass(SyncSession* session);

// Clears the handheld's change marks of what was uploaded (FinishUpload),
// then drops the automerge's merge record, which only matters while the
// marks stand.  A failure is reported: the same entries come up again in
// the next session.  Returns FinishUpload's result.
int32_t FinishUploadedRecords(SyncSession* session);

#endif
