// The Sync Manager's operations on a handheld's databases, as one C++
// interface: what stands behind the C functions of platform/sync_manager.h
// when the host puts a device there (a handheld reached by network HotSync,
// the desktop's own handles over it, a layer that reports progress), and
// what tests drive to compare one handheld with another.
//
// Each operation takes the arguments of its C function (sync_manager.h) and
// answers as the virtual handheld does (virtual_handheld.h): 0 for success,
// SyncErrorNotFound for no such database, record or block and for the end
// of the changed records, any other nonzero code for a failure.  On failure
// an implementation leaves what it was to fill unspecified.  Handles,
// record ids and attributes are the implementation's own.
//
// HandheldOperationsWrapper forwards every operation to a target, so that a
// layer overrides only the operations it changes and passes on the rest.
// ConnectConduit and DisconnectConduit are not here: the Sync Manager opens
// and closes its connection itself; a device's own session is its host's.
#ifndef KRV_HOST_SYNC_MANAGER_HANDHELD_OPERATIONS_H
#define KRV_HOST_SYNC_MANAGER_HANDHELD_OPERATIONS_H

#include <stdint.h>

#include "platform/sync_manager.h"

class HandheldOperations {
 public:
  virtual ~HandheldOperations() = default;

  // OpenDatabase: opens `name` on card `cardNo`; *dbHandle receives its handle.
  virtual int32_t OpenDatabase(const char* name, int32_t cardNo, uint8_t* dbHandle, int32_t mode) = 0;
  // CreateDatabase: creates the database and leaves it open under
  // descriptor->dbHandle.
  virtual int32_t CreateDatabase(CreateDbDescriptor* descriptor) = 0;
  // SyncCloseDBEx: closes the handle.
  virtual int32_t CloseDatabase(uint8_t dbHandle, uint8_t flags) = 0;
  // SyncGetDBRecordCount: *count receives the number of live records.
  virtual int32_t GetRecordCount(uint8_t dbHandle, uint16_t* count) = 0;
  // ReadAppInfoBlock: copies at most bufferSize bytes; dataSize receives the
  // block's whole size.
  virtual int32_t ReadAppInfoBlock(uint8_t dbHandle, AppInfoDescriptor* descriptor) = 0;
  // WriteAppInfoBlock: replaces the block with dataSize bytes.
  virtual int32_t WriteAppInfoBlock(uint8_t dbHandle, AppInfoDescriptor* descriptor) = 0;
  // ReadRecordByIndex: fills id, attributes, category and recordSize (the
  // whole size) and copies at most bufferSize bytes.
  virtual int32_t ReadRecordByIndex(RecordDescriptor* descriptor) = 0;
  // ReadNextModifiedRecord: as ReadRecordByIndex, and recordIndex; each
  // changed record once per handle, then SyncErrorNotFound.
  virtual int32_t ReadNextModifiedRecord(RecordDescriptor* descriptor) = 0;
  // WriteRecord: recordSize bytes; id 0 appends, and recordId receives the
  // record's id.
  virtual int32_t WriteRecord(RecordDescriptor* descriptor) = 0;
  // DeleteAllRecords: removes every record.
  virtual int32_t DeleteAllRecords(uint8_t dbHandle) = 0;
  // FinishUpload: clears the change marks.
  virtual int32_t FinishUpload(uint8_t dbHandle) = 0;
  // FinishPass: ends a pass of work on the database.
  virtual int32_t FinishPass(uint8_t dbHandle) = 0;
};

// Forwards every operation to `target`, which must outlive the wrapper.
class HandheldOperationsWrapper : public HandheldOperations {
 public:
  explicit HandheldOperationsWrapper(HandheldOperations* target) : target_(target) {}
  HandheldOperations* target() const { return target_; }

  int32_t OpenDatabase(const char* name, int32_t cardNo, uint8_t* dbHandle, int32_t mode) override {
    return target_->OpenDatabase(name, cardNo, dbHandle, mode);
  }
  int32_t CreateDatabase(CreateDbDescriptor* descriptor) override { return target_->CreateDatabase(descriptor); }
  int32_t CloseDatabase(uint8_t dbHandle, uint8_t flags) override { return target_->CloseDatabase(dbHandle, flags); }
  int32_t GetRecordCount(uint8_t dbHandle, uint16_t* count) override {
    return target_->GetRecordCount(dbHandle, count);
  }
  int32_t ReadAppInfoBlock(uint8_t dbHandle, AppInfoDescriptor* descriptor) override {
    return target_->ReadAppInfoBlock(dbHandle, descriptor);
  }
  int32_t WriteAppInfoBlock(uint8_t dbHandle, AppInfoDescriptor* descriptor) override {
    return target_->WriteAppInfoBlock(dbHandle, descriptor);
  }
  int32_t ReadRecordByIndex(RecordDescriptor* descriptor) override { return target_->ReadRecordByIndex(descriptor); }
  int32_t ReadNextModifiedRecord(RecordDescriptor* descriptor) override {
    return target_->ReadNextModifiedRecord(descriptor);
  }
  int32_t WriteRecord(RecordDescriptor* descriptor) override { return target_->WriteRecord(descriptor); }
  int32_t DeleteAllRecords(uint8_t dbHandle) override { return target_->DeleteAllRecords(dbHandle); }
  int32_t FinishUpload(uint8_t dbHandle) override { return target_->FinishUpload(dbHandle); }
  int32_t FinishPass(uint8_t dbHandle) override { return target_->FinishPass(dbHandle); }

 private:
  HandheldOperations* target_;
};

#endif
