// The Sync Manager operations over DLP requests.
#include "host/netsync/network_handheld.h"

#include <string.h>

#include <variant>

namespace {

// The delete flag in a record's attributes byte.
constexpr uint8_t kDeletedRecord = 0x80;

// Takes bytes up to the first NUL or `size` bytes, whichever comes first, so a field that fills
// its array with no terminator is still read within bounds. For example, "Memo" followed by a NUL,
// with size 32, gives "Memo".
std::string NameField(const char* name, size_t size) {
  size_t length = 0;
  while (length < size && name[length] != 0) ++length;
  return std::string(name, length);
}

}  // namespace

// Every operation goes through here and turns the outcome into one code. Once a call has failed on
// the link, linkStatus_ keeps that status, and each later call returns NetworkHandheldLinkError
// plus it without sending anything. An encoding failure is put down to the arguments and leaves
// the link usable. The device's "not found" becomes SyncErrorNotFound, which callers such as
// ListHandheldDatabases and ReadBlock treat as the end of a list or an absent block. Other device
// errors become NetworkHandheldDeviceError plus the protocol code.
int32_t NetworkHandheld::Call(const DlpRequest& request, DlpResponse* response) {
  if (linkStatus_ != NetSyncOk) return NetworkHandheldLinkError + linkStatus_;
  int status = client_->Call(request, response);
  if (status == NetSyncCannotEncode) return NetworkHandheldBadArgument;
  if (status != NetSyncOk) {
    // A lost or confused link cannot be trusted for the rest of the session.
    linkStatus_ = status;
    return NetworkHandheldLinkError + status;
  }
  if (response->errorCode == DlpErrorNotFound) return SyncErrorNotFound;
  if (response->errorCode != DlpErrorNone) return NetworkHandheldDeviceError + response->errorCode;
  return 0;
}

int32_t NetworkHandheld::OpenDatabase(const char* name, int32_t cardNo, uint8_t* dbHandle, int32_t mode) {
  // The card number must fit the request's one-byte field, 0 to 255.
  if (name == nullptr || dbHandle == nullptr || cardNo < 0 || cardNo > 0xFF) return NetworkHandheldBadArgument;
  DlpOpenDbRequest request;
  request.cardNo = static_cast<uint8_t>(cardNo);
  request.mode = static_cast<uint8_t>(mode);
  request.name = NameField(name, 32);
  DlpResponse response;
  int32_t code = Call(request, &response);
  if (code != 0) return code;
  // An answer of a different kind is reported as a malformed link, but linkStatus_ is not set, so
  // later calls still go out.
  const auto* answer = std::get_if<DlpOpenDbAnswer>(&response.body);
  if (answer == nullptr) return NetworkHandheldLinkError + NetSyncMalformed;
  *dbHandle = answer->handle;
  return 0;
}

int32_t NetworkHandheld::CreateDatabase(CreateDbDescriptor* descriptor) {
  // The flags become the 16-bit attributes field, so a wider value is refused rather than cut.
  if (descriptor == nullptr || descriptor->flags > 0xFFFF) return NetworkHandheldBadArgument;
  DlpCreateDbRequest request;
  request.creator = descriptor->creator;
  request.type = descriptor->dbType;
  request.cardNo = descriptor->cardNo;
  request.attributes = static_cast<uint16_t>(descriptor->flags);
  request.version = descriptor->version;
  // The scan is bounded by the array size, so a dbName with no terminator still gives at most that
  // many bytes.
  request.name = NameField(descriptor->dbName, sizeof descriptor->dbName);
  DlpResponse response;
  int32_t code = Call(request, &response);
  if (code != 0) return code;
  const auto* answer = std::get_if<DlpCreateDbAnswer>(&response.body);
  if (answer == nullptr) return NetworkHandheldLinkError + NetSyncMalformed;
  descriptor->dbHandle = answer->handle;
  return 0;
}

int32_t NetworkHandheld::GetRecordCount(uint8_t dbHandle, uint16_t* count) {
  if (count == nullptr) return NetworkHandheldBadArgument;
  DlpReadOpenDbInfoRequest request;
  request.handle = dbHandle;
  DlpResponse response;
  int32_t code = Call(request, &response);
  if (code != 0) return code;
  // The count is the handheld's own. DlpDevice leaves deleted records out of it.
  const auto* answer = std::get_if<DlpOpenDbInfo>(&response.body);
  if (answer == nullptr) return NetworkHandheldLinkError + NetSyncMalformed;
  *count = answer->recordCount;
  return 0;
}

