// The Sync Manager operations over DLP requests.
#include "host/netsync/desktop/network_handheld.h"

#include <string.h>

#include <variant>

namespace {

// Attribute bit that marks a record as deleted in the attributes of a ReadNextModifiedRec answer;
// ReadNextModifiedRecord tests it to pass such records over.
constexpr uint8_t kDeletedRecord = 0x80;

// Copies a fixed-size name field that may have no terminator. It stops at the first NUL or after
// `size` bytes, whichever comes first. For example, a 32-byte field holding "Memo" followed by
// zeros gives "Memo", and a field with no NUL gives all 32 bytes.
std::string NameField(const char* name, size_t size) {
  size_t length = 0;
  while (length < size && name[length] != 0) ++length;
  return std::string(name, length);
}

}  // namespace

// Every request goes through here. Once a link failure is stored in linkStatus_, each later call
// returns that same LinkError at once and sends nothing to the client.
NetworkResult NetworkHandheld::Call(const DlpRequest& request, DlpResponse* response) {
  if (linkStatus_ != NetSyncOk) return NetworkResult::Link(linkStatus_);
  int status = client_->Call(request, response);
  // An encoding failure means the request could not be carried. The link itself did not fail, so
  // linkStatus_ is left as it is and later requests still go out.
  if (status == NetSyncCannotEncode) return NetworkResult::Of(NetworkOutcome::BadArgument);
  if (status != NetSyncOk) {
    // A lost or confused link cannot be trusted for the rest of the session.
    linkStatus_ = static_cast<NetSyncStatus>(status);
    return NetworkResult::Link(linkStatus_);
  }
  // "Not found" is kept apart from other device errors because it maps to the Sync Manager's own
  // SyncErrorNotFound, and the end of ReadNextModifiedRecord is signalled by it.
  if (response->errorCode == DlpErrorNotFound) return NetworkResult::Of(NetworkOutcome::NotFound);
  // detail keeps the handheld's DLP error code so that SyncManagerCode can add it to
  // kNetworkDeviceErrorCode.
  if (response->errorCode != DlpErrorNone) return NetworkResult::Of(NetworkOutcome::DeviceError, response->errorCode);
  return NetworkResult();
}

template <class Answer>
NetworkResult NetworkHandheld::Ask(const DlpRequest& request, DlpResponse* response, const Answer** answer) {
  NetworkResult result = Call(request, response);
  if (!result.ok()) return result;
  *answer = std::get_if<Answer>(&response->body);
  return *answer != nullptr ? result : NetworkResult::Link(NetSyncMalformed);
}

int32_t NetworkHandheld::OpenDatabase(const char* name, int32_t cardNo, uint8_t* dbHandle, int32_t mode) {
  // cardNo has to fit the single byte of the request. For example, 256 is refused here rather than
  // wrapping to card 0.
  if (name == nullptr || dbHandle == nullptr || cardNo < 0 || cardNo > 0xFF) return kNetworkBadArgumentCode;
  DlpOpenDbRequest request;
  request.cardNo = static_cast<uint8_t>(cardNo);
  request.mode = static_cast<uint8_t>(mode);
  // Names longer than 32 bytes, or lacking a terminator within 32 bytes, are cut to 32.
  request.name = NameField(name, 32);
  DlpResponse response;
  const DlpOpenDbAnswer* answer = nullptr;
  NetworkResult result = Ask(request, &response, &answer);
  if (!result.ok()) return SyncManagerCode(result);
  *dbHandle = answer->handle;
  return 0;
}

int32_t NetworkHandheld::CreateDatabase(CreateDbDescriptor* descriptor) {
  // flags has to fit the 16-bit attributes of the request, which is why 0x10000 and above are
  // refused instead of being truncated.
  if (descriptor == nullptr || descriptor->flags > 0xFFFF) return kNetworkBadArgumentCode;
  DlpCreateDbRequest request;
  request.creator = descriptor->creator;
  request.type = descriptor->dbType;
  request.cardNo = descriptor->cardNo;
  request.attributes = static_cast<uint16_t>(descriptor->flags);
  request.version = descriptor->version;
  request.name = NameField(descriptor->dbName, sizeof descriptor->dbName);
  DlpResponse response;
  const DlpCreateDbAnswer* answer = nullptr;
  NetworkResult result = Ask(request, &response, &answer);
  if (!result.ok()) return SyncManagerCode(result);
  descriptor->dbHandle = answer->handle;
  return 0;
}

