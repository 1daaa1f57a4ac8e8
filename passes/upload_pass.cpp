// The upload pass.
//
//   open KRVLog            -> failure: log, "database not opened", nothing touched
//   PalmLog.dat -> .bak    -> a failure other than "no PalmLog.dat yet" stops
//                             the pass: PalmLog.dat must not be replaced
//                             while it is the only copy of the last upload
//   create PalmLog.new     -> failure: log, "upload file not created"
//   record count, first application info read (kept for the automerge)
//   header (full upload)   -> sports, Preferences, routes, keywords
//   entries                -> changed records (incremental) or every record
//                             after the leading routes (full)
//   finish                 -> PalmLog.new committed in the place of
//                             PalmLog.dat; a full upload calls FinishUpload
//                             and FinishPass; log
//
// Any failed write, and any failed read of a record, stops the pass:
// PalmLog.new is removed and PalmLog.dat stays as it was, FinishUpload is not
// called so that the handheld keeps its change marks and the next session
// delivers the same records again, and the outcome keeps the automerge from
// merging an incomplete file.  ReadNextModifiedRecord ends the changed
// records with SyncErrorNotFound; any other nonzero result is a failed read.
#include "passes/upload_pass.h"

#include "passes/hotsync_lines.h"

#include <stdio.h>
#include <string.h>

#include "formats/log_app_info.h"
#include "formats/log_descriptors.h"
#include "formats/log_records.h"
#include "formats/transfer_file.h"
#include "passes/merge_record.h"
#include "passes/desktop_problem.h"
#include "platform/desktop_services.h"
#include "platform/hotsync_log.h"
#include "platform/temporary_file.h"
#include "platform/sync_manager.h"

const char kUploadFileName[] = "PalmLog.dat";
const char kBackupFileName[] = "PalmLog.bak";
// The upload being written, put in the place of PalmLog.dat once whole.
const char kTemporaryFileName[] = "PalmLog.new";

// Followed by the words for why the copy failed (passes/desktop_problem.h).
const char kBackupProblemTail[] = "the entries stay marked on the handheld";

// Room for the routes header line with its CR LF and NUL.
const uint32_t kHeaderLineSize = 128;

// What the pass carries from step to step.
struct UploadState {
  SyncSession* session;
  TemporaryFile* upload;  // "PalmLog.new", to take the place of "PalmLog.dat"
  uint16_t recordCount;
  bool full;
  bool writeFailed;
  DesktopStatus writeStatus;  // the status of the first failed write
  bool readFailed;  // a record could not be read: the upload is not whole
  LineSink sink;    // the writes to the file, a block at a time
};

static void Log(const char* text) { AddHotSyncLogEntry(text, LogActivityText, 0); }

// Writes `length` bytes to the upload file (through its block buffer).
// After the first failed write nothing more is written.  Returns whether
// the text reached the file's buffer.
static bool WriteToUpload(UploadState* state, const char* text, uint32_t length) {
  if (state->writeFailed) return false;
  SinkPut(&state->sink, text, length);
  if (state->sink.status != DesktopStatus::Ok) {
    state->writeFailed = true;
    state->writeStatus = state->sink.status;
  }
  return !state->writeFailed;
}

static void ClearRecordBuffer(SyncSession* session) { memset(session->recordBuffer, 0, RecordBufferSize); }

// Reads the application info block into the session's LogAppInfo buffer.
static int32_t ReadLogAppInfo(SyncSession* session) {
  AppInfoDescriptor descriptor;
  SetUpLogAppInfoDescriptor(&descriptor, session->appInfo, LogAppInfoSize);
  return ReadAppInfoBlock(session->dbHandle, &descriptor);
}

// The record the descriptor just read, as far as the buffer holds it.
static uint32_t RecordSizeInBuffer(const RecordDescriptor* descriptor) {
  return descriptor->recordSize < RecordBufferSize ? descriptor->recordSize : RecordBufferSize;
}

// Zero-fills what a read record and its line used of the buffer (its bytes,
// and the CR LF after its text), so that the buffer is all zero again for
// the next read without clearing the whole of it for every record.
static void ClearUsedRecordBuffer(SyncSession* session, const RecordDescriptor* descriptor) {
  uint32_t used = RecordSizeInBuffer(descriptor) + 2;
  memset(session->recordBuffer, 0, used < RecordBufferSize ? used : RecordBufferSize);
}