int32_t NetworkHandheld::ReadAppInfoBlock(uint8_t dbHandle, AppInfoDescriptor* descriptor) {
  // A null buffer is allowed only with bufferSize 0, which asks for the block size alone.
  if (descriptor == nullptr || (descriptor->buffer == nullptr && descriptor->bufferSize > 0)) {
    return NetworkHandheldBadArgument;
  }
  DlpReadAppBlockRequest request;
  request.handle = dbHandle;
  DlpResponse response;
  int32_t code = Call(request, &response);
  if (code != 0) return code;
  const auto* answer = std::get_if<DlpAppBlockAnswer>(&response.body);
  if (answer == nullptr) return NetworkHandheldLinkError + NetSyncMalformed;
  // At most bufferSize bytes are copied, while dataSize gets the block's full size, so the caller
  // can see a cut. For example, a 100-byte block with a 40-byte buffer copies 40 bytes and sets
  // dataSize to 100.
  size_t copied = answer->data.size() < descriptor->bufferSize ? answer->data.size() : descriptor->bufferSize;
  if (copied > 0) memcpy(descriptor->buffer, answer->data.data(), copied);
  descriptor->dataSize = answer->blockSize;
  return 0;
}

int32_t NetworkHandheld::WriteAppInfoBlock(uint8_t dbHandle, AppInfoDescriptor* descriptor) {
  if (descriptor == nullptr || (descriptor->buffer == nullptr && descriptor->dataSize > 0)) {
    return NetworkHandheldBadArgument;
  }
  DlpWriteAppBlockRequest request;
  request.handle = dbHandle;
  request.data.assign(descriptor->buffer, descriptor->buffer + descriptor->dataSize);
  DlpResponse response;
  return Call(request, &response);
}

// Serves the answers of both record reads, which carry the same fields. recordSize is the full
// record length even when the buffer took fewer bytes.
template <class Record>
int32_t NetworkHandheld::FillRecord(const Record& record, RecordDescriptor* descriptor) {
  descriptor->recordId = record.recordId;
  descriptor->recordIndex = record.index;
  descriptor->attributes = record.attributes;
  descriptor->category = record.category;
  descriptor->recordSize = record.data.size();
  size_t copied = record.data.size() < descriptor->bufferSize ? record.data.size() : descriptor->bufferSize;
  if (copied > 0) memcpy(descriptor->buffer, record.data.data(), copied);
  return 0;
}

int32_t NetworkHandheld::ReadRecordByIndex(RecordDescriptor* descriptor) {
  if (descriptor == nullptr || (descriptor->buffer == nullptr && descriptor->bufferSize > 0)) {
    return NetworkHandheldBadArgument;
  }
  DlpReadRecordByIndexRequest request;
  request.handle = descriptor->dbHandle;
  request.index = descriptor->recordIndex;
  DlpResponse response;
  int32_t code = Call(request, &response);
  if (code != 0) return code;
  const auto* answer = std::get_if<DlpReadRecordAnswer>(&response.body);
  if (answer == nullptr) return NetworkHandheldLinkError + NetSyncMalformed;
  return FillRecord(*answer, descriptor);
}

int32_t NetworkHandheld::ReadNextModifiedRecord(RecordDescriptor* descriptor) {
  if (descriptor == nullptr || (descriptor->buffer == nullptr && descriptor->bufferSize > 0)) {
    return NetworkHandheldBadArgument;
  }
  DlpReadNextModifiedRecRequest request;
  request.handle = descriptor->dbHandle;
  // Each request fetches the next modified record. The loop ends at the first live record, or at
  // an error such as SyncErrorNotFound once no modified record is left.
  for (;;) {
    DlpResponse response;
    int32_t code = Call(request, &response);
    if (code != 0) return code;
    const auto* answer = std::get_if<DlpModifiedRecordAnswer>(&response.body);
    if (answer == nullptr) return NetworkHandheldLinkError + NetSyncMalformed;
    // A handheld also hands out the records deleted since the last sync;
    // the conduit sees deleted records nowhere, as on the virtual handheld.
    if ((answer->attributes & kDeletedRecord) == 0) return FillRecord(*answer, descriptor);
  }
}

