// The download pass.
//
//   runs?        syncType 0, 1 or 3, or a hard reset; else nothing at all
//   database     open KRVLog, else create it; neither: tell the driver
//   date order   the locale's, read before any file opens
//   file         "Download.dat", Download.dat.dat, then after a hard reset
//                "PalmLog.dat" (restore mode); a file that is there but
//                cannot be opened, or is no regular file, is reported
//   empty file   logged, kept
//   ordinary     entries appended, with the progress file (Download.pos)
//                written first, so a session that ends early is resumed
//                by the next one without loading an entry twice
//   full         syncType 3: the file is looked over, the handheld checked
//                for entries not yet uploaded, then purged; header, progress
//                file, entries
//   restore      header and entries of PalmLog.dat, leaving out what the
//                handheld already holds, so a restore can be repeated
//   keep         once every entry is on the handheld the file becomes
//                "Download.bak" (not in restore mode); then the progress
//                file goes
//   end          FinishPass whenever the database is open
#include "passes/download_pass.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "formats/log_app_info.h"
#include "formats/log_descriptors.h"
#include "formats/log_records.h"
#include "passes/download_entries.h"
#include "passes/download_header.h"
#include "passes/download_progress.h"
#include "platform/hotsync_log.h"
#include "platform/sync_manager.h"

static void Log(const char* text) { AddHotSyncLogEntry(text, LogActivityText, 0); }

// Logs a line built from `format`.
static void LogFormatted(const char* format, ...) {
  char message[256];
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(message, sizeof message, format, arguments);
  va_end(arguments);
  Log(message);
}