int32_t NetworkHandheld::GetRecordCount(uint8_t dbHandle, uint16_t* count) {
  if (count == nullptr) return kNetworkBadArgumentCode;
  DlpReadOpenDbInfoRequest request;
  request.handle = dbHandle;
  DlpResponse response;
  const DlpOpenDbInfo* answer = nullptr;
  NetworkResult result = Ask(request, &response, &answer);
  if (!result.ok()) return SyncManagerCode(result);
  *count = answer->recordCount;
  return 0;
}

int32_t NetworkHandheld::ReadAppInfoBlock(uint8_t dbHandle, AppInfoDescriptor* descriptor) {
  if (descriptor == nullptr || (descriptor->buffer == nullptr && descriptor->bufferSize > 0)) {
    return kNetworkBadArgumentCode;
  }
  DlpReadAppBlockRequest request;
  request.handle = dbHandle;
  DlpResponse response;
  const DlpAppBlockAnswer* answer = nullptr;
  NetworkResult result = Ask(request, &response, &answer);
  if (!result.ok()) return SyncManagerCode(result);
  // Copies the smaller of the received data and the caller's buffer, while dataSize gets
  // blockSize, the block's whole size, so the caller can see a short buffer. For example, a
  // 100-byte block read into a 64-byte buffer copies 64 bytes and reports 100.
  size_t copied = answer->data.size() < descriptor->bufferSize ? answer->data.size() : descriptor->bufferSize;
  // memcpy is skipped for zero bytes, so a null buffer allowed by the check above is never passed
  // to it.
  if (copied > 0) memcpy(descriptor->buffer, answer->data.data(), copied);
  descriptor->dataSize = answer->blockSize;
  return 0;
}

int32_t NetworkHandheld::WriteAppInfoBlock(uint8_t dbHandle, AppInfoDescriptor* descriptor) {
  if (descriptor == nullptr || (descriptor->buffer == nullptr && descriptor->dataSize > 0)) {
    return kNetworkBadArgumentCode;
  }
  DlpWriteAppBlockRequest request;
  request.handle = dbHandle;
  // With dataSize 0 the range is empty and the buffer pointer, which may then be null, is not
  // read.
  request.data.assign(descriptor->buffer, descriptor->buffer + descriptor->dataSize);
  DlpResponse response;
  return SyncManagerCode(Call(request, &response));
}

// Shared by the two record answer types. recordSize gets the record's whole size while at most
// bufferSize bytes are copied, and the result is always 0.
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
    return kNetworkBadArgumentCode;
  }
  DlpReadRecordByIndexRequest request;
  request.handle = descriptor->dbHandle;
  request.index = descriptor->recordIndex;
  DlpResponse response;
  const DlpReadRecordAnswer* answer = nullptr;
  NetworkResult result = Ask(request, &response, &answer);
  if (!result.ok()) return SyncManagerCode(result);
  // The answer points into `response`, which lives until this call returns, so FillRecord must run
  // here before it goes out of scope.
  return FillRecord(*answer, descriptor);
}

int32_t NetworkHandheld::ReadNextModifiedRecord(RecordDescriptor* descriptor) {
  if (descriptor == nullptr || (descriptor->buffer == nullptr && descriptor->bufferSize > 0)) {
    return kNetworkBadArgumentCode;
  }
  DlpReadNextModifiedRecRequest request;
  request.handle = descriptor->dbHandle;
  // Each request advances the handheld's own cursor. The loop ends on the first record without the
  // deleted bit, or when Ask fails; "not found" there means no changed record is left.
  for (;;) {
    DlpResponse response;
    const DlpModifiedRecordAnswer* answer = nullptr;
    NetworkResult result = Ask(request, &response, &answer);
    if (!result.ok()) return SyncManagerCode(result);
    // A handheld also hands out the records deleted since the last sync;
    // the conduit sees deleted records nowhere, as on the virtual handheld.
    if ((answer->attributes & kDeletedRecord) == 0) return FillRecord(*answer, descriptor);
  }
}