int32_t NetworkHandheld::WriteRecord(RecordDescriptor* descriptor) {
  // The category must fit the four category bits (0 to 15), and recordSize may not exceed
  // bufferSize.
  if (descriptor == nullptr || descriptor->category < 0 || descriptor->category > 15 ||
      descriptor->recordSize > descriptor->bufferSize ||
      (descriptor->buffer == nullptr && descriptor->recordSize > 0)) {
    return NetworkHandheldBadArgument;
  }
  DlpWriteRecordRequest request;
  request.handle = descriptor->dbHandle;
  request.recordId = descriptor->recordId;
  // Only the upper nibble of the attributes goes out. It holds the delete flag (0x80) and the
  // dirty flag (0x40).
  request.attributes = descriptor->attributes & 0xF0;
  request.category = static_cast<uint8_t>(descriptor->category);
  if (descriptor->recordSize > 0) {
    request.data.assign(descriptor->buffer, descriptor->buffer + descriptor->recordSize);
  }
  DlpResponse response;
  int32_t code = Call(request, &response);
  if (code != 0) return code;
  const auto* answer = std::get_if<DlpWriteRecordAnswer>(&response.body);
  if (answer == nullptr) return NetworkHandheldLinkError + NetSyncMalformed;
  // The caller gets the id the handheld used. With recordId 0 this is a fresh one, which DlpDevice
  // gives out from 0x800001 up.
  descriptor->recordId = answer->recordId;
  return 0;
}

int32_t NetworkHandheld::DeleteAllRecords(uint8_t dbHandle) {
  DlpDeleteRecordRequest request;
  request.handle = dbHandle;
  // One request removes all records rather than one per record.
  request.flags = kDlpDeleteAll;
  DlpResponse response;
  return Call(request, &response);
}

int32_t NetworkHandheld::FinishUpload(uint8_t dbHandle) {
  // Resetting the sync flags clears the dirty marks, so the uploaded records are no longer handed
  // out as modified.
  DlpResetSyncFlagsRequest request;
  request.handle = dbHandle;
  DlpResponse response;
  return Call(request, &response);
}

int32_t NetworkHandheld::FinishPass(uint8_t dbHandle) {
  // Nothing to do on the handheld beyond checking that the handle is open.
  uint16_t count;
  return GetRecordCount(dbHandle, &count);
}

// The second argument is ignored, and the close request carries only the handle.
int32_t NetworkHandheld::CloseDatabase(uint8_t dbHandle, uint8_t) {
  DlpCloseDbRequest request;
  request.handle = dbHandle;
  DlpResponse response;
  return Call(request, &response);
}

int32_t NetworkHandheld::ReadHandheldInfo(DlpSysInfo* system, DlpUserInfo* user) {
  if (system == nullptr || user == nullptr) return NetworkHandheldBadArgument;
  DlpResponse response;
  // The system information is copied into `system` before the user request is sent. If that second
  // request fails, `system` is already filled.
  int32_t code = Call(DlpReadSysInfoRequest{}, &response);
  if (code != 0) return code;
  const auto* systemAnswer = std::get_if<DlpSysInfo>(&response.body);
  if (systemAnswer == nullptr) return NetworkHandheldLinkError + NetSyncMalformed;
  *system = *systemAnswer;
  // The same response is reused. Its body is replaced by the new answer.
  code = Call(DlpReadUserInfoRequest{}, &response);
  if (code != 0) return code;
  const auto* userAnswer = std::get_if<DlpUserInfo>(&response.body);
  if (userAnswer == nullptr) return NetworkHandheldLinkError + NetSyncMalformed;
  *user = *userAnswer;
  return 0;
}

int32_t NetworkHandheld::OpenConduit() {
  DlpResponse response;
  return Call(DlpOpenConduitRequest{}, &response);
}

int32_t NetworkHandheld::RecordSync(uint32_t desktopId, const DlpDate& when) {
  DlpWriteUserInfoRequest request;
  request.lastSyncPc = desktopId;
  request.lastSyncDate = when;
  // modifyFlags limit the write to the last-sync desktop id and date, so the other user fields
  // stay as they are.
  request.modifyFlags = kDlpLastSyncPcField | kDlpLastSyncDateField;
  DlpResponse response;
  return Call(request, &response);
}

int32_t NetworkHandheld::AddLogEntry(const std::string& text) {
  DlpAddSyncLogEntryRequest request;
  request.text = text;
  DlpResponse response;
  return Call(request, &response);
}

// A DlpDevice session ends once this request is answered, so no request should follow it.
int32_t NetworkHandheld::EndSync(uint16_t status) {
  DlpEndOfSyncRequest request;
  request.status = status;
  DlpResponse response;
  return Call(request, &response);
}