// Opens `name` of the user folder for reading if it exists; on success
// `path` holds its full path, on failure *file is null.
static int OpenUserFile(const SyncProperties* properties, const char* name, char* path,
                        DesktopFile** file) {
  *file = nullptr;
  if (UserFilePath(path, properties->userFolder, name) != 0) return DesktopBadArgument;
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
    SetUpLogCreateDescriptor(&create);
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

// What the loading of one file works with.
typedef struct DownloadWork {
  SessionObjects* session;
  DesktopFile* file;
  const char* name;                // the file's name in the user folder
  char path[DesktopMaxPath];     // its full path
  char progressPath[DesktopMaxPath];
  char progressTemporaryPath[DesktopMaxPath];
  bool restoreMode;
  uint8_t localeDayFirst;
  uint32_t size;
  uint32_t checksum;
  RecordDescriptor descriptor;
} DownloadWork;

// Reads the record at `index` into the record buffer.  Returns
// ReadRecordByIndex's result.
static int32_t ReadRecordAt(DownloadWork* work, uint32_t index, RecordDescriptor* read) {
  SetUpRecordDescriptor(read, work->session->dbHandle, work->session->recordBuffer);
  read->recordIndex = static_cast<uint16_t>(index);
  return ReadRecordByIndex(read);
}

// The number of records and the id of the last one (0 when none).
// Returns 0 or the failed call's result.
static int32_t RecordCountAndLastId(DownloadWork* work, uint32_t* count, uint32_t* lastId) {
  uint16_t records = 0;
  *count = 0;
  *lastId = 0;
  int32_t status = SyncGetDBRecordCount(work->session->dbHandle, &records);
  if (status != 0) return status;
  *count = records;
  if (records == 0) return 0;
  RecordDescriptor read;
  status = ReadRecordAt(work, records - 1u, &read);
  if (status == 0) *lastId = read.recordId;
  return status;
}

// Counts the records of the handheld marked changed since the last upload
// (*changed) and whether every record is a route (*onlyRoutes).  Returns 0
// or the failed call's result.
static int32_t LookOverRecords(DownloadWork* work, uint32_t* count, uint32_t* changed, bool* onlyRoutes) {
  uint16_t records = 0;
  *count = 0;
  *changed = 0;
  *onlyRoutes = true;
  int32_t status = SyncGetDBRecordCount(work->session->dbHandle, &records);
  if (status != 0) return status;
  *count = records;
  for (uint32_t index = 0; index < records; ++index) {
    RecordDescriptor read;
    status = ReadRecordAt(work, index, &read);
    if (status != 0) return status;
    if (read.attributes & RecordChangedAttribute) ++*changed;
    if (read.category != RouteCategory) *onlyRoutes = false;
  }
  return 0;
}

// Where the records written after `progress` was saved begin: just after
// the record with the saved id, looked for from the saved count downward;
// the saved count when that record is gone.  Returns 0 or the failed read's
// result.
static int32_t FindAnchor(DownloadWork* work, const DownloadProgress* progress, uint32_t count,
                          uint32_t* start) {
  *start = progress->anchorCount < count ? progress->anchorCount : count;
  if (progress->anchorCount == 0) return 0;
  uint32_t index = *start;
  while (index > 0) {
    RecordDescriptor read;
    int32_t status = ReadRecordAt(work, index - 1, &read);
    if (status != 0) return status;
    if (read.recordId == progress->anchorId) {
      *start = index;
      return 0;
    }
    --index;
  }
  return 0;
}

static void LogFileUnreadable(const DownloadWork* work) {
  if (work->restoreMode) {
    Log("Korvalo - Problem reading PalmLog.dat; the handheld was not fully restored: use "
        "\"Download desktop log to handheld\" to restore it");
  } else {
    LogFormatted("Korvalo - Problem reading %s; the entries not yet on the handheld wait for the next HotSync",
                 work->name);
  }
}

static void LogHandheldUnreadable(const DownloadWork* work, int32_t status) {
  LogFormatted("Korvalo - Problem reading records on handheld unit (error %d); %s was not loaded and "
               "waits for the next HotSync",
               static_cast<int>(status), work->name);
}

// Counts how much of `sequence` the handheld already holds
// (CountItemsOnHandheld over records firstIndex to count - 1), then rewinds
// the file.  Returns true with *matched, or false with the problem logged
// when the file or the records could not be read.
static bool CountOnHandheld(DownloadWork* work, const LoadSequence* sequence, uint32_t skipItems,
                            uint32_t firstIndex, uint32_t count, bool anywhere, uint32_t* matched) {
  SessionObjects* session = work->session;
  int32_t status = CountItemsOnHandheld(work->file, sequence, skipItems, session->dbHandle, session->recordBuffer,
                                        firstIndex, count, anywhere, matched);
  if (status < 0 || DesktopRewindFile(work->file) != DesktopOk) {
    LogFileUnreadable(work);
    return false;
  }
  if (status != 0) {
    LogHandheldUnreadable(work, status);
    return false;
  }
  return true;
}

// Keeps the loaded file as "Download.bak", replacing an older one, then
// deletes the progress file.  A file that cannot be moved keeps its
// progress file, so the next session finds its entries on the handheld and
// loads none of them again.
static void RetireDownloadFile(DownloadWork* work) {
  char backupPath[DesktopMaxPath];
  int moved = UserFilePath(backupPath, work->session->properties->userFolder, "Download.bak");
  if (moved == 0) {
    // No older backup is the usual case, so the delete's result says nothing.
    DesktopDeleteFile(backupPath);
    moved = DesktopMoveFile(work->path, backupPath);
  }
  if (moved != DesktopOk) {
    Log("Korvalo - Problem renaming download file; its entries are on the handheld and will not be "
        "loaded again");
    return;
  }
  DesktopDeleteFile(work->progressPath);
}

// Reports what LoadDownloadEntries did.  Returns true when every entry line
// of the file is on the handheld.
static bool ReportEntries(const DownloadWork* work, const DownloadEntriesResult* entries,
                          uint32_t headerShortened) {
  if (entries->stop == DownloadStopAppInfo) {
    if (work->restoreMode) {
      Log("Korvalo - Problem reading sports on handheld unit; the handheld was not fully restored: use "
          "\"Download desktop log to handheld\" to restore it");
    } else {
      LogFormatted("Korvalo - Problem reading sports on handheld unit; %s was not loaded and waits for "
                   "the next HotSync",
                   work->name);
    }
    return false;
  }
  LogFormatted("Korvalo - Downloaded %lu new entries", static_cast<unsigned long>(entries->written));
  if (entries->undated > 0) {
    LogFormatted("Korvalo - %lu entries dated after 2031 stored without a handheld date",
                 static_cast<unsigned long>(entries->undated));
  }
  uint32_t shortened = entries->shortened + headerShortened;
  if (shortened > 0) {
    LogFormatted("Korvalo - %lu lines too long for the handheld were shortened to fit",
                 static_cast<unsigned long>(shortened));
  }
  switch (entries->stop) {
    case DownloadStopNone:
      return true;
    case DownloadStopRead:
      LogFileUnreadable(work);
      return false;
    case DownloadStopFull:
      if (entries->waitingCounted) {
        LogFormatted("Korvalo - The handheld is full: %lu entries were not loaded and wait in %s; delete "
                     "old entries on the handheld, then synchronize again",
                     static_cast<unsigned long>(entries->waiting), work->name);
      } else {
        LogFormatted("Korvalo - The handheld is full: the rest of %s was not loaded; delete old entries "
                     "on the handheld, then synchronize again",
                     work->name);
      }
      return false;
    default:
      if (work->restoreMode) {
        Log("Korvalo - The handheld was not fully restored: use \"Download desktop log to handheld\" to "
            "restore it");
      } else if (entries->waitingCounted) {
        LogFormatted("Korvalo - %lu entries were not loaded and wait in %s for the next HotSync",
                     static_cast<unsigned long>(entries->waiting), work->name);
      } else {
        LogFormatted("Korvalo - The rest of %s was not loaded and waits for the next HotSync", work->name);
      }
      return false;
  }
}

// Imports the file's header (at the file's start) and reports a failure.
// Returns true when it was imported whole.
static bool ImportHeader(DownloadWork* work, uint32_t routesToSkip, bool writeRoutes,
                         DownloadHeaderResult* header) {
  SessionObjects* session = work->session;
  if (ImportDownloadHeader(work->file, session->dbHandle, &work->descriptor, session->recordBuffer,
                           session->appInfo, routesToSkip, writeRoutes, header) == 0) {
    return true;
  }
  if (header->readFailed) {
    LogFileUnreadable(work);
  } else if (header->routeError != 0) {
    LogFormatted("Korvalo - Problem writing routes on handheld unit (error %d); use \"Download desktop "
                 "log to handheld\" again",
                 static_cast<int>(header->routeError));
  } else if (header->blockError != 0) {
    Log("Korvalo - Problem updating sports & keywords on handheld");
    LogFormatted("Korvalo - %s was not loaded; use \"Download desktop log to handheld\" again", work->name);
  } else {
    LogFormatted("Korvalo - %s changed while it was loaded; synchronize again", work->name);
  }
  return false;
}

// Looks over the file's header (or its first entry line) before anything
// changes.  Returns true when the file can be loaded, with *shape filled
// and the file rewound.
static bool LookOverFile(DownloadWork* work, DownloadHeaderShape* shape) {
  char* line = reinterpret_cast<char*>(work->session->recordBuffer + RecordTextOffset);
  if (ScanDownloadHeader(work->file, line, shape) != 0 || DesktopRewindFile(work->file) != DesktopOk) {
    LogFileUnreadable(work);
    return false;
  }
  if (!shape->usable) {
    LogFormatted("Korvalo - %s holds no header or entry line that can be loaded (its section counts may not "
                 "match its lines); nothing was changed on the handheld",
                 work->name);
    return false;
  }
  return true;
}

// An ordinary download: the file's entries after those an earlier session
// loaded, with the progress file written before the first of them.
static void LoadOrdinary(DownloadWork* work) {
  SessionObjects* session = work->session;
  DownloadProgress progress;
  int found = ReadDownloadProgress(work->progressPath, &progress);
  if (found == DownloadProgressUnreadable) {
    LogFormatted("Korvalo - Problem reading %s in the HotSync folder; %s waits for the next HotSync",
                 DownloadProgressName, work->name);
    return;
  }
  bool resume = found == DownloadProgressFound && strcmp(progress.fileName, work->name) == 0 &&
                progress.fileSize == work->size && progress.checksum == work->checksum;
  uint32_t skipLines = resume ? progress.skipLines : 0;
  uint32_t loaded = resume ? progress.loaded : 0;

  uint32_t count = 0;
  uint32_t lastId = 0;
  int32_t status = RecordCountAndLastId(work, &count, &lastId);
  if (status != 0) {
    LogHandheldUnreadable(work, status);
    return;
  }
  if (resume) {
    // The records after the anchor are the file's next entries, in order,
    // as far as an earlier session wrote them.
    uint32_t start = 0;
    status = FindAnchor(work, &progress, count, &start);
    if (status != 0) {
      LogHandheldUnreadable(work, status);
      return;
    }
    LoadSequence sequence = {0, 0, skipLines};
    uint32_t matched = 0;
    if (!CountOnHandheld(work, &sequence, loaded, start, count, false, &matched)) return;
    loaded += matched;
    if (loaded > 0) {
      LogFormatted("Korvalo - %lu entries of %s were loaded by an earlier HotSync and are not loaded again",
                   static_cast<unsigned long>(loaded), work->name);
    }
  }

  DownloadProgress next;
  memset(&next, 0, sizeof next);
  strncpy(next.fileName, work->name, sizeof next.fileName - 1);
  next.fileSize = work->size;
  next.checksum = work->checksum;
  next.skipLines = skipLines;
  next.loaded = loaded;
  next.anchorCount = count;
  next.anchorId = lastId;
  // The new line replaces any earlier one in one durable step (the folder
  // flushed too), so that the file is on the disk under its name before the
  // first entry reaches the handheld: a power cut cannot leave the entries
  // without the line that says they were loaded.
  if (WriteDownloadProgress(work->progressPath, work->progressTemporaryPath, &next) !=
      DesktopOk) {
    LogFormatted("Korvalo - Problem writing %s in the HotSync folder; %s was not loaded and waits for the "
                 "next HotSync",
                 DownloadProgressName, work->name);
    return;
  }

  DownloadEntriesResult entries;
  LoadDownloadEntries(work->file, session->dbHandle, &work->descriptor, session->recordBuffer,
                      session->appInfo, work->localeDayFirst, skipLines, loaded, count, &entries);
  DesktopCloseFile(work->file);
  work->file = nullptr;
  if (ReportEntries(work, &entries, 0)) RetireDownloadFile(work);
}

// Looks over the file and the handheld's records before a full download or
// a restore changes anything: false (with the problem logged) when the file
// cannot be used or the records cannot be read.
static bool LookOverFileAndHandheld(DownloadWork* work, DownloadHeaderShape* shape, uint32_t* count,
                                    uint32_t* changed, bool* onlyRoutes) {
  if (!LookOverFile(work, shape)) return false;
  int32_t status = LookOverRecords(work, count, changed, onlyRoutes);
  if (status != 0) {
    LogHandheldUnreadable(work, status);
    return false;
  }
  return true;
}

// A full download: a usable file, no entry on the handheld that the desktop
// lacks, then purge, header, progress file and entries.
static void LoadFull(DownloadWork* work) {
  SessionObjects* session = work->session;
  const uint8_t dbHandle = session->dbHandle;
  DownloadHeaderShape shape;
  uint32_t count = 0;
  uint32_t changed = 0;
  bool onlyRoutes = true;
  if (!LookOverFileAndHandheld(work, &shape, &count, &changed, &onlyRoutes)) return;
  if (changed > 0) {
    LogFormatted("Korvalo - %lu entries changed on the handheld have not been uploaded; nothing was purged: "
                 "synchronize first, then download the desktop log to the handheld again",
                 static_cast<unsigned long>(changed));
    return;
  }
  // What an earlier, unfinished load of the file noted is void once the
  // handheld is purged.
  int deleted = DesktopDeleteFile(work->progressPath);
  if (deleted != DesktopOk && deleted != DesktopNotFound) {
    LogFormatted("Korvalo - Problem deleting %s in the HotSync folder; nothing was purged, and %s waits for "
                 "the next HotSync",
                 DownloadProgressName, work->name);
    return;
  }
  if (DeleteAllRecords(dbHandle) != 0) {
    // Nothing is written and the file keeps its name for another try.
    Log("Korvalo - Problem purging entries on handheld unit");
    return;
  }
  Log("Korvalo - Purged existing entries on handheld unit");

  DownloadHeaderResult header;
  memset(&header, 0, sizeof header);
  if (shape.present && !ImportHeader(work, 0, true, &header)) return;

  DownloadProgress next;
  memset(&next, 0, sizeof next);
  strncpy(next.fileName, work->name, sizeof next.fileName - 1);
  next.fileSize = work->size;
  next.checksum = work->checksum;
  next.skipLines = shape.lines;
  next.loaded = 0;
  next.anchorCount = header.routesWritten;
  next.anchorId = header.lastRouteId;
  if (WriteDownloadProgress(work->progressPath, work->progressTemporaryPath, &next) != DesktopOk) {
    LogFormatted("Korvalo - Problem writing %s in the HotSync folder; the entries of %s were not loaded and "
                 "wait for the next HotSync",
                 DownloadProgressName, work->name);
    return;
  }

  DownloadEntriesResult entries;
  LoadDownloadEntries(work->file, dbHandle, &work->descriptor, session->recordBuffer, session->appInfo,
                      work->localeDayFirst, 0, 0, header.routesWritten, &entries);
  DesktopCloseFile(work->file);
  work->file = nullptr;
  if (ReportEntries(work, &entries, header.shortened)) RetireDownloadFile(work);
}

// A restore from "PalmLog.dat": its header and entries, leaving out the
// leading part of them that the handheld already holds (from an earlier
// restore), so that repeating a restore, or going on with one that stopped,
// writes nothing twice.  Routes are written only into a database that holds
// nothing but routes, so that they stay ahead of every entry.
static void LoadRestore(DownloadWork* work) {
  SessionObjects* session = work->session;
  DownloadHeaderShape shape;
  uint32_t count = 0;
  uint32_t changed = 0;
  bool onlyRoutes = true;
  if (!LookOverFileAndHandheld(work, &shape, &count, &changed, &onlyRoutes)) return;
  // First with the routes: a database that holds them all, or only routes,
  // gets the rest of them.  Routes missing from a database that holds
  // entries are left out, so that no route stands behind an entry.
  LoadSequence sequence = {shape.routeFirstLine, shape.routeCount, shape.lines};
  uint32_t present = 0;
  bool writeRoutes = true;
  bool routesLeftOut = false;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!CountOnHandheld(work, &sequence, 0, 0, count, true, &present)) return;
    if (present >= sequence.routeCount || onlyRoutes) break;
    sequence.routeCount = 0;
    writeRoutes = false;
    routesLeftOut = true;
  }
  uint32_t routesPresent = present < sequence.routeCount ? present : sequence.routeCount;
  uint32_t entriesPresent = present - routesPresent;

  DownloadHeaderResult header;
  memset(&header, 0, sizeof header);
  if (shape.present) {
    if (!ImportHeader(work, routesPresent, writeRoutes, &header)) return;
    if (routesLeftOut) {
      LogFormatted("Korvalo - %lu routes were not restored because the handheld already holds entries; use "
                   "\"Download desktop log to handheld\" to bring them back",
                   static_cast<unsigned long>(shape.routeCount));
    }
  }
  if (entriesPresent > 0) {
    LogFormatted("Korvalo - %lu entries of PalmLog.dat were already on the handheld and were not loaded again",
                 static_cast<unsigned long>(entriesPresent));
  }

  DownloadEntriesResult entries;
  LoadDownloadEntries(work->file, session->dbHandle, &work->descriptor, session->recordBuffer,
                      session->appInfo, work->localeDayFirst, 0, entriesPresent, count + header.routesWritten,
                      &entries);
  DesktopCloseFile(work->file);
  work->file = nullptr;
  bool whole = ReportEntries(work, &entries, header.shortened);
  if (whole && !shape.present) {
    Log("Korvalo - Only the entries of the last upload were restored; use \"Download desktop log to "
        "handheld\" to bring back the whole log");
  }
}

