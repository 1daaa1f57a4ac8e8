// Whole databases over DLP requests.
#include "host/netsync/desktop/handheld_databases.h"

#include <string.h>

#include <algorithm>
#include <variant>

#include "host/netsync/wire/dlp_date.h"

namespace {

// Records are read and written whole; one is at most this long on the wire.
constexpr size_t kMaxWireRecord = 0xFFFF;

// Reads a block through `request`; an absent block is an empty one.
template <class Request, class Answer>
NetworkResult ReadBlock(NetworkHandheld* handheld, uint8_t handle, std::vector<uint8_t>* block) {
  // Clearing first means a missing block or any failure leaves the block empty.
  block->clear();
  Request request;
  request.handle = handle;
  DlpResponse response;
  NetworkResult result = handheld->Call(request, &response);
  if (result.outcome == NetworkOutcome::NotFound) return NetworkResult();
  if (!result.ok()) return result;
  const auto* answer = std::get_if<Answer>(&response.body);
  // A successful call whose answer is not the expected kind counts as a malformed answer.
  if (answer == nullptr) return NetworkResult::Link(NetSyncMalformed);
  *block = answer->data;
  return result;
}

NetworkResult Delete(NetworkHandheld* handheld, const std::string& name) {
  DlpDeleteDbRequest request;
  request.name = name;
  DlpResponse response;
  // Only the result matters here; the answer's body is not read.
  return handheld->Call(request, &response);
}

// Writes the blocks and records of `database` through `handle`.
NetworkResult Fill(NetworkHandheld* handheld, uint8_t handle, const PdbDatabase& database) {
  // One answer object is reused for every write, since none of the answers is read.
  DlpResponse response;
  // An empty block is not written, so the new database has no block of that kind.
  if (!database.appInfo.empty()) {
    DlpWriteAppBlockRequest block;
    block.handle = handle;
    block.data = database.appInfo;
    NetworkResult result = handheld->Call(block, &response);
    if (!result.ok()) return result;
  }
  if (!database.sortInfo.empty()) {
    DlpWriteSortBlockRequest block;
    block.handle = handle;
    block.data = database.sortInfo;
    NetworkResult result = handheld->Call(block, &response);
    if (!result.ok()) return result;
  }
  for (const PdbRecord& record : database.records) {
    // Records already written stay on the handheld; CopyDatabaseToHandheld then deletes the
    // database.
    if (record.data.size() > kMaxWireRecord) return NetworkResult::Of(NetworkOutcome::BadArgument);
    DlpWriteRecordRequest write;
    write.handle = handle;
    // A record keeps its id: a handheld gives a record it does not hold
    // yet the id it is written with.
    write.recordId = record.uniqueId;
    // Only the record flag bits and category bits go on the wire.
    write.attributes = record.attributes & kPdbRecordFlagsMask;
    write.category = record.category & kPdbCategoryMask;
    write.data = record.data;
    NetworkResult result = handheld->Call(write, &response);
    if (!result.ok()) return result;
  }
  return NetworkResult();
}

}  // namespace

NetworkResult ListHandheldDatabases(NetworkHandheld* handheld, std::vector<DlpDatabaseInfo>* databases) {
  databases->clear();
  DlpReadDbListRequest request;
  request.flags = kDlpListRam | kDlpListMultiple;
  for (;;) {
    DlpResponse response;
    NetworkResult result = handheld->Call(request, &response);
    // "Not found" past the last database ends the list.
    if (result.outcome == NetworkOutcome::NotFound) return NetworkResult();
    if (!result.ok()) return result;
    const auto* list = std::get_if<DlpDatabaseList>(&response.body);
    // A last index of 0xFFFF would wrap startIndex to 0 and restart the list, and a last index
    // below the start would go backwards.
    if (list == nullptr || list->databases.empty() || list->lastIndex < request.startIndex ||
        list->lastIndex == 0xFFFF) {
      // An answer that does not move the list on would repeat for ever.
      return NetworkResult::Link(NetSyncMalformed);
    }
    databases->insert(databases->end(), list->databases.begin(), list->databases.end());
    // E.g. an answer ending at index 11 makes the next request start at 12.
    request.startIndex = static_cast<uint16_t>(list->lastIndex + 1);
  }
}

NetworkResult ReadHandheldDatabaseSize(NetworkHandheld* handheld, const std::string& name, uint32_t* records,
                                       uint32_t* bytes) {
  *records = 0;
  *bytes = 0;
  DlpFindDbByNameRequest request;
  request.options = kDlpFindSizes;
  request.name = name;
  DlpResponse response;
  NetworkResult result = handheld->Call(request, &response);
  if (!result.ok()) return result;
  const auto* answer = std::get_if<DlpFindDbAnswer>(&response.body);
  // Even an Ok answer without sizes counts as malformed, because no counts can be reported.
  if (answer == nullptr || !answer->hasSizes) return NetworkResult::Link(NetSyncMalformed);
  *records = answer->recordCount;
  *bytes = answer->totalBytes;
  return result;
}