int32_t NetworkHandheld::WriteRecord(RecordDescriptor* descriptor) {
  // The category must lie in 0..15 and recordSize must not exceed bufferSize, so the copy below
  // never reads past the caller's buffer.
  if (descriptor == nullptr || descriptor->category < 0 || descriptor->category > 15 ||
      descriptor->recordSize > descriptor->bufferSize ||
      (descriptor->buffer == nullptr && descriptor->recordSize > 0)) {
    return kNetworkBadArgumentCode;
  }
  DlpWriteRecordRequest request;
  request.handle = descriptor->dbHandle;
  request.recordId = descriptor->recordId;
  // Only the high four attribute bits are sent; for example 0x4A goes out as 0x40.
  request.attributes = descriptor->attributes & 0xF0;
  request.category = static_cast<uint8_t>(descriptor->category);
  if (descriptor->recordSize > 0) {
    request.data.assign(descriptor->buffer, descriptor->buffer + descriptor->recordSize);
  }
  DlpResponse response;
  const DlpWriteRecordAnswer* answer = nullptr;
  NetworkResult result = Ask(request, &response, &answer);
  if (!result.ok()) return SyncManagerCode(result);
  descriptor->recordId = answer->recordId;
  return 0;
}

int32_t NetworkHandheld::DeleteAllRecords(uint8_t dbHandle) {
  DlpDeleteRecordRequest request;
  request.handle = dbHandle;
  // kDlpDeleteAll makes the handheld ignore any record id, so recordId is left at its default.
  request.flags = kDlpDeleteAll;
  DlpResponse response;
  return SyncManagerCode(Call(request, &response));
}

int32_t NetworkHandheld::FinishUpload(uint8_t dbHandle) {
  DlpResetSyncFlagsRequest request;
  request.handle = dbHandle;
  DlpResponse response;
  return SyncManagerCode(Call(request, &response));
}

int32_t NetworkHandheld::FinishPass(uint8_t dbHandle) {
  // Nothing to do on the handheld beyond checking that the handle is open.
  uint16_t count;
  // The count is thrown away; only the result code matters, so an unknown or closed handle gives
  // the error of ReadOpenDBInfo.
  return GetRecordCount(dbHandle, &count);
}

// The second parameter (flags) is unused, and CloseDB is sent the same way whatever it holds.
int32_t NetworkHandheld::CloseDatabase(uint8_t dbHandle, uint8_t) {
  DlpCloseDbRequest request;
  request.handle = dbHandle;
  DlpResponse response;
  return SyncManagerCode(Call(request, &response));
}

NetworkResult NetworkHandheld::ReadHandheldInfo(DlpSysInfo* system, DlpUserInfo* user) {
  if (system == nullptr || user == nullptr) return NetworkResult::Of(NetworkOutcome::BadArgument);
  DlpResponse response;
  const DlpSysInfo* systemAnswer = nullptr;
  NetworkResult result = Ask(DlpReadSysInfoRequest{}, &response, &systemAnswer);
  if (!result.ok()) return result;
  *system = *systemAnswer;
  const DlpUserInfo* userAnswer = nullptr;
  result = Ask(DlpReadUserInfoRequest{}, &response, &userAnswer);
  if (!result.ok()) return result;
  *user = *userAnswer;
  return result;
}

// Unlike the Sync Manager operations, this and the calls below return the NetworkResult itself
// rather than an integer code.
NetworkResult NetworkHandheld::OpenConduit() {
  DlpResponse response;
  return Call(DlpOpenConduitRequest{}, &response);
}

NetworkResult NetworkHandheld::RecordSync(uint32_t desktopId, const DlpDate& when) {
  DlpWriteUserInfoRequest request;
  request.lastSyncPc = desktopId;
  request.lastSyncDate = when;
  // Only the last-sync PC and date are marked, so the handheld keeps every other user field as it
  // is.
  request.modifyFlags = kDlpLastSyncPcField | kDlpLastSyncDateField;
  DlpResponse response;
  return Call(request, &response);
}

NetworkResult NetworkHandheld::AddLogEntry(const std::string& text) {
  DlpAddSyncLogEntryRequest request;
  request.text = text;
  DlpResponse response;
  return Call(request, &response);
}

NetworkResult NetworkHandheld::EndSync(uint16_t status) {
  DlpEndOfSyncRequest request;
  request.status = status;
  DlpResponse response;
  return Call(request, &response);
}
