// Desktop handles shared over the handheld's openings.
#include "host/netsync/desktop/desktop_handles.h"

#include <string.h>

namespace {

// The mode bit that allows writing; OpenDatabase tests it both on the mode asked for and on the
// mode of an opening already there.
constexpr int32_t kWriteMode = 0x40;

}  // namespace

DesktopHandles::DesktopHandles(NetworkHandheld* handheld) : handheld_(handheld) {
  // Every handheld handle starts with no known place, so a read through a handle whose opening was
  // not marked at start resets the handheld's record index first.
  for (int16_t& place : placeOf_) place = kPlaceUnknown;
}

int32_t DesktopHandles::Give(uint8_t device, const std::string& name, int32_t mode, uint8_t* dbHandle) {
  // The scan starts at 1 so desktop handle 0 is never given and always means not open; a slot is
  // free while its device is 0, and when all 255 are taken the caller gets
  // kNetworkBadArgumentCode.
  for (int i = 1; i < 256; ++i) {
    if (handles_[i].device == 0) {
      // Resetting the slot makes a new handle's nextModified start at 0, whatever the slot held
      // before.
      handles_[i] = Opening();
      handles_[i].device = device;
      handles_[i].name = name;
      handles_[i].mode = mode;
      *dbHandle = static_cast<uint8_t>(i);
      return 0;
    }
  }
  return kNetworkBadArgumentCode;
}

int32_t DesktopHandles::OpenDatabase(const char* name, int32_t cardNo, uint8_t* dbHandle, int32_t mode) {
  // Null arguments go to the handheld unchanged, so the caller gets the handheld's own refusal
  // code.
  if (name == nullptr || dbHandle == nullptr) return handheld_->OpenDatabase(name, cardNo, dbHandle, mode);
  for (int i = 1; i < 256; ++i) {
    Opening& open = handles_[i];
    // Openings are matched by name only; cardNo is not compared.
    if (open.device == 0 || open.name != name) continue;
    // The opening is shared when no writing is asked or it already writes, and the new handle
    // takes the shared opening's mode; e.g. a read-only opening followed by a request with 0x40
    // set falls through to the reopen below.
    if ((mode & kWriteMode) == 0 || (open.mode & kWriteMode) != 0) return Give(open.device, name, open.mode, dbHandle);
    // Writing through a read-only opening: the handheld's opening is made
    // again with writing allowed, for every desktop handle on it.
    uint8_t old = open.device;
    // The handheld allows one opening of a database, so the old one must be closed before opening
    // again with writing allowed.
    int32_t code = handheld_->CloseDatabase(old, 0);
    if (code != 0) return code;
    placeOf_[old] = kPlaceUnknown;
    uint8_t reopened = 0;
    code = handheld_->OpenDatabase(name, cardNo, &reopened, mode);
    for (Opening& other : handles_) {
      // Every handle on the old opening moves to the new handheld handle, or is freed (device 0)
      // when reopening failed, so none is left naming a closed handheld handle.
      if (other.device == old) other.device = code == 0 ? reopened : 0;
    }
    if (code != 0) return code;
    // A fresh opening stands at the first record, so the next read through any handle needs no
    // reset, only passing over.
    placeOf_[reopened] = kPlaceAtStart;
    return Give(reopened, name, mode, dbHandle);
  }
  uint8_t device = 0;
  int32_t code = handheld_->OpenDatabase(name, cardNo, &device, mode);
  if (code != 0) return code;
  placeOf_[device] = kPlaceAtStart;
  return Give(device, name, mode, dbHandle);
}

int32_t DesktopHandles::CreateDatabase(CreateDbDescriptor* descriptor) {
  if (descriptor == nullptr) return handheld_->CreateDatabase(descriptor);
  int32_t code = handheld_->CreateDatabase(descriptor);
  if (code != 0) return code;
  uint8_t device = descriptor->dbHandle;
  placeOf_[device] = kPlaceAtStart;
  uint8_t handle = 0;
  // strnlen bounds the name by the field's size, so a name that fills the field without a
  // terminator is still read correctly.
  code = Give(device, std::string(descriptor->dbName, strnlen(descriptor->dbName, sizeof descriptor->dbName)),
              kWriteMode | 0x80, &handle);
  descriptor->dbHandle = handle;
  return code;
}

int32_t DesktopHandles::CloseDatabase(uint8_t dbHandle, uint8_t flags) {
  uint8_t device = Device(dbHandle);
  // A handle that is not open reaches the handheld as 0, which it refuses, and its code is
  // returned.
  if (device == 0) return handheld_->CloseDatabase(device, flags);
  // The slot is freed before the scan below, so this handle does not count as still holding the
  // opening.
  handles_[dbHandle] = Opening();
  if (placeOf_[device] == dbHandle) placeOf_[device] = kPlaceUnknown;
  for (const Opening& other : handles_) {
    // Still open through another handle: nothing to close on the handheld,
    // but a close on a lost connection must not look like a success.
    if (other.device == device) return handheld_->FinishPass(device);
  }
  // This was the last desktop handle on the opening, so the handheld's opening is closed.
  return handheld_->CloseDatabase(device, flags);
}

int32_t DesktopHandles::ReadNextModifiedRecord(RecordDescriptor* descriptor) {
  if (descriptor == nullptr) return handheld_->ReadNextModifiedRecord(descriptor);
  uint8_t desktop = descriptor->dbHandle;
  uint8_t device = Device(desktop);
  Opening& handle = handles_[desktop];
  bool passOver = false;
  // The handheld's place belongs to some other handle, or it is unknown, so this handle's position
  // must be rebuilt.
  if (device != 0 && placeOf_[device] != desktop) {
    if (placeOf_[device] != kPlaceAtStart) {
      // The handheld's place is another handle's (or unknown): start over.
      DlpResetRecordIndexRequest reset;
      reset.handle = device;
      DlpResponse response;
      NetworkResult result = handheld_->Call(reset, &response);
      if (!result.ok()) return SyncManagerCode(result);
    }
    // From the start, passing over what this handle has had.
    placeOf_[device] = desktop;
    // E.g. a handle with nextModified 5 rereads from the start and skips every changed record
    // whose index is below 5.
    passOver = handle.nextModified > 0;
  }
  // The handheld sees its own handle; the desktop handle is put back for the caller below.
  descriptor->dbHandle = device;
  int32_t code;
  do {
    code = handheld_->ReadNextModifiedRecord(descriptor);
  } while (code == 0 && passOver && descriptor->recordIndex < handle.nextModified);
  descriptor->dbHandle = desktop;
  // Only a successful read moves the place: a record at index 7 sets nextModified to 8, and a
  // failed read leaves it as it was.
  if (code == 0 && device != 0) handle.nextModified = static_cast<uint32_t>(descriptor->recordIndex) + 1;
  return code;
}

int32_t DesktopHandles::DeleteAllRecords(uint8_t dbHandle) {
  uint8_t device = Device(dbHandle);
  // An unopened handle reaches the handheld as 0 and fails there, returning before any place is
  // touched.
  int32_t code = handheld_->DeleteAllRecords(device);
  if (code != 0 || device == 0) return code;
  // Records written from now on are new to every handle's place.
  for (Opening& other : handles_) {
    if (other.device == device) other.nextModified = 0;
  }
  // No handle holds the handheld's place any more, so the next read resets it, and with
  // nextModified at 0 passes over nothing.
  placeOf_[device] = kPlaceUnknown;
  return 0;
}