NetworkResult CopyDatabaseFromHandheld(NetworkHandheld* handheld, const DlpDatabaseInfo& info, PdbDatabase* database) {
  *database = PdbDatabase();
  // At most kPdbNameSize - 1 bytes are copied, so a longer name is cut and the field's last byte
  // is never written.
  memcpy(database->name, info.name.data(), std::min(info.name.size(), kPdbNameSize - 1));
  database->attributes = info.attributes;
  database->version = info.version;
  database->creationDate = PalmSecondsFromDlpDate(info.created);
  database->modificationDate = PalmSecondsFromDlpDate(info.modified);
  database->backupDate = PalmSecondsFromDlpDate(info.backedUp);
  database->modificationNumber = info.modificationNumber;
  database->type = info.type;
  database->creator = info.creator;

  uint8_t handle = 0;
  // Private records are backed up too.
  NetworkResult result =
      NetworkResultOfCode(handheld->OpenDatabase(info.name.c_str(), 0, &handle, kDlpOpenRead | kDlpOpenSecret));
  if (!result.ok()) return result;
  DlpResponse response;

  // Each step runs only while every earlier one succeeded.
  result = ReadBlock<DlpReadAppBlockRequest, DlpAppBlockAnswer>(handheld, handle, &database->appInfo);
  if (result.ok()) {
    result = ReadBlock<DlpReadSortBlockRequest, DlpSortBlockAnswer>(handheld, handle, &database->sortInfo);
  }
  uint16_t count = 0;
  if (result.ok()) result = NetworkResultOfCode(handheld->GetRecordCount(handle, &count));
  uint32_t seed = 0;
  for (uint32_t i = 0; result.ok() && i < count; ++i) {
    DlpReadRecordByIndexRequest read;
    read.handle = handle;
    // count is 16-bit, so every index fits the request's field.
    read.index = static_cast<uint16_t>(i);
    result = handheld->Call(read, &response);
    if (!result.ok()) break;
    const auto* answer = std::get_if<DlpReadRecordAnswer>(&response.body);
    if (answer == nullptr || answer->data.size() != answer->size) {
      // A record that did not come whole cannot be copied faithfully.
      result = NetworkResult::Link(NetSyncMalformed);
      break;
    }
    PdbRecord record;
    record.uniqueId = answer->recordId & kPdbMaxUniqueId;
    record.attributes = answer->attributes & kPdbRecordFlagsMask;
    record.category = answer->category & kPdbCategoryMask;
    record.data = answer->data;
    // The seed ends one above the highest id; e.g. ids 3, 9 and 5 give 10, and no records give 0.
    seed = std::max(seed, record.uniqueId + 1);
    database->records.push_back(std::move(record));
  }
  database->uniqueIdSeed = seed;
  // The database is closed even after a failed read; an earlier failure is reported ahead of the
  // close's result.
  NetworkResult closed = NetworkResultOfCode(handheld->CloseDatabase(handle, 0));
  return !result.ok() ? result : closed;
}

NetworkResult CopyDatabaseToHandheld(NetworkHandheld* handheld, const PdbDatabase& database, bool* replaced) {
  *replaced = false;
  std::string name(database.name, strnlen(database.name, kPdbNameSize));
  NetworkResult result = Delete(handheld, name);
  // NotFound only means there was nothing to replace, and creation goes on.
  if (!result.ok() && result.outcome != NetworkOutcome::NotFound) return result;
  *replaced = result.ok();

  DlpCreateDbRequest create;
  create.creator = database.creator;
  create.type = database.type;
  create.attributes = database.attributes;
  create.version = database.version;
  create.name = name;
  DlpResponse response;
  result = handheld->Call(create, &response);
  if (!result.ok()) return result;
  const auto* created = std::get_if<DlpCreateDbAnswer>(&response.body);
  if (created == nullptr) return NetworkResult::Link(NetSyncMalformed);
  // Creating leaves the database open under this handle, so records go in without a separate open.
  uint8_t handle = created->handle;
  result = Fill(handheld, handle, database);
  // Closing runs whether or not Fill succeeded, so the handheld's opening is not left behind.
  NetworkResult closed = NetworkResultOfCode(handheld->CloseDatabase(handle, 0));
  if (result.ok() && closed.ok()) return result;
  // Refused part way (no room, a record it would not take): what was
  // created goes again, so no half database stays under the name.  Over a
  // failed link nothing more can be asked.
  if (result.outcome != NetworkOutcome::LinkError && closed.outcome != NetworkOutcome::LinkError) {
    (void)Delete(handheld, name);
  }
  // Fill's failure is reported ahead of the close's.
  return !result.ok() ? result : closed;
}