static bool HasPackedDate(const uint8_t* record) { return record[0] != 0 || record[1] != 0; }

// A route: category 15 with no date.  Category 15 is also the slot of the
// fifteenth sport, whose entries carry their date.
static bool IsRoute(const RecordDescriptor* descriptor) {
  return descriptor->category == RouteCategory && !HasPackedDate(descriptor->buffer);
}

// Turns the record in the buffer into its line, in place from RecordTextOffset, and
// appends CR LF.  Returns 1 and the length with CR LF in *lineLength, or 0
// for a record too short to hold a line.
static int LineOfRecord(SyncSession* session, const RecordDescriptor* descriptor, uint32_t* lineLength) {
  uint32_t length = 0;
  if (LineFromRecordText(session->recordBuffer, RecordBufferSize, RecordSizeInBuffer(descriptor),
                         LineBreaksToSpaces, &length) == 0) {
    *lineLength = 0;
    return 0;
  }
  char* line = reinterpret_cast<char*>(session->recordBuffer) + RecordTextOffset;
  line[length] = '\r';
  line[length + 1] = '\n';
  *lineLength = length + 2;
  return 1;
}

// Counts the routes at the start of the database: the run of records from
// index 0 that are routes.  A failed read makes the upload incomplete.
static int32_t CountLeadingRoutes(UploadState* state) {
  SyncSession* session = state->session;
  RecordDescriptor descriptor;
  SetUpRecordDescriptor(&descriptor, session->dbHandle, session->recordBuffer);
  int32_t routeCount = 0;
  ClearRecordBuffer(session);
  for (uint32_t index = 0; index < state->recordCount; ++index) {
    descriptor.recordIndex = static_cast<uint16_t>(index);
    if (ReadRecordByIndex(&descriptor) != 0) {
      state->readFailed = true;
      break;
    }
    if (!IsRoute(&descriptor)) break;
    ++routeCount;
    ClearUsedRecordBuffer(session, &descriptor);
  }
  ClearRecordBuffer(session);
  return routeCount;
}

// Writes the routes header and the first `routeCount` records as route
// lines.  A route that cannot be read again makes the upload incomplete.
static void WriteRoutes(UploadState* state, int32_t routeCount) {
  SyncSession* session = state->session;
  char header[kHeaderLineSize];
  WriteToUpload(state, header, FormatRoutesHeader(header, sizeof header, routeCount));
  RecordDescriptor descriptor;
  SetUpRecordDescriptor(&descriptor, session->dbHandle, session->recordBuffer);
  ClearRecordBuffer(session);
  for (int32_t index = 0; index < routeCount && !state->writeFailed; ++index) {
    descriptor.recordIndex = static_cast<uint16_t>(index);
    uint32_t lineLength = 0;
    if (ReadRecordByIndex(&descriptor) != 0) {
      state->readFailed = true;
      break;
    }
    if (LineOfRecord(session, &descriptor, &lineLength)) {
      WriteToUpload(state, reinterpret_cast<char*>(session->recordBuffer) + RecordTextOffset, lineLength);
    } else {
      WriteToUpload(state, "\r\n", 2);
    }
    ClearUsedRecordBuffer(session, &descriptor);
  }
  ClearRecordBuffer(session);
}

// Writes a header section with the formats writer `write`, unless a write
// has failed already; a failure stops the upload's writing.
static void WriteSection(UploadState* state, DesktopStatus (*write)(LineSink* sink, const uint8_t* block)) {
  if (state->writeFailed) return;
  DesktopStatus written = write(&state->sink, state->session->appInfo);
  if (written != DesktopStatus::Ok) {
    state->writeFailed = true;
    state->writeStatus = written;
  }
}

// Whether a read of the application info block failed, as against found
// no block: a database without one (the Sync Manager's "not found") is
// written without the sections the block gives, but a failed read would
// leave them out of a file that then looks whole.
static bool AppInfoReadFailed(int32_t result) { return result != 0 && result != SyncErrorNotFound; }

