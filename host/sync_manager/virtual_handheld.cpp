// The host's control of the virtual handheld: folder, fault plan, call
// counts, journal and last error.
#include "host/sync_manager/virtual_handheld.h"

#include <sys/stat.h>

#include <string.h>

#include "host/sync_manager/handheld_state.h"

namespace {

bool IsFolder(const char* path) {
  struct stat info;
  return stat(path, &info) == 0 && (info.st_mode & S_IFMT) == S_IFDIR;
}

}  // namespace

extern "C" {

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
    state.lastError = "no handheld folder given";
    return VirtualHandheldNoFolder;
  }
  if (!IsFolder(folder)) {
    state.lastError = std::string(folder) + ": not an existing folder";
    return VirtualHandheldNoFolder;
  }
  state.folder = folder;
  while (state.folder.size() > 1 && (state.folder.back() == '/' || state.folder.back() == '\\')) {
    state.folder.pop_back();
  }
  return 0;
}

int32_t VirtualHandheldFailCall(const char* operation, int32_t code, uint32_t nth) {
  int index = OperationIndex(operation);
  if (index < 0 || code == 0 || nth == 0) return VirtualHandheldBadArgument;
  Handheld().faults.push_back(PlannedFault{index, code, nth, false});
  return 0;
}

int32_t VirtualHandheldFailCallAfterWork(const char* operation, int32_t code, uint32_t nth) {
  int index = OperationIndex(operation);
  if (index < 0 || code == 0 || nth == 0) return VirtualHandheldBadArgument;
  Handheld().faults.push_back(PlannedFault{index, code, nth, true});
  return 0;
}

int32_t VirtualHandheldThrowAtCall(const char* operation, uint32_t nth) {
  int index = OperationIndex(operation);
  if (index < 0 || nth == 0) return VirtualHandheldBadArgument;
  PlannedFault fault{index, VirtualHandheldHostFailure, nth, false};
  fault.throws = true;
  Handheld().faults.push_back(fault);
  return 0;
}

int32_t VirtualHandheldExitAtCall(const char* operation, uint32_t nth, int32_t when) {
  if (operation == nullptr || (strcmp(operation, "*") != 0 && OperationIndex(operation) < 0) || nth == 0 ||
      (when != VirtualHandheldExitBeforeWork && when != VirtualHandheldExitAfterWork)) {
    return VirtualHandheldBadArgument;
  }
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
    return nullptr;  // no memory for the line
  }
}

const char* VirtualHandheldJournalOperation(uint32_t index) {
  const Journal& journal = Handheld().journal;
  return index < journal.entries.size() ? kJournalOperations[journal.entries[index].operation] : nullptr;
}

void VirtualHandheldClearJournal(void) { JournalClear(&Handheld().journal); }

void VirtualHandheldKeepJournal(int32_t keep) { Handheld().journal.keeping = keep != 0; }

const char* VirtualHandheldLastError(void) {
  return Handheld().lastError.c_str();
}

}  // extern "C"

int32_t SyncManagerUseDevice(const SyncDeviceLink* device) {
  HandheldState& state = Handheld();
  if (device != nullptr &&
      (device->openDatabase == nullptr || device->createDatabase == nullptr || device->closeDatabase == nullptr ||
       device->getRecordCount == nullptr || device->readAppInfoBlock == nullptr ||
       device->writeAppInfoBlock == nullptr || device->readRecordByIndex == nullptr ||
       device->readNextModifiedRecord == nullptr || device->writeRecord == nullptr ||
       device->deleteAllRecords == nullptr || device->finishUpload == nullptr || device->finishPass == nullptr)) {
    return VirtualHandheldBadArgument;
  }
  DropConnection();
  state.hasDevice = device != nullptr;
  state.device = device != nullptr ? *device : SyncDeviceLink();
  return 0;
}
