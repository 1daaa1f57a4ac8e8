// The host's control of the virtual handheld: folder, fault plan, call
// counts, journal and last error.
#include "host/sync_manager/virtual_handheld.h"

#include <sys/stat.h>

#include <string.h>

#include <exception>
#include <string>

#include "host/pdb/pdb_file_system.h"
#include "host/sync_manager/change_log.h"
#include "host/sync_manager/handheld_state.h"
#include "host/sync_manager/kept_images.h"

namespace {

// True only when stat succeeds and the type bits say directory; stat follows symbolic links, so a
// link to a folder passes and a missing path fails.
bool IsFolder(const char* path) {
  struct stat info;
  return stat(path, &info) == 0 && (info.st_mode & S_IFMT) == S_IFDIR;
}

}  // namespace

extern "C" {

// Every reset happens before the folder is checked, so even a failed call leaves no connection, an
// empty journal, no faults or exits, zero call counts and an empty folder. lastError is set only
// on failure.
int32_t VirtualHandheldSetFolder(const char* folder) {
  HandheldState& state = Handheld();
  DropConnection();
  state.lastConnection = 0;
  JournalClear(&state.journal);
  state.faults.clear();
  state.exits.clear();
  for (uint32_t& count : state.callCounts) count = 0;
  state.lastError.clear();
  state.folder.clear();
  if (folder == nullptr || folder[0] == '\0') {
    ForgetKeptImages();
    state.lastError = "no handheld folder given";
    return VirtualHandheldNoFolder;
  }
  if (!IsFolder(folder)) {
    ForgetKeptImages();
    state.lastError = std::string(folder) + ": not an existing folder";
    return VirtualHandheldNoFolder;
  }
  state.folder = FolderInUse(folder);
  // Compared with the value FolderInUse returned, so choosing the same folder again keeps the
  // images that VirtualHandheldCheckFolder read.
  if (state.keptFolder != state.folder) ForgetKeptImages();
  return 0;
}

// Exceptions must not cross the C boundary, so every path that leaves early forgets the kept
// images and answers with a status code.
int32_t VirtualHandheldCheckFolder(const char* folder, VirtualHandheldDamageReport report, void* context) {
  try {
    if (folder == nullptr || folder[0] == '\0') {
      ForgetKeptImages();
      Handheld().lastError = "no handheld folder given";
      return VirtualHandheldNoFolder;
    }
    return CheckFolderAndKeepImages(folder, report, context);
  } catch (const std::exception& failure) {
    ForgetKeptImages();
    // Building the message can throw too. The inner catch swallows that, and lastError then keeps
    // its earlier text.
    try {
      Handheld().lastError = std::string(folder) + ": " + failure.what();
    } catch (...) {
    }
    return VirtualHandheldHostFailure;
  } catch (...) {
    ForgetKeptImages();
    return VirtualHandheldHostFailure;
  }
}

uint32_t VirtualHandheldFileReads(void) { return Handheld().fileReads; }

// Faults are appended, not replaced, so several can wait on the same operation. The false flag
// means the call answers `code` instead of doing its work.
int32_t VirtualHandheldFailCall(const char* operation, int32_t code, uint32_t nth) {
  int index = OperationIndex(operation);
  if (index < 0 || code == 0 || nth == 0) return VirtualHandheldBadArgument;
  Handheld().faults.push_back(PlannedFault{index, code, nth, false});
  return 0;
}

// Same record as VirtualHandheldFailCall, but the true flag lets the work run before `code` is
// answered.
int32_t VirtualHandheldFailCallAfterWork(const char* operation, int32_t code, uint32_t nth) {
  int index = OperationIndex(operation);
  if (index < 0 || code == 0 || nth == 0) return VirtualHandheldBadArgument;
  Handheld().faults.push_back(PlannedFault{index, code, nth, true});
  return 0;
}

int32_t VirtualHandheldThrowAtCall(const char* operation, uint32_t nth) {
  int index = OperationIndex(operation);
  if (index < 0 || nth == 0) return VirtualHandheldBadArgument;
  // The code is fixed to VirtualHandheldHostFailure because that is what the operation answers
  // once it stops the thrown exception.
  PlannedFault fault{index, VirtualHandheldHostFailure, nth, false};
  fault.throws = true;
  Handheld().faults.push_back(fault);
  return 0;
}

int32_t VirtualHandheldExitAtCall(const char* operation, uint32_t nth, int32_t when) {
  // The null check must come first because strcmp needs a pointer. "*" is accepted only here,
  // among the fault planners.
  if (operation == nullptr || (strcmp(operation, "*") != 0 && OperationIndex(operation) < 0) || nth == 0 ||
      (when != VirtualHandheldExitBeforeWork && when != VirtualHandheldExitAfterWork)) {
    return VirtualHandheldBadArgument;
  }
  // Index -1 stands for any operation. `when` is reduced to an after-work flag.
  int index = strcmp(operation, "*") == 0 ? -1 : OperationIndex(operation);
  Handheld().exits.push_back(PlannedExit{index, nth, when == VirtualHandheldExitAfterWork});
  return 0;
}

void VirtualHandheldClearFaults(void) {
  Handheld().faults.clear();
  Handheld().exits.clear();
}

uint32_t VirtualHandheldCallCount(const char* operation) {
  HandheldState& state = Handheld();
  // Totals every operation's count for "*"; the uint32_t sum wraps past 2^32-1.
  if (operation != nullptr && strcmp(operation, "*") == 0) {
    uint32_t total = 0;
    for (uint32_t count : state.callCounts) total += count;
    return total;
  }
  int index = OperationIndex(operation);
  return index < 0 ? 0 : state.callCounts[index];
}

void VirtualHandheldClearCallCounts(void) {
  for (uint32_t& count : Handheld().callCounts) count = 0;
}

uint32_t VirtualHandheldJournalCount(void) {
  return static_cast<uint32_t>(Handheld().journal.entries.size());
}

const char* VirtualHandheldJournalText(uint32_t index) {
  try {
    return JournalText(&Handheld().journal, index);
  } catch (...) {
    // A failed allocation answers null, the same answer as an index past the end.
    return nullptr;  // no memory for the line
  }
}

const char* VirtualHandheldJournalOperation(uint32_t index) {
  const Journal& journal = Handheld().journal;
  // The bounds check lives here; each entry's operation indexes the kJournalOperations name table.
  return index < journal.entries.size() ? kJournalOperations[journal.entries[index].operation] : nullptr;
}

void VirtualHandheldClearJournal(void) { JournalClear(&Handheld().journal); }

void VirtualHandheldKeepJournal(int32_t keep) { Handheld().journal.keeping = keep != 0; }

// The pointer is valid only until lastError is next assigned.
const char* VirtualHandheldLastError(void) {
  return Handheld().lastError.c_str();
}

int32_t VirtualHandheldFlushChanges(void) {
  int32_t result = 0;
  // Goes on after a failure so every loaded log gets its flush; null slots are skipped. One
  // failure is enough to make the result VirtualHandheldWriteFailed.
  for (const std::shared_ptr<LoadedDatabase>& database : Handheld().databases) {
    if (database != nullptr && FlushChangeLog(database.get()) != 0) result = VirtualHandheldWriteFailed;
  }
  return result;
}

void VirtualHandheldWatchFlushes(VirtualHandheldFlushWatch watch, void* context) { SetFileFlushWatch(watch, context); }

}  // extern "C"

// The old connection and the kept images are dropped before the new device takes over.
void SyncManagerUseDevice(HandheldOperations* device) {
  DropConnection();
  ForgetKeptImages();
  Handheld().device = device;
}