// The header of a full upload.  Returns the index of the first record after
// the leading routes (0 when the database has no block and the routes were
// not counted: they are passed over as routes in the entry loop anyway).
// A failed read of the block marks the upload incomplete.
static uint32_t WriteHeader(UploadState* state, int32_t firstAppInfoRead) {
  int32_t routeCount = 0;
  if (firstAppInfoRead == 0) {
    WriteSection(state, WriteSportsSection);
    routeCount = CountLeadingRoutes(state);
    if (state->readFailed) return 0;
    WriteRoutes(state, routeCount);
  }
  int32_t secondAppInfoRead = ReadLogAppInfo(state->session);
  if (AppInfoReadFailed(secondAppInfoRead)) {
    state->readFailed = true;
    return 0;
  }
  if (secondAppInfoRead == 0) WriteSection(state, WriteKeywordsSection);
  return static_cast<uint32_t>(routeCount);
}

// Writes an entry line for each record read: every record after the leading
// routes in index order (full), or each changed record (incremental).  Stops
// at the end of the changed records, or at the first failed read (marked in
// state->readFailed) or write.
static void WriteEntries(UploadState* state, uint32_t firstIndex) {
  SyncSession* session = state->session;
  RecordDescriptor descriptor;
  SetUpRecordDescriptor(&descriptor, session->dbHandle, session->recordBuffer);
  ClearRecordBuffer(session);
  session->uploadedCount = 0;
  uint32_t index = state->full ? firstIndex : 0;
  int32_t result = 0;
  while (result == 0 && index < state->recordCount && !state->writeFailed) {
    descriptor.recordIndex = static_cast<uint16_t>(index);
    result = state->full ? ReadRecordByIndex(&descriptor) : ReadNextModifiedRecord(&descriptor);
    // Only "not found" from ReadNextModifiedRecord says that no changed
    // record is left; a full upload reads within the record count, where
    // every read must succeed.
    if (result != 0 && (state->full || result != SyncErrorNotFound)) state->readFailed = true;
    // Routes stay out.  A dated category-15 record is an entry of the
    // fifteenth sport when its text is an entry's.
    uint32_t lineLength = 0;
    const char* line = reinterpret_cast<const char*>(session->recordBuffer) + RecordTextOffset;
    if (result == 0 && !IsRoute(&descriptor) && LineOfRecord(session, &descriptor, &lineLength) &&
        (descriptor.category != RouteCategory || IsEntryLine(line, lineLength - 2)) &&
        WriteToUpload(state, line, lineLength)) {
      ++session->uploadedCount;
    }
    if (result == 0) {
      ClearUsedRecordBuffer(session, &descriptor);
    } else {
      ClearRecordBuffer(session);
    }
    if (state->full) ++index;
  }
}

// Ends a pass that did not produce a whole upload: the temporary file is
// closed and removed, PalmLog.dat stays as it was, the change marks stay on
// the handheld.  `status` says why a write failed (DesktopStatus::Ok: no words).
static UploadOutcome AbandonUpload(UploadState* state, const char* message, DesktopStatus status = DesktopStatus::Ok) {
  state->upload->Abandon();
  FinishPass(state->session->dbHandle);
  char line[DesktopProblemSize];
  DescribeDesktopProblem(line, sizeof line, message, status, nullptr);
  Log(line);
  return state->readFailed ? UploadOutcome::Incomplete : UploadOutcome::FileNotCreated;
}

int32_t FinishUploadedRecords(SyncSession* session) {
  int32_t result = FinishUpload(session->dbHandle);
  if (result == 0) {
    ForgetMergeRecord(session->properties->userFolder);
  } else {
    Log(LineFinishUploadProblem);
  }
  return result;
}

