// The host's control of the virtual handheld: folder, fault plan, journal
// and last error.
#include "host/sync_manager/virtual_handheld.h"

#include <sys/stat.h>

#include <string.h>

#include "host/sync_manager/handheld_state.h"

namespace {

// The operations a fault can be planned for: every operation that returns a
// status (SyncHostToHHWord returns a value and cannot fail).
const char* const kFailableOperations[] = {
    "ConnectConduit",       "DisconnectConduit", "OpenDatabase",     "CreateDatabase",
    "SyncGetDBRecordCount", "ReadAppInfoBlock",  "WriteAppInfoBlock", "ReadRecordByIndex",
    "ReadNextModifiedRecord", "WriteRecord",     "DeleteAllRecords", "FinishUpload",
    "FinishPass",           "SyncCloseDBEx",
};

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
  state.journalTexts.clear();
  state.journalOperations.clear();
  state.faults.clear();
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
  if (operation == nullptr || code == 0 || nth == 0) return VirtualHandheldBadArgument;
  for (const char* known : kFailableOperations) {
    if (strcmp(known, operation) == 0) {
      Handheld().faults.push_back(PlannedFault{operation, code, nth});
      return 0;
    }
  }
  return VirtualHandheldBadArgument;
}

void VirtualHandheldClearFaults(void) {
  Handheld().faults.clear();
}

uint32_t VirtualHandheldJournalCount(void) {
  return static_cast<uint32_t>(Handheld().journalTexts.size());
}

const char* VirtualHandheldJournalText(uint32_t index) {
  HandheldState& state = Handheld();
  return index < state.journalTexts.size() ? state.journalTexts[index].c_str() : nullptr;
}

const char* VirtualHandheldJournalOperation(uint32_t index) {
  HandheldState& state = Handheld();
  return index < state.journalOperations.size() ? state.journalOperations[index].c_str() : nullptr;
}

void VirtualHandheldClearJournal(void) {
  Handheld().journalTexts.clear();
  Handheld().journalOperations.clear();
}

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
