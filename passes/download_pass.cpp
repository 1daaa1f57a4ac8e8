// The download pass.
//
//   runs?        syncType 0, 1 or 3, or a hard reset; else nothing at all
//   database     open KRVLog, else create it; neither: tell the driver
//   date order   the locale's, read before any file opens
//   file         "Download.dat", Download.dat.dat, then after a hard reset
//                "PalmLog.dat" (restore mode)
//   empty file   logged, kept
//   full         syncType 3: purge the records (not in restore mode), then
//                import the header (full download and restore)
//   entries      loaded and counted
//   keep         the file becomes "Download.bak" (not in restore mode)
//   end          FinishPass whenever the database is open
#include "passes/download_pass.h"

#include <stdio.h>
#include <string.h>

#include "formats/log_app_info.h"
#include "passes/download_entries.h"
#include "passes/download_header.h"
#include "platform/hotsync_log.h"
#include "platform/sync_manager.h"

// Room for the user folder and the longest name appended to it.
#define DownloadPathSize (UserFolderSize + 32)

static void Log(const char* text) { AddHotSyncLogEntry(text, LogActivityText, 0); }

// Builds userFolder + name into `path`.  Returns 0, or 1 when the folder is
// not terminated within its field or the path does not fit.
static int UserPath(char* path, const SyncProperties* properties, const char* name) {
  size_t folderLength = strnlen(properties->userFolder, UserFolderSize);
  size_t nameLength = strlen(name);
  if (folderLength == UserFolderSize || folderLength + nameLength + 1 > DownloadPathSize) return 1;
  memcpy(path, properties->userFolder, folderLength);
  memcpy(path + folderLength, name, nameLength + 1);
  return 0;
}

// Opens `name` of the user folder for reading if it exists; on success
// `path` holds its full path, on failure *file is null.
static int OpenUserFile(const SyncProperties* properties, const char* name, char* path,
                        DesktopFile** file) {
  *file = nullptr;
  if (UserPath(path, properties, name) != 0) return DesktopBadArgument;
  int status = DesktopOpenFile(path, OpenReadExisting, file);
  if (status != DesktopOk) *file = nullptr;
  return status;
}

// Opens KRVLog for the download, else creates it.  Returns 0 with the
// handle in the session's slot, or nonzero when neither worked.
static int OpenOrCreateLog(SessionObjects* session) {
  uint8_t handle = 0;
  if (OpenDatabase(LogDatabaseName, LogDatabaseCardNo, &handle, DownloadOpenMode) != 0) {
    CreateDbDescriptor create;
    memset(&create, 0, sizeof create);
    create.creator = LogDatabaseCreator;
    create.flags = LogDatabaseCreateFlags;
    create.cardNo = LogDatabaseCardNo;
    strncpy(create.dbName, LogDatabaseName, sizeof create.dbName - 1);
    create.dbType = LogDatabaseType;
    create.version = LogDatabaseVersion;
    if (CreateDatabase(&create) != 0) {
      Log("Korvalo - Problem creating database on handheld unit");
      return 1;
    }
    handle = create.dbHandle;
    Log("Korvalo - Database created on handheld unit");
  }
  session->dbHandle = handle;
  session->haveDbHandle = true;
  return 0;
}

// The locale's date order: month first only for the answer "0"; day first
// for any other answer.  A locale that cannot be read counts as month first.
static uint8_t ReadLocaleDayFirst(void) {
  char order[80];
  memset(order, 0, sizeof order);
  if (DesktopReadLocaleDateOrder(order, sizeof order) != DesktopOk) return 0;
  order[sizeof order - 1] = '\0';
  return strcmp(order, "0") == 0 ? 0 : 1;
}

