// The download pass.
//
//   runs?        syncType 0, 1 or 3, or a hard reset; else nothing at all
//   database     open KRVLog, else create it; neither: tell the driver
//   date order   the locale's, read before any file opens
//   runs?        also while a restore is unfinished ("Restore.dat")
//   restore      first, after a hard reset or while a restore is
//                unfinished: "Restore.dat" (the last upload, kept aside by
//                the session driver; "PalmLog.dat" itself when that
//                failed); once whole it becomes "PalmLog.dat" again.  Until
//                it is whole the download file waits
//   file         "Download.dat", else Download.dat.dat; a file that is there
//                but cannot be opened, or is no regular file, is reported
//   empty file   logged, kept
//   ordinary     entries appended, with the progress file (Download.pos)
//                written first, so a session that ends early is resumed
//                by the next one without loading an entry twice
//   full         syncType 3: the file is looked over, the handheld checked
//                for entries not yet uploaded, then purged; header, progress
//                file, entries
//   restoring    header and entries of the last upload, leaving out what
//                the handheld already holds, so a restore can be repeated
//                and resumed
//   keep         once every entry is on the handheld the file becomes
//                "Download.bak" (not in restore mode); then the progress
//                file goes
//   end          FinishPass whenever the database is open
#include "passes/download_pass.h"

#include "passes/hotsync_lines.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "formats/log_app_info.h"
#include "formats/log_descriptors.h"
#include "formats/log_records.h"
#include "passes/download_entries.h"
#include "passes/download_header.h"
#include "passes/download_progress.h"
#include "passes/restore_source.h"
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
static DesktopStatus OpenUserFile(const SyncProperties* properties, const char* name, char* path,
                        DesktopFile** file) {
  *file = nullptr;
  if (UserFilePath(path, properties->userFolder, name) != 0) return DesktopStatus::BadArgument;
  DesktopStatus status = DesktopOpenFile(path, OpenReadExisting, file);
  if (status != DesktopStatus::Ok) *file = nullptr;
  return status;
}