// Loads the open download file into the database and closes it.
static void LoadDownloadFile(DownloadWork* work) {
  SessionObjects* session = work->session;
  uint32_t size = 0;
  if (DesktopFileSize(work->file, &size) != DesktopOk) {
    LogFileUnreadable(work);
  } else if (size == 0) {
    Log("Korvalo - Download file was empty");
    if (work->restoreMode) {
      Log("Korvalo - Only the entries of the last upload were restored; use \"Download desktop log to "
          "handheld\" to bring back the whole log");
    }
  } else if (EnsureRecordBuffer(session) != 0 || EnsureAppInfoBuffer(session) != 0) {
    // Without its buffers the pass cannot build a record; the file keeps
    // its name for the next session.
    Log("Korvalo - Not enough memory on the desktop to load the download file; it waits for the next HotSync");
  } else if (DownloadFileIdentity(work->file, session->recordBuffer, RecordBufferSize, &work->size,
                                  &work->checksum) != DesktopOk) {
    LogFileUnreadable(work);
  } else {
    SetUpRecordDescriptor(&work->descriptor, session->dbHandle, session->recordBuffer);
    if (work->restoreMode) {
      LoadRestore(work);
    } else if (session->properties->syncType == SyncTypeDownloadAll) {
      LoadFull(work);
    } else {
      LoadOrdinary(work);
    }
  }
  if (work->file != nullptr) DesktopCloseFile(work->file);
  work->file = nullptr;
}

