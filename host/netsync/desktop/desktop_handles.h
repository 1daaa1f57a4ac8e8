// The Sync Manager's database handles over a handheld connected by network
// HotSync, so that the conduit sees the handles the virtual handheld gives.
//
// The virtual handheld lets a database already open be opened again
// (another handle on the same records), and the conduit does so; a handheld
// allows one opening of a database.  So handles are the desktop's own,
// given as the virtual handheld gives them (the lowest free one from 1),
// and a second opening of an open database shares the handheld's opening
// (made once, closed with its last handle); only a second opening that
// needs to write through a read-only one closes and reopens it.
//
// Each desktop handle keeps its own place among the changed records, as on
// the virtual handheld: ReadNextModifiedRecord through one handle does not
// move another's.  The handheld keeps one place per opening; while one
// handle reads changed records the handheld's place is its, and when
// another handle reads, the handheld starts over (ResetRecordIndex, not
// needed on a fresh opening) and the records before that handle's place are
// passed over.  Removing every record sets every handle of the database
// back to the start.
//
// Codes are the Sync Manager's, as NetworkHandheld's operations give them; a desktop handle that is not open is passed
// to the handheld as 0, which it refuses.
#ifndef KRV_HOST_NETSYNC_DESKTOP_DESKTOP_HANDLES_H
#define KRV_HOST_NETSYNC_DESKTOP_DESKTOP_HANDLES_H

#include <stdint.h>

#include <string>

#include "host/netsync/desktop/network_handheld.h"

class DesktopHandles : public HandheldOperations {
 public:
  explicit DesktopHandles(NetworkHandheld* handheld);

  // The Sync Manager operations (handheld_operations.h), in desktop handles.
  // Opening, creating, closing, reading the changed records and removing
  // every record keep the handles and places above; the others pass the
  // handheld's handle on.
  int32_t OpenDatabase(const char* name, int32_t cardNo, uint8_t* dbHandle, int32_t mode) override;
  int32_t CreateDatabase(CreateDbDescriptor* descriptor) override;
  int32_t CloseDatabase(uint8_t dbHandle, uint8_t flags) override;
  int32_t ReadNextModifiedRecord(RecordDescriptor* descriptor) override;
  int32_t DeleteAllRecords(uint8_t dbHandle) override;
  int32_t GetRecordCount(uint8_t dbHandle, uint16_t* count) override {
    return handheld_->GetRecordCount(Device(dbHandle), count);
  }
  int32_t ReadAppInfoBlock(uint8_t dbHandle, AppInfoDescriptor* descriptor) override {
    return handheld_->ReadAppInfoBlock(Device(dbHandle), descriptor);
  }
  int32_t WriteAppInfoBlock(uint8_t dbHandle, AppInfoDescriptor* descriptor) override {
    return handheld_->WriteAppInfoBlock(Device(dbHandle), descriptor);
  }
  int32_t ReadRecordByIndex(RecordDescriptor* descriptor) override {
    return OnRecord(descriptor, [this](RecordDescriptor* d) { return handheld_->ReadRecordByIndex(d); });
  }
  int32_t WriteRecord(RecordDescriptor* descriptor) override {
    return OnRecord(descriptor, [this](RecordDescriptor* d) { return handheld_->WriteRecord(d); });
  }
  int32_t FinishUpload(uint8_t dbHandle) override { return handheld_->FinishUpload(Device(dbHandle)); }
  int32_t FinishPass(uint8_t dbHandle) override { return handheld_->FinishPass(Device(dbHandle)); }

 private:
  struct Opening {
    uint8_t device = 0;  // the handheld's handle; 0: this desktop handle is free
    std::string name;
    int32_t mode = 0;
    uint32_t nextModified = 0;  // changed records at indexes below this one were handed out
  };
  NetworkHandheld* handheld_;
  Opening handles_[256];
  // For each handheld handle, the desktop handle whose place its changed-
  // record position holds, or kPlaceAtStart (a fresh opening: nobody's
  // yet, at the first record) or kPlaceUnknown.
  static constexpr int16_t kPlaceAtStart = 0;
  static constexpr int16_t kPlaceUnknown = -1;
  int16_t placeOf_[256];

  uint8_t Device(uint8_t dbHandle) const { return handles_[dbHandle].device; }
  int32_t Give(uint8_t device, const std::string& name, int32_t mode, uint8_t* dbHandle);
  // Runs `operation` on the descriptor with the handheld's handle in it,
  // and gives the desktop's back.
  template <class Operation>
  int32_t OnRecord(RecordDescriptor* descriptor, Operation operation) {
    if (descriptor == nullptr) return operation(descriptor);
    uint8_t desktop = descriptor->dbHandle;
    descriptor->dbHandle = Device(desktop);
    int32_t code = operation(descriptor);
    descriptor->dbHandle = desktop;
    return code;
  }
};

#endif
