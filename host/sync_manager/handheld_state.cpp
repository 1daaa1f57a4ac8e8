/*
 * Holds the virtual handheld's one state and the routines built on it: the fault plan checked at
 * the start of each call, the store where a loaded database's record bytes live (the file's image,
 * then fixed-size chunks), and reading and writing database files. LoadDatabase takes a kept image
 * or reads the file, rebuilds the live list, replays any change log and writes the replayed
 * changes back. WriteBack and WriteNewDatabase go through WriteFile, which sends the encoded
 * prefix and the records' bytes as pieces to an atomic replace and then removes the change log.
 * DropConnection forgets every handle and loaded database without writing anything.
 */
#include "host/sync_manager/handheld_state.h"

#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <new>

#include "host/pdb/pdb_file_system.h"
#include "host/pdb/pdb_reader.h"
#include "host/pdb/pdb_writer.h"
#include "host/sync_manager/change_log.h"
#include "host/sync_manager/kept_images.h"
#include "host/sync_manager/virtual_handheld.h"

// Closing here means the log's descriptor goes with the last shared owner of the database.
LoadedDatabase::~LoadedDatabase() { CloseAppendFile(&log); }

HandheldState gHandheldState;

// A null or unknown name gives -1, so its calls are not counted and no fault can be aimed at them.
int OperationIndex(const char* operation) {
  if (operation == nullptr) return -1;
  for (size_t i = 0; i < kOperationCount; ++i) {
    if (strcmp(kJournalOperations[i], operation) == 0) return static_cast<int>(i);
  }
  return -1;
}

bool BeginCall(int index, int32_t* code) {
  HandheldState& state = Handheld();
  // Only known operations are counted, yet an exit planned for -1 still matches any call.
  if (index >= 0 && index < static_cast<int>(kOperationCount)) state.callCounts[index] += 1;
  // Reset at every call, so plans for after the work never carry over to the next call.
  state.call = CallPlan();
  for (size_t i = 0; i < state.exits.size();) {
    PlannedExit& exit = state.exits[i];
    // A plan counts down only on calls it matches and fires when its count reaches 0: with 3
    // remaining, on the third matching call.
    if ((exit.operation >= 0 && exit.operation != index) || --exit.remaining != 0) {
      ++i;
      continue;
    }
    // A killed process: no destructor, no buffered output, no write-back.
    if (!exit.afterWork) _Exit(kVirtualHandheldExitStatus);
    // An exit after the work is only noted and dropped here; ExitIfPlannedAfterWork ends the
    // process once the work is done.
    state.call.exitAfterWork = true;
    state.exits.erase(state.exits.begin() + static_cast<long>(i));
  }
  bool fires = false;
  for (size_t i = 0; i < state.faults.size();) {
    PlannedFault& fault = state.faults[i];
    if (fault.operation != index || --fault.remaining != 0) {
      ++i;
      continue;
    }
    // Removed before throwing, so it fires once; faults later in the list are not counted down for
    // this call.
    if (fault.throws) {
      state.faults.erase(state.faults.begin() + static_cast<long>(i));
      throw std::bad_alloc();
    }
    if (fault.afterWork) {
      // When several faults fire in one call, the first after-work fault's code is kept, and
      // likewise the first before-work fault's code at 596; every fault that fired is removed.
      if (!state.call.failAfterWork) state.call.failCode = fault.code;
      state.call.failAfterWork = true;
    } else {
      if (!fires) *code = fault.code;
      fires = true;
    }
    state.faults.erase(state.faults.begin() + static_cast<long>(i));
  }
  return fires;
}

void ExitIfPlannedAfterWork() {
  if (Handheld().call.exitAfterWork) _Exit(kVirtualHandheldExitStatus);
}

size_t StoreBytes(LoadedDatabase* database, const uint8_t* bytes, size_t size) {
  std::vector<std::vector<uint8_t>>& chunks = database->chunks;
  // A record that does not fit what is left of the last chunk starts a new one; reserving the full
  // chunk keeps it from ever moving, so pointers from RecordBytes stay valid.
  if (chunks.empty() || kStoreChunk - chunks.back().size() < size) {
    chunks.emplace_back();
    chunks.back().reserve(kStoreChunk);
  }
  std::vector<uint8_t>& chunk = chunks.back();
  // The image counts first, then each full chunk as kStoreChunk bytes: with a 1000-byte image and
  // 40 bytes in the second chunk, the next record gets 1000 + 262144 + 40 = 263184.
  size_t offset = database->image.size() + (chunks.size() - 1) * kStoreChunk + chunk.size();
  chunk.insert(chunk.end(), bytes, bytes + size);
  return offset;
}

void ClearStore(LoadedDatabase* database) {
  // Swapping with empty vectors gives the memory back, which clear would not; spans into the image
  // are no longer usable afterwards.
  std::vector<uint8_t>().swap(database->image);
  std::vector<std::vector<uint8_t>>().swap(database->chunks);
}

// Keeps at least one character, so "data//" becomes "data" and "/" stays "/".
std::string FolderInUse(const char* folder) {
  std::string kept = folder;
  while (kept.size() > 1 && (kept.back() == '/' || kept.back() == '\\')) kept.pop_back();
  return kept;
}

// The indexes come out in ascending order, the order of the records.
void RebuildLive(LoadedDatabase* database) {
  database->live.clear();
  for (size_t i = 0; i < database->records.size(); ++i) {
    if ((database->records[i].attributes & kPdbRecordDeleted) == 0) database->live.push_back(i);
  }
}