// Opens KRVLog for the download, else creates it.  Returns 0 with the
// handle in the session's slot, or nonzero when neither worked.
static int OpenOrCreateLog(SyncSession* session) {
  uint8_t handle = 0;
  if (OpenDatabase(LogDatabaseName, LogDatabaseCardNo, &handle, DownloadOpenMode) != 0) {
    CreateDbDescriptor create;
    SetUpLogCreateDescriptor(&create);
    if (CreateDatabase(&create) != 0) {
      Log(LineProblemCreatingDatabaseHandheldUnit);
      return 1;
    }
    handle = create.dbHandle;
    Log(LineDatabaseCreatedHandheldUnit);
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
  if (DesktopReadLocaleDateOrder(order, sizeof order) != DesktopStatus::Ok) return 0;
  order[sizeof order - 1] = '\0';
  return strcmp(order, "0") == 0 ? 0 : 1;
}

// What the loading of one file works with.
typedef struct DownloadWork {
  SyncSession* session;
  DesktopFile* file;
  const char* name;                // the file's name in the user folder (for a
                                   // restore, "PalmLog.dat", whose copy it is)
  char path[DesktopMaxPath];     // its full path
  char progressPath[DesktopMaxPath];
  char progressTemporaryPath[DesktopMaxPath];
  bool restoreMode;
  bool sourceKept;                 // a restore from "Restore.dat", which
                                   // waits for the next session if need be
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

// What a restore that stopped short leaves to do, after `problem` (a
// sentence without its end, or null).
static void LogRestoreUnfinished(const DownloadWork* work, const char* problem) {
  const char* rest = work->sourceKept
                         ? "the handheld was not fully restored; the rest of PalmLog.dat waits in Restore.dat and is "
                           "restored at the next HotSync"
                         : "the handheld was not fully restored: use \"Download desktop log to handheld\" to restore it";
  if (problem != nullptr) {
    LogFormatted(LineProblemAndWhatWaits, problem, rest);
  } else {
    LogFormatted(LineHandheldNotFullyRestored,
                 work->sourceKept ? "; the rest of PalmLog.dat waits in Restore.dat and is restored at the next HotSync"
                                  : ": use \"Download desktop log to handheld\" to restore it");
  }
}

static void LogFileUnreadable(const DownloadWork* work) {
  if (work->restoreMode) {
    LogRestoreUnfinished(work, work->sourceKept ? "Problem reading Restore.dat" : "Problem reading PalmLog.dat");
  } else {
    LogFormatted(LineProblemReadingEntriesNotYetHandheld,
                 work->name);
  }
}

static void LogHandheldUnreadable(const DownloadWork* work, int32_t status) {
  LogFormatted(LineProblemReadingRecordsHandheldUnitError,
               static_cast<int>(status), work->name);
}

// Counts how much of `sequence` the handheld already holds
// (CountItemsOnHandheld over records firstIndex to count - 1), then rewinds
// the file.  Returns true with *matched, or false with the problem logged
// when the file or the records could not be read.
static bool CountOnHandheld(DownloadWork* work, const LoadSequence* sequence, uint32_t skipItems,
                            uint32_t firstIndex, uint32_t count, bool anywhere, uint32_t* matched) {
  SyncSession* session = work->session;
  int32_t status = CountItemsOnHandheld(work->file, sequence, skipItems, session->dbHandle, session->recordBuffer,
                                        firstIndex, count, anywhere, matched);
  if (status < 0 || DesktopRewindFile(work->file) != DesktopStatus::Ok) {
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
  DesktopStatus moved = DesktopStatus::BadArgument;
  if (UserFilePath(backupPath, work->session->properties->userFolder, "Download.bak") == 0) {
    // No older backup is the usual case, so the delete's result says nothing.
    static_cast<void>(DesktopDeleteFile(backupPath));
    moved = DesktopMoveFile(work->path, backupPath);
  }
  if (moved != DesktopStatus::Ok) {
    Log(LineProblemRenamingDownloadFileEntriesAre);
    return;
  }
  static_cast<void>(DesktopDeleteFile(work->progressPath));
}

// Reports what LoadDownloadEntries did.  Returns true when every entry line
// of the file is on the handheld.
static bool ReportEntries(const DownloadWork* work, const DownloadEntriesResult* entries,
                          uint32_t headerShortened) {
  if (entries->stop == DownloadStopAppInfo) {
    if (work->restoreMode) {
      LogRestoreUnfinished(work, "Problem reading sports on handheld unit");
    } else {
      LogFormatted(LineProblemReadingSportsHandheldUnitNot,
                   work->name);
    }
    return false;
  }
  // An ordinary download of a file without a single entry line (not a
  // transfer file at all) says so rather than that it loaded none.
  bool noEntryLine = !work->restoreMode && work->session->properties->syncType != SyncTypeDownloadAll &&
                     entries->entryLines == 0 && entries->stop == DownloadStopNone;
  if (noEntryLine) {
    LogFormatted(LineHoldsNoEntryLineNothingLoaded, work->name);
  } else {
    LogFormatted(LineDownloadedNewEntries, static_cast<unsigned long>(entries->written));
  }
  if (entries->undatable.count > 0) {
    LogFormatted(LineEntryLinesHaveDateThatNames,
                 static_cast<unsigned long>(entries->undatable.count), work->name, entries->undatable.first);
  }
  if (entries->undated > 0) {
    LogFormatted(LineEntriesDatedAfter2031StoredWithout,
                 static_cast<unsigned long>(entries->undated));
  }
  uint32_t shortened = entries->shortened + headerShortened;
  if (shortened > 0) {
    LogFormatted(LineLinesTooLongHandheldWereShortened,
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
        LogFormatted(LineHandheldFullEntriesWereNotLoaded,
                     static_cast<unsigned long>(entries->waiting), work->name);
      } else {
        LogFormatted(LineHandheldFullRestNotLoadedDelete,
                     work->name);
      }
      return false;
    default:
      if (work->restoreMode) {
        LogRestoreUnfinished(work, nullptr);
      } else if (entries->waitingCounted) {
        LogFormatted(LineEntriesWereNotLoadedWaitNext,
                     static_cast<unsigned long>(entries->waiting), work->name);
      } else {
        LogFormatted(LineRestNotLoadedWaitsNextHotSync, work->name);
      }
      return false;
  }
}

// Imports the file's header (at the file's start) and reports a failure.
// Returns true when it was imported whole.
static bool ImportHeader(DownloadWork* work, uint32_t routesToSkip, bool writeRoutes,
                         DownloadHeaderResult* header) {
  SyncSession* session = work->session;
  if (ImportDownloadHeader(work->file, session->dbHandle, &work->descriptor, session->recordBuffer,
                           session->appInfo, routesToSkip, writeRoutes, header) == 0) {
    return true;
  }
  if (header->readFailed) {
    LogFileUnreadable(work);
  } else if (work->restoreMode) {
    // A restore goes on by itself: no advice to download again.
    char problem[96];
    if (header->routeError != 0) {
      snprintf(problem, sizeof problem, "Problem writing routes on handheld unit (error %d)",
               static_cast<int>(header->routeError));
    } else if (header->blockError != 0) {
      snprintf(problem, sizeof problem, "Problem updating sports & keywords on handheld");
    } else {
      snprintf(problem, sizeof problem, "%s changed while it was restored", work->name);
    }
    LogRestoreUnfinished(work, problem);
  } else if (header->routeError != 0) {
    LogFormatted(LineProblemWritingRoutesHandheldUnitError,
                 static_cast<int>(header->routeError));
  } else if (header->blockError != 0) {
    Log(LineProblemUpdatingSportsKeywordsHandheld);
    LogFormatted(LineNotLoadedUseDownloadDesktopLog, work->name);
  } else {
    LogFormatted(LineChangedWhileLoadedSynchronizeAgain, work->name);
  }
  return false;
}

// What looking over a file found.
enum class FileLook { Usable, Unreadable, Unusable };

// Looks over the file's header (or its first entry line) before anything
// changes, and reports a file that cannot be read or used.  Usable: *shape
// is filled and the file rewound.
static FileLook LookOverFile(DownloadWork* work, DownloadHeaderShape* shape) {
  char* line = reinterpret_cast<char*>(work->session->recordBuffer + RecordTextOffset);
  if (ScanDownloadHeader(work->file, line, shape) != 0 || DesktopRewindFile(work->file) != DesktopStatus::Ok) {
    LogFileUnreadable(work);
    return FileLook::Unreadable;
  }
  if (!shape->usable) {
    LogFormatted(LineHoldsNoHeaderOrEntryLine,
                 work->name);
    return FileLook::Unusable;
  }
  return FileLook::Usable;
}

// An ordinary download: the file's entries after those an earlier session
// loaded, with the progress file written before the first of them.
static void LoadOrdinary(DownloadWork* work) {
  SyncSession* session = work->session;
  DownloadProgress progress;
  DownloadProgressRead found = ReadDownloadProgress(work->progressPath, &progress);
  if (found == DownloadProgressRead::Unreadable) {
    LogFormatted(LineProblemReadingHotSyncFolderWaitsNext,
                 DownloadProgressName, work->name);
    return;
  }
  bool resume = found == DownloadProgressRead::Found && strcmp(progress.fileName, work->name) == 0 &&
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
    LoadSequence sequence = {0, 0, skipLines, work->localeDayFirst};
    uint32_t matched = 0;
    if (!CountOnHandheld(work, &sequence, loaded, start, count, false, &matched)) return;
    loaded += matched;
    if (loaded > 0) {
      LogFormatted(LineEntriesWereLoadedByEarlierHotSync,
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
      DesktopStatus::Ok) {
    LogFormatted(LineProblemWritingHotSyncFolderNotLoaded,
                 DownloadProgressName, work->name);
    return;
  }

  DownloadEntriesResult entries;
  LoadDownloadEntries(work->file, session->dbHandle, &work->descriptor, session->recordBuffer,
                      session->appInfo, work->localeDayFirst, skipLines, loaded, count, &entries);
  static_cast<void>(DesktopCloseFile(work->file));
  work->file = nullptr;
  if (ReportEntries(work, &entries, 0)) RetireDownloadFile(work);
}

// Looks over the file and the handheld's records before a full download or
// a restore changes anything; the problem is logged when the file cannot be
// read or used (Unreadable also stands for records that cannot be read).
static FileLook LookOverFileAndHandheld(DownloadWork* work, DownloadHeaderShape* shape, uint32_t* count,
                                        uint32_t* changed, bool* onlyRoutes) {
  FileLook look = LookOverFile(work, shape);
  if (look != FileLook::Usable) return look;
  int32_t status = LookOverRecords(work, count, changed, onlyRoutes);
  if (status != 0) {
    LogHandheldUnreadable(work, status);
    return FileLook::Unreadable;
  }
  return FileLook::Usable;
}

// A full download: a usable file, no entry on the handheld that the desktop
// lacks, then purge, header, progress file and entries.
static void LoadFull(DownloadWork* work) {
  SyncSession* session = work->session;
  const uint8_t dbHandle = session->dbHandle;
  DownloadHeaderShape shape;
  uint32_t count = 0;
  uint32_t changed = 0;
  bool onlyRoutes = true;
  if (LookOverFileAndHandheld(work, &shape, &count, &changed, &onlyRoutes) != FileLook::Usable) return;
  if (changed > 0) {
    LogFormatted(LineEntriesChangedHandheldHaveNotBeen,
                 static_cast<unsigned long>(changed));
    return;
  }
  // What an earlier, unfinished load of the file noted is void once the
  // handheld is purged.
  DesktopStatus deleted = DesktopDeleteFile(work->progressPath);
  if (deleted != DesktopStatus::Ok && deleted != DesktopStatus::NotFound) {
    LogFormatted(LineProblemDeletingHotSyncFolderNothingPurged,
                 DownloadProgressName, work->name);
    return;
  }
  if (DeleteAllRecords(dbHandle) != 0) {
    // Nothing is written and the file keeps its name for another try.
    Log(LineProblemPurgingEntriesHandheldUnit);
    return;
  }
  Log(LinePurgedExistingEntriesHandheldUnit);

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
  if (WriteDownloadProgress(work->progressPath, work->progressTemporaryPath, &next) != DesktopStatus::Ok) {
    LogFormatted(LineProblemWritingHotSyncFolderEntriesWere,
                 DownloadProgressName, work->name);
    return;
  }

  DownloadEntriesResult entries;
  LoadDownloadEntries(work->file, dbHandle, &work->descriptor, session->recordBuffer, session->appInfo,
                      work->localeDayFirst, 0, 0, header.routesWritten, &entries);
  static_cast<void>(DesktopCloseFile(work->file));
  work->file = nullptr;
  if (ReportEntries(work, &entries, header.shortened)) RetireDownloadFile(work);
}

// A restore of the last upload: its header and entries, leaving out the
// leading part of them that the handheld already holds (from an earlier
// restore), so that repeating a restore, or going on with one that stopped,
// writes nothing twice.  Routes are written only into a database that holds
// nothing but routes, so that they stay ahead of every entry.  Returns true
// when the restore is whole (a file with nothing that can be loaded counts
// as whole: there is nothing to restore from it).
static bool LoadRestore(DownloadWork* work) {
  SyncSession* session = work->session;
  DownloadHeaderShape shape;
  uint32_t count = 0;
  uint32_t changed = 0;
  bool onlyRoutes = true;
  FileLook look = LookOverFileAndHandheld(work, &shape, &count, &changed, &onlyRoutes);
  if (look != FileLook::Usable) return look == FileLook::Unusable;
  // First with the routes: a database that holds them all, or only routes,
  // gets the rest of them.  Routes missing from a database that holds
  // entries are left out, so that no route stands behind an entry.
  LoadSequence sequence = {shape.routeFirstLine, shape.routeCount, shape.lines, work->localeDayFirst};
  uint32_t present = 0;
  bool writeRoutes = true;
  bool routesLeftOut = false;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!CountOnHandheld(work, &sequence, 0, 0, count, true, &present)) return false;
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
    if (!ImportHeader(work, routesPresent, writeRoutes, &header)) return false;
    if (routesLeftOut) {
      LogFormatted(LineRoutesWereNotRestoredBecauseHandheld,
                   static_cast<unsigned long>(shape.routeCount));
    }
  }
  if (entriesPresent > 0) {
    LogFormatted(LineEntriesPalmLogDatWereAlreadyHandheld,
                 static_cast<unsigned long>(entriesPresent));
  }

  DownloadEntriesResult entries;
  LoadDownloadEntries(work->file, session->dbHandle, &work->descriptor, session->recordBuffer,
                      session->appInfo, work->localeDayFirst, 0, entriesPresent, count + header.routesWritten,
                      &entries);
  static_cast<void>(DesktopCloseFile(work->file));
  work->file = nullptr;
  bool whole = ReportEntries(work, &entries, header.shortened);
  if (whole && !shape.present) {
    Log(LineOnlyEntriesLastUploadWereRestored);
  }
  return whole;
}

// Loads the open download file into the database and closes it.  Returns
// false only for a restore that is not whole.
static bool LoadDownloadFile(DownloadWork* work) {
  SyncSession* session = work->session;
  uint32_t size = 0;
  bool whole = false;
  if (DesktopFileSize(work->file, &size) != DesktopStatus::Ok) {
    LogFileUnreadable(work);
  } else if (size == 0) {
    whole = true;
    Log(LineDownloadFileEmpty);
    if (work->restoreMode) {
      Log(LineOnlyEntriesLastUploadWereRestored);
    }
  } else if (DownloadFileIdentity(work->file, session->recordBuffer, RecordBufferSize, &work->size,
                                  &work->checksum) != DesktopStatus::Ok) {
    LogFileUnreadable(work);
  } else {
    SetUpRecordDescriptor(&work->descriptor, session->dbHandle, session->recordBuffer);
    if (work->restoreMode) {
      whole = LoadRestore(work);
    } else if (session->properties->syncType == SyncTypeDownloadAll) {
      LoadFull(work);
    } else {
      LoadOrdinary(work);
    }
  }
  if (work->file != nullptr) static_cast<void>(DesktopCloseFile(work->file));
  work->file = nullptr;
  return whole || !work->restoreMode;
}

// Opens `fileName` of the user folder as work->file, naming it `shownName`
// in messages.  A file that is there but cannot be opened is reported.
// Returns DesktopStatus::Ok, DesktopStatus::NotFound (nothing reported), or the failure.
static DesktopStatus OpenFileToLoad(DownloadWork* work, const char* fileName, const char* shownName) {
  DesktopStatus status = OpenUserFile(work->session->properties, fileName, work->path, &work->file);
  if (status == DesktopStatus::NotFound) return status;
  work->name = shownName;
  if (status == DesktopStatus::NotRegular) {
    LogFormatted(LineNotRegularFileCannotLoadedPut,
                 fileName);
  } else if (status != DesktopStatus::Ok) {
    LogFormatted(LineProblemOpeningCloseAnyProgramThat, fileName);
  }
  return status;
}

// The download files, in the order they are looked for.
static const char* const kDownloadNames[] = {"Download.dat", "Download.dat.dat"};

// Opens the file to load: "Download.dat", else Download.dat.dat.  A file
// that is there but cannot be opened is reported, and no other file is
// tried.  Returns true with work->file open.
static bool ChooseFile(DownloadWork* work) {
  for (const char* name : kDownloadNames) {
    DesktopStatus status = OpenFileToLoad(work, name, name);
    if (status == DesktopStatus::NotFound) continue;
    return status == DesktopStatus::Ok;
  }
  return false;
}

// Whether a download file is there (whether it can be opened or not).
static bool DownloadFileWaits(const SyncProperties* properties) {
  for (const char* name : kDownloadNames) {
    char path[DesktopMaxPath];
    DesktopFile* file = nullptr;
    DesktopStatus status = OpenUserFile(properties, name, path, &file);
    if (file != nullptr) static_cast<void>(DesktopCloseFile(file));
    if (status != DesktopStatus::NotFound) return true;
  }
  return false;
}

// Restores the handheld from the last upload when a restore is due: from
// "Restore.dat" while one is unfinished (after a hard reset the session
// driver has just made it of "PalmLog.dat"), else after a hard reset from
// "PalmLog.dat" itself (when it could not be kept aside).  A whole restore
// from "Restore.dat" puts the file back as "PalmLog.dat".  Returns true when
// no restore is due or it is whole.
static bool RestoreIfDue(DownloadWork* work, bool hardReset) {
  const char* folder = work->session->properties->userFolder;
  RestoreSourceState source = FindRestoreSource(folder);
  if (source == RestoreSourceState::Unknown) {
    Log(LineProblemLookingRestoreDatHotSyncFolder);
    return false;
  }
  work->sourceKept = source == RestoreSourceState::Unfinished;
  if (!work->sourceKept && !hardReset) return true;
  DesktopStatus status = work->sourceKept ? OpenFileToLoad(work, RestoreSourceName, UploadFileName)
                                : OpenFileToLoad(work, UploadFileName, UploadFileName);
  if (status == DesktopStatus::NotFound) return true;  // no upload to restore from
  if (status != DesktopStatus::Ok) {
    work->restoreMode = true;
    LogRestoreUnfinished(work, nullptr);
    return false;
  }
  work->restoreMode = true;
  Log(LineRestoringDataFromPalmLogDatAfter);
  bool whole = LoadDownloadFile(work);
  if (whole && work->sourceKept && RetireRestoreSource(folder) != DesktopStatus::Ok) {
    // Every entry is on the handheld; the next session restores again,
    // writing nothing, and tries once more.
    Log(LineProblemRenamingRestoreDatBackPalmLog);
  }
  return whole;
}

DownloadOutcome RunDownloadPass(SyncSession* session) {
  const SyncProperties* properties = session->properties;
  const int32_t syncType = properties->syncType;
  const bool hardReset = properties->resetState == ResetStateHardReset;
  // An unfinished restore is finished by any session that gets here.
  if (syncType != SyncTypeSynchronize && syncType != SyncTypeSynchronizeToo &&
      syncType != SyncTypeDownloadAll && !hardReset &&
      FindRestoreSource(properties->userFolder) != RestoreSourceState::Unfinished) {
    return DownloadOutcome::NotRun;
  }

  if (OpenOrCreateLog(session) != 0) return DownloadOutcome::NoDatabase;

  DownloadWork work;
  memset(&work, 0, sizeof work);
  work.session = session;
  work.localeDayFirst = ReadLocaleDayFirst();
  if (UserFilePath(work.progressPath, properties->userFolder, DownloadProgressName) != 0 ||
      UserFilePath(work.progressTemporaryPath, properties->userFolder, DownloadProgressTemporaryName) != 0) {
    // Without the progress file's names no entry can be loaded safely.
    Log(LineProblemLoadingDownloadFilePathHotSync);
    FinishPass(session->dbHandle);
    return DownloadOutcome::PathTooLong;
  }
  // A progress file's temporary copy left by a session that ended while
  // writing it is of no use.
  static_cast<void>(DesktopDeleteFile(work.progressTemporaryPath));
  DownloadWork restore = work;
  if (!RestoreIfDue(&restore, hardReset)) {
    // The download file's entries come after the last upload's: they wait
    // until the restore is whole.
    if (DownloadFileWaits(properties)) {
      Log(LineDownloadDatWaitsUntilHandheldRestored);
    }
  } else if (ChooseFile(&work)) {
    LoadDownloadFile(&work);
  } else if (work.name == nullptr) {
    // No download file at all: a progress file left by a session that
    // ended between retiring its file and deleting it describes nothing.
    static_cast<void>(DesktopDeleteFile(work.progressPath));
  }

  FinishPass(session->dbHandle);
  return DownloadOutcome::Ran;
}