// Keeps the loaded file as "Download.bak", replacing an older one.  A file
// that cannot be moved would be loaded again next session, doubling its
// entries on the handheld, so that is reported.
static void KeepDownloadFile(const SyncProperties* properties, const char* loadedPath) {
  char backupPath[DownloadPathSize];
  int moved = UserPath(backupPath, properties, "Download.bak");
  if (moved == 0) {
    // No older backup is the usual case, so the delete's result says nothing.
    DesktopDeleteFile(backupPath);
    moved = DesktopMoveFile(loadedPath, backupPath);
  }
  if (moved != DesktopOk) {
    Log("Korvalo - Problem renaming download file; its entries may be loaded again");
  }
}

// Loads the open download file into the database and closes it: the purge
// and header import of a full download or a restore, the entries, the
// counts, and the backup of the file unless it is restored from.
static void LoadDownloadFile(SessionObjects* session, DesktopFile* file, bool restoreMode,
                             uint8_t localeDayFirst, const char* loadedPath) {
  const SyncProperties* properties = session->properties;
  const uint8_t dbHandle = session->dbHandle;

  uint32_t size = 1;
  if (DesktopFileSize(file, &size) == DesktopOk && size == 0) {
    Log("Korvalo - Download file was empty");
    DesktopCloseFile(file);
    return;
  }
  // Without its buffers the pass cannot build a record; the file keeps its
  // name for the next session.
  if (EnsureRecordBuffer(session) != 0 || EnsureAppInfoBuffer(session) != 0) {
    DesktopCloseFile(file);
    return;
  }

  RecordDescriptor descriptor;
  memset(&descriptor, 0, sizeof descriptor);
  descriptor.dbHandle = dbHandle;
  descriptor.attributes = 0;
  descriptor.reserved = 0;
  descriptor.buffer = session->recordBuffer;

  if (properties->syncType == SyncTypeDownloadAll || restoreMode) {
    if (!restoreMode) {
      if (DeleteAllRecords(dbHandle) != 0) {
        // Nothing is written and the file keeps its name for another try.
        Log("Korvalo - Problem purging entries on handheld unit");
        DesktopCloseFile(file);
        return;
      }
      Log("Korvalo - Purged existing entries on handheld unit");
    }
    ImportDownloadHeader(file, dbHandle, &descriptor, session->recordBuffer, session->appInfo);
  }

  DownloadEntriesResult entries;
  LoadDownloadEntries(file, dbHandle, &descriptor, session->recordBuffer, session->appInfo,
                      localeDayFirst, &entries);
  DesktopCloseFile(file);

  char message[96];
  snprintf(message, sizeof message, "Korvalo - Downloaded %lu new entries",
           static_cast<unsigned long>(entries.written));
  Log(message);
  if (entries.undated > 0) {
    snprintf(message, sizeof message, "Korvalo - %lu entries dated after 2031 stored without a handheld date",
             static_cast<unsigned long>(entries.undated));
    Log(message);
  }
  if (!restoreMode) KeepDownloadFile(properties, loadedPath);
}

int RunDownloadPass(SessionObjects* session) {
  const SyncProperties* properties = session->properties;
  const int32_t syncType = properties->syncType;
  const bool hardReset = properties->resetState == ResetStateHardReset;
  if (syncType != SyncTypeSynchronize && syncType != SyncTypeSynchronizeToo &&
      syncType != SyncTypeDownloadAll && !hardReset) {
    return DownloadNotRun;
  }

  if (OpenOrCreateLog(session) != 0) return DownloadNoDatabase;

  const uint8_t localeDayFirst = ReadLocaleDayFirst();

  char loadedPath[DownloadPathSize];
  bool restoreMode = false;
  DesktopFile* file = nullptr;
  if (OpenUserFile(properties, "Download.dat", loadedPath, &file) != DesktopOk &&
      OpenUserFile(properties, "Download.dat.dat", loadedPath, &file) != DesktopOk &&
      hardReset && OpenUserFile(properties, "PalmLog.dat", loadedPath, &file) == DesktopOk) {
    Log("Korvalo - Restoring data from PalmLog.dat after hard reset");
    restoreMode = true;
  }
  if (file != nullptr) LoadDownloadFile(session, file, restoreMode, localeDayFirst, loadedPath);

  FinishPass(session->dbHandle);
  return DownloadRan;
}