int32_t ReadDatabaseFile(const std::string& name, const std::string& path, std::shared_ptr<LoadedDatabase>* out,
                         FileIdentity* identity, std::string* reason) {
  std::shared_ptr<LoadedDatabase> database = std::make_shared<LoadedDatabase>();
  std::vector<uint8_t>& bytes = database->image;
  bool missing = false;
  bool read = ReadWholeFile(path, &bytes, reason, &missing, identity);
  // Counted whenever the file exists, even when the read then fails.
  if (!missing) Handheld().fileReads += 1;
  if (!read) {
    *reason = path + ": " + *reason;
    return missing ? VirtualHandheldNotFound : VirtualHandheldReadFailed;
  }
  database->name = name;
  database->path = path;
  // The records stay where they lie in the file's image.
  if (ParsePdbSpans(bytes.data(), bytes.size(), path.c_str(), &database->db, &database->records, reason) != PdbOk) {
    return VirtualHandheldCorrupt;
  }
  // The base that ReplayChangeLog compares with a log's first entry.
  database->baseSize = static_cast<uint32_t>(bytes.size());
  database->baseChecksum = FileChecksum(bytes.data(), bytes.size());
  *out = database;
  return 0;
}

int32_t LoadDatabase(const std::string& name, const std::string& path, std::shared_ptr<LoadedDatabase>* out) {
  // A missing file is not an error worth recording, so lastError is set only for other failures.
  std::shared_ptr<LoadedDatabase> database = TakeKeptImage(name, path);
  if (!database) {
    std::string reason;
    int32_t status = ReadDatabaseFile(name, path, &database, nullptr, &reason);
    if (status != 0) {
      if (status != VirtualHandheldNotFound) Handheld().lastError = reason;
      return status;
    }
  }
  // Done on both paths, so the live list matches the records before replay.
  RebuildLive(database.get());
  // Changes answered by a process that ended before writing them back.
  if (ReplayChangeLog(database.get()) > 0) WriteBack(database.get());
  *out = database;
  return 0;
}

namespace {

// Writes the database's file and makes it the base of an empty change log.
// The file is written from the records where they lie, without an image of
// the whole file.
int32_t WriteFile(LoadedDatabase* database) {
  std::vector<uint8_t> prefix;
  uint64_t total = 0;
  std::string error;
  // The spans' offsets are not read by the prefix encoder; the record offsets in the file follow
  // from the sizes alone.
  bool written = EncodePdbPrefix(database->db, database->records.data(), database->records.size(), &prefix,
                                 &total, &error) == PdbOk;
  if (written) {
    // Records that lie one after the other in the store go out as one piece.
    std::vector<FilePiece> pieces;
    pieces.push_back(FilePiece{prefix.data(), prefix.size()});
    for (const PdbRecordSpan& record : database->records) {
      const uint8_t* bytes = RecordBytes(*database, record);
      FilePiece& last = pieces.back();
      // Joins a record to the previous piece when its bytes start where that piece ends;
      // pieces.size() > 1 keeps the prefix itself from being extended, and an empty record adds no
      // piece.
      if (pieces.size() > 1 && last.bytes + last.size == bytes) {
        last.size += record.size;
      } else if (record.size > 0) {
        pieces.push_back(FilePiece{bytes, record.size});
      }
    }
    written = ReplaceFileAtomicallyInPieces(database->path, pieces.data(), pieces.size(), &error);
  }
  if (!written) {
    Handheld().lastError = database->path + ": " + error;
    return VirtualHandheldWriteFailed;
  }
  // The file just written becomes the base for the next log.
  database->baseSize = static_cast<uint32_t>(total);
  database->baseChecksum = FileChecksum(prefix.data(), prefix.size());
  // Every change is now in the file, so the log goes and the database counts as unchanged.
  DiscardChangeLog(database);
  database->changed = false;
  return 0;
}

}  // namespace

int32_t WriteNewDatabase(LoadedDatabase* database) { return WriteFile(database); }

int32_t WriteBack(LoadedDatabase* database) {
  // An unchanged database is neither stamped nor written.
  if (!database->changed) return 0;
  database->db.modificationDate = PdbTimeNow();
  database->db.modificationNumber += 1;
  if (WriteFile(database) == 0) return 0;
  // The changes wait in the log, folded in at the next load.
  if (database->logOnDisk && !database->logBroken && FlushChangeLog(database) == 0) return 0;
  return VirtualHandheldWriteFailed;
}

// Errors go into the error_code, so a missing folder or a file that cannot be removed is passed
// over without throwing.
void RemoveLeftoverTemporaries() {
  HandheldState& state = Handheld();
  if (state.folder.empty()) return;
  std::error_code error;
  for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(state.folder, error)) {
    std::string name = entry.path().filename().string();
    const std::string suffix = ".pdb.tmp";
    // Only regular files whose names end in ".pdb.tmp" after at least one more character.
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
        entry.is_regular_file(error)) {
      std::filesystem::remove(entry.path(), error);
    }
  }
}

void DropConnection() {
  HandheldState& state = Handheld();
  // Kept images go only when a connection was open.
  if (state.connected) ForgetKeptImages();
  state.connected = false;
  state.connection = 0;
  for (OpenHandle& handle : state.handles) handle = OpenHandle();
  // A database is destroyed, closing its log, once no handle or other owner holds it.
  state.databases.clear();
}
