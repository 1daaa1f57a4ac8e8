// The session driver.
//
//   do nothing  -> one log line, no Sync Manager call
//   hard reset  -> "PalmLog.dat" becomes "Restore.dat" before anything else,
//                  so that a restore cut short is finished by a later session
//   connect     -> a failure is returned at once
//   upload      -> syncType 0, 1 (incremental) or 2 (full); skipped after a
//                  hard reset, and while a restore is unfinished, so that the
//                  handheld is whole again before anything goes up
//   automerge   -> syncType 0 or 1, after a completed upload; then the
//                  handheld's change marks are cleared (FinishUpload) only
//                  when the entries reached the desktop log, or have their
//                  place in PalmLog.dat (no automerge set up); otherwise they
//                  stay marked and the next session uploads them again
//   download    -> the pass decides whether it runs
//   close, disconnect, return 0
#include "conduit/session_driver.h"

#include "passes/hotsync_lines.h"

#include "formats/log_app_info.h"
#include "passes/automerge.h"
#include "passes/download_pass.h"
#include "passes/restore_source.h"
#include "passes/upload_pass.h"
#include "platform/hotsync_log.h"
#include "platform/sync_manager.h"

const SessionPasses ConduitPasses = {RunUploadPass, RunAutomerge, RunDownloadPass};

static bool IsUploadAction(int32_t syncType) {
  return syncType == SyncTypeSynchronize || syncType == SyncTypeSynchronizeToo ||
         syncType == SyncTypeUploadAll;
}

int32_t RunSyncSession(const SessionPasses* passes, const SyncProperties* properties) {
  const int32_t syncType = properties->syncType;
  if (syncType == SyncTypeDoNothing) {
    AddHotSyncLogEntry(LineSyncConfiguredDoNothing, LogActivityDoNothing, 0);
    return 0;
  }

  const bool hardReset = properties->resetState == ResetStateHardReset;
  if (hardReset && KeepUploadForRestore(properties->userFolder) == KeepForRestore::Failed) {
    // The download pass then restores from "PalmLog.dat" in place; only a
    // restore cut short is not resumed by the next session.
    AddHotSyncLogEntry(LineProblemKeepingPalmLogDatAsideRestore,
                       LogActivityText, 0);
  }

  uint32_t connection = 0;
  int32_t connected = ConnectConduit(&connection);
  if (connected != 0) return connected;

  SyncSession session;
  BeginSyncSession(&session, properties);

  if (IsUploadAction(syncType)) {
    if (hardReset) {
      // A reset handheld may already hold a new, empty database; uploading
      // it would overwrite the "PalmLog.dat" the download restores from.
      // Its records stay marked and go up in the next session.
      AddHotSyncLogEntry(LineHandheldResetUploadSkippedKeepDesktop,
                         LogActivityText, 0);
    } else if (FindRestoreSource(properties->userFolder) == RestoreSourceState::Unfinished) {
      // The download pass finishes the restore first; the handheld's
      // changed entries stay marked until it is whole.
      AddHotSyncLogEntry(LineHandheldNotFullyRestoredYetUpload,
                         LogActivityText, 0);
    } else {
      UploadOutcome outcome = passes->runUpload(&session);
      if (outcome == UploadOutcome::Completed && syncType != SyncTypeUploadAll) {
        uint8_t dayFirstDates = GetDayFirstDates(session.appInfo);
        AutomergeOutcome merged = passes->runAutomerge(session.uploadedCount, dayFirstDates, properties->userFolder);
        if (merged == AutomergeOutcome::Done) {
          FinishUploadedRecords(&session);
        } else {
          AddHotSyncLogEntry(LineNewEntriesStayMarkedHandheldNext,
                             LogActivityText, 0);
        }
        FinishPass(session.dbHandle);
      }
    }
  }

  DownloadOutcome download = passes->runDownload(&session);

  if (download != DownloadOutcome::NoDatabase && session.haveDbHandle) {
    SyncCloseDBEx(session.dbHandle, CloseDbFlags);
  }
  DisconnectConduit(connection);
  return 0;
}