UploadOutcome RunUploadPass(SyncSession* session) {
  session->uploadedCount = 0;

  uint8_t handle = 0;
  if (OpenDatabase(LogDatabaseName, LogDatabaseCardNo, &handle, UploadOpenMode) != 0) {
    Log(LineOpenDatabaseProblem);
    return UploadOutcome::DatabaseNotOpened;
  }
  session->dbHandle = handle;
  session->haveDbHandle = true;

  char uploadPath[DesktopMaxPath];
  char backupPath[DesktopMaxPath];
  char temporaryPath[DesktopMaxPath];
  const char* folder = session->properties->userFolder;
  if (UserFilePath(uploadPath, folder, kUploadFileName) != 0 ||
      UserFilePath(backupPath, folder, kBackupFileName) != 0 ||
      UserFilePath(temporaryPath, folder, kTemporaryFileName) != 0) {
    Log(LineCreateFileProblem);
    return UploadOutcome::FileNotCreated;
  }
  // A copy that a stopped session left half made ("PalmLog.bak.copying")
  // is reused by the desktop services' copy itself.
  // Without a copy in PalmLog.bak the previous upload would live in
  // PalmLog.dat alone, which this pass is about to replace.
  // A PalmLog.dat held open by another program cannot be copied, and could
  // not be replaced either: that is the file problem, not the disk's.
  // "PalmLog.dat" a folder cannot be replaced by a file either.
  DesktopStatus kept = DesktopCopyFile(uploadPath, backupPath);
  if (kept != DesktopStatus::Ok && kept != DesktopStatus::NotFound) {
    if (kept == DesktopStatus::Sharing || kept == DesktopStatus::NotRegular) {
      Log(LineCreateFileProblem);
    } else {
      char message[DesktopProblemSize];
      DescribeDesktopProblem(message, sizeof message, LineUploadBackupProblem, kept, kBackupProblemTail);
      Log(message);
    }
    return UploadOutcome::FileNotCreated;
  }

  TemporaryFile upload(temporaryPath, uploadPath);
  UploadState state;
  state.session = session;
  state.upload = &upload;
  state.recordCount = 0;
  state.full = session->properties->syncType == SyncTypeUploadAll;
  state.writeFailed = false;
  state.writeStatus = DesktopStatus::Ok;
  state.readFailed = false;
  DesktopStatus created = upload.Create();
  if (created != DesktopStatus::Ok) {
    // A full, read-only or refused disk is said as such; anything else
    // (a folder or a program in the way) keeps the plain line.
    char message[DesktopProblemSize];
    bool why = created == DesktopStatus::NoSpace || created == DesktopStatus::ReadOnly ||
               created == DesktopStatus::Denied;
    DescribeDesktopProblem(message, sizeof message, LineCreateFileProblem, why ? created : DesktopStatus::Ok, nullptr);
    Log(message);
    return UploadOutcome::FileNotCreated;
  }
  BeginLineSink(&state.sink, upload.file(), false);

  // Without a count nothing can be read, and the change marks must stay:
  // clearing them would drop entries that were never delivered.
  if (SyncGetDBRecordCount(session->dbHandle, &state.recordCount) != 0) {
    state.readFailed = true;
    return AbandonUpload(&state, LineUploadReadProblem);
  }

  // The block stays in the buffer for the automerge; a failed read leaves
  // it zero-filled, so the dates are then taken month first.
  memset(session->appInfo, 0, LogAppInfoSize);
  // The block also gives the automerge its date order, so a failed read
  // stops an incremental upload as much as a full one.
  int32_t firstAppInfoRead = ReadLogAppInfo(session);
  if (AppInfoReadFailed(firstAppInfoRead)) state.readFailed = true;

  uint32_t firstEntryIndex = 0;
  if (state.full && !state.readFailed) firstEntryIndex = WriteHeader(&state, firstAppInfoRead);
  if (!state.readFailed) WriteEntries(&state, firstEntryIndex);
  if (!state.writeFailed) {
    DesktopStatus drained = SinkDrain(&state.sink);
    if (drained != DesktopStatus::Ok) {
      state.writeFailed = true;
      state.writeStatus = drained;
    }
  }

  if (state.writeFailed) {
    session->uploadedCount = 0;
    return AbandonUpload(&state, LineWriteFileProblem, state.writeStatus);
  }
  if (state.readFailed) {
    session->uploadedCount = 0;
    return AbandonUpload(&state, LineUploadReadProblem);
  }
  // The new upload is whole on the disk before it takes the place of the
  // previous one.
  DesktopStatus finished = upload.Commit();
  if (finished != DesktopStatus::Ok) {
    session->uploadedCount = 0;
    return AbandonUpload(&state, LineWriteFileProblem, finished);
  }
  if (state.full) {
    FinishUploadedRecords(session);
    FinishPass(session->dbHandle);
  }

  char message[DesktopMaxPath + 64];
  snprintf(message, sizeof message, LineUploadedNewEntries,
           static_cast<unsigned>(session->uploadedCount), uploadPath);
  Log(message);
  return UploadOutcome::Completed;
}