// Opens the file to load: "Download.dat", else Download.dat.dat, else after
// a hard reset "PalmLog.dat".  A file that is there but cannot be opened is
// reported, and no other file is tried.  Returns true with work->file open.
static bool ChooseFile(DownloadWork* work, bool hardReset) {
  const SyncProperties* properties = work->session->properties;
  static const char* const kNames[] = {"Download.dat", "Download.dat.dat", "PalmLog.dat"};
  const int candidates = hardReset ? 3 : 2;
  for (int i = 0; i < candidates; ++i) {
    int status = OpenUserFile(properties, kNames[i], work->path, &work->file);
    if (status == DesktopNotFound) continue;
    work->name = kNames[i];
    if (status == DesktopNotRegular) {
      LogFormatted("Korvalo - %s is not a regular file and cannot be loaded; put the desktop program's file "
                   "in its place",
                   work->name);
      return false;
    }
    if (status != DesktopOk) {
      LogFormatted("Korvalo - Problem opening %s; close any program that uses it, then synchronize again",
                   work->name);
      return false;
    }
    work->restoreMode = i == 2;
    if (work->restoreMode) Log("Korvalo - Restoring data from PalmLog.dat after hard reset");
    return true;
  }
  return false;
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

  DownloadWork work;
  memset(&work, 0, sizeof work);
  work.session = session;
  work.localeDayFirst = ReadLocaleDayFirst();
  if (UserFilePath(work.progressPath, properties->userFolder, DownloadProgressName) == 0 &&
      UserFilePath(work.progressTemporaryPath, properties->userFolder, DownloadProgressTemporaryName) == 0) {
    // A progress file's temporary copy left by a session that ended while
    // writing it is of no use.
    DesktopDeleteFile(work.progressTemporaryPath);
    if (ChooseFile(&work, hardReset)) {
      LoadDownloadFile(&work);
    } else if (work.name == nullptr) {
      // No download file at all: a progress file left by a session that
      // ended between retiring its file and deleting it describes nothing.
      DesktopDeleteFile(work.progressPath);
    }
  }

  FinishPass(session->dbHandle);
  return DownloadRan;
}
