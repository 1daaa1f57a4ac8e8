// Whole databases over DLP requests.
#include "host/netsync/handheld_databases.h"

#include <string.h>

#include <algorithm>
#include <variant>

#include "host/netsync/dlp_device.h"

namespace {

// Records are read and written whole; one is at most this long on the wire.
constexpr size_t kMaxWireRecord = 0xFFFF;

// Reads a block through `request`; an absent block is an empty one.
template <class Request, class Answer>
int32_t ReadBlock(NetworkHandheld* handheld, uint8_t handle, std::vector<uint8_t>* block) {
  block->clear();
  Request request;
  request.handle = handle;
  DlpResponse response;
  int32_t code = handheld->Call(request, &response);
  if (code == SyncErrorNotFound) return 0;
  if (code != 0) return code;
  const auto* answer = std::get_if<Answer>(&response.body);
  if (answer == nullptr) return NetworkHandheldLinkError + NetSyncMalformed;
  *block = answer->data;
  return 0;
}

int32_t Delete(NetworkHandheld* handheld, const std::string& name) {
  DlpDeleteDbRequest request;
  request.name = name;
  DlpResponse response;
  return handheld->Call(request, &response);
}

// Writes the blocks and records of `database` through `handle`.
int32_t Fill(NetworkHandheld* handheld, uint8_t handle, const PdbDatabase& database) {
  DlpResponse response;
  if (!database.appInfo.empty()) {
    DlpWriteAppBlockRequest block;
    block.handle = handle;
    block.data = database.appInfo;
    int32_t code = handheld->Call(block, &response);
    if (code != 0) return code;
  }
  if (!database.sortInfo.empty()) {
    DlpWriteSortBlockRequest block;
    block.handle = handle;
    block.data = database.sortInfo;
    int32_t code = handheld->Call(block, &response);
    if (code != 0) return code;
  }
  for (const PdbRecord& record : database.records) {
    if (record.data.size() > kMaxWireRecord) return NetworkHandheldBadArgument;
    DlpWriteRecordRequest write;
    write.handle = handle;
    // A record keeps its id: a handheld gives a record it does not hold
    // yet the id it is written with.
    write.recordId = record.uniqueId;
    write.attributes = record.attributes & kPdbRecordFlagsMask;
    write.category = record.category & kPdbCategoryMask;
    write.data = record.data;
    int32_t code = handheld->Call(write, &response);
    if (code != 0) return code;
  }
  return 0;
}

}  // namespace

int32_t ListHandheldDatabases(NetworkHandheld* handheld, std::vector<DlpDatabaseInfo>* databases) {
  databases->clear();
  DlpReadDbListRequest request;
  request.flags = kDlpListRam | kDlpListMultiple;
  for (;;) {
    DlpResponse response;
    int32_t code = handheld->Call(request, &response);
    // "Not found" past the last database ends the list.
    if (code == SyncErrorNotFound) return 0;
    if (code != 0) return code;
    const auto* list = std::get_if<DlpDatabaseList>(&response.body);
    if (list == nullptr || list->databases.empty() || list->lastIndex < request.startIndex ||
        list->lastIndex == 0xFFFF) {
      // An answer that does not move the list on would repeat for ever.
      return NetworkHandheldLinkError + NetSyncMalformed;
    }
    databases->insert(databases->end(), list->databases.begin(), list->databases.end());
    request.startIndex = static_cast<uint16_t>(list->lastIndex + 1);
  }
}

int32_t ReadHandheldDatabaseSize(NetworkHandheld* handheld, const std::string& name, uint32_t* records,
                                 uint32_t* bytes) {
  *records = 0;
  *bytes = 0;
  DlpFindDbByNameRequest request;
  request.options = kDlpFindSizes;
  request.name = name;
  DlpResponse response;
  int32_t code = handheld->Call(request, &response);
  if (code != 0) return code;
  const auto* answer = std::get_if<DlpFindDbAnswer>(&response.body);
  if (answer == nullptr || !answer->hasSizes) return NetworkHandheldLinkError + NetSyncMalformed;
  *records = answer->recordCount;
  *bytes = answer->totalBytes;
  return 0;
}

int32_t CopyDatabaseFromHandheld(NetworkHandheld* handheld, const DlpDatabaseInfo& info, PdbDatabase* database) {
  *database = PdbDatabase();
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
  int32_t code = handheld->OpenDatabase(info.name.c_str(), 0, &handle, kDlpOpenRead | kDlpOpenSecret);
  if (code != 0) return code;
  DlpResponse response;

  code = ReadBlock<DlpReadAppBlockRequest, DlpAppBlockAnswer>(handheld, handle, &database->appInfo);
  if (code == 0) code = ReadBlock<DlpReadSortBlockRequest, DlpSortBlockAnswer>(handheld, handle, &database->sortInfo);
  uint16_t count = 0;
  if (code == 0) code = handheld->GetRecordCount(handle, &count);
  uint32_t seed = 0;
  for (uint32_t i = 0; code == 0 && i < count; ++i) {
    DlpReadRecordByIndexRequest read;
    read.handle = handle;
    read.index = static_cast<uint16_t>(i);
    code = handheld->Call(read, &response);
    if (code != 0) break;
    const auto* answer = std::get_if<DlpReadRecordAnswer>(&response.body);
    if (answer == nullptr || answer->data.size() != answer->size) {
      // A record that did not come whole cannot be copied faithfully.
      code = NetworkHandheldLinkError + NetSyncMalformed;
      break;
    }
    PdbRecord record;
    record.uniqueId = answer->recordId & kPdbMaxUniqueId;
    record.attributes = answer->attributes & kPdbRecordFlagsMask;
    record.category = answer->category & kPdbCategoryMask;
    record.data = answer->data;
    seed = std::max(seed, record.uniqueId + 1);
    database->records.push_back(std::move(record));
  }
  database->uniqueIdSeed = seed;
  int32_t closed = handheld->CloseDatabase(handle, 0);
  return code != 0 ? code : closed;
}

int32_t CopyDatabaseToHandheld(NetworkHandheld* handheld, const PdbDatabase& database, bool* replaced) {
  *replaced = false;
  std::string name(database.name, strnlen(database.name, kPdbNameSize));
  int32_t code = Delete(handheld, name);
  if (code != 0 && code != SyncErrorNotFound) return code;
  *replaced = code == 0;

  DlpCreateDbRequest create;
  create.creator = database.creator;
  create.type = database.type;
  create.attributes = database.attributes;
  create.version = database.version;
  create.name = name;
  DlpResponse response;
  code = handheld->Call(create, &response);
  if (code != 0) return code;
  const auto* created = std::get_if<DlpCreateDbAnswer>(&response.body);
  if (created == nullptr) return NetworkHandheldLinkError + NetSyncMalformed;
  uint8_t handle = created->handle;
  code = Fill(handheld, handle, database);
  int32_t closed = handheld->CloseDatabase(handle, 0);
  if (code == 0 && closed == 0) return 0;
  // Refused part way (no room, a record it would not take): what was
  // created goes again, so no half database stays under the name.  Over a
  // failed link nothing more can be asked.
  if (code < NetworkHandheldLinkError && closed < NetworkHandheldLinkError) Delete(handheld, name);
  return code != 0 ? code : closed;
}
