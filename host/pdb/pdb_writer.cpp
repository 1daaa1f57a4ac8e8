#include "host/pdb/pdb_writer.h"

#include <string.h>

#include "host/pdb/pdb_file_system.h"

namespace {

void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
void Put24(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 16);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v);
}
void Put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

}  // namespace

int EncodePdb(const PdbDatabase& db, std::vector<uint8_t>* bytes, std::string* error) {
  bytes->clear();
  size_t count = db.records.size();
  if (count > kPdbMaxRecords) {
    if (error) *error = std::to_string(count) + " records do not fit a database (at most 65535)";
    return PdbTooLarge;
  }
  uint64_t total = kPdbHeaderSize + kPdbRecordEntrySize * count + kPdbGapSize + db.appInfo.size() +
                   db.sortInfo.size();
  for (size_t i = 0; i < count; ++i) {
    const PdbRecord& record = db.records[i];
    if (record.uniqueId > kPdbMaxUniqueId || record.category > kPdbCategoryMask ||
        (record.attributes & ~kPdbRecordFlagsMask) != 0) {
      if (error) *error = "record " + std::to_string(i) + " has a unique id, category or attributes out of range";
      return PdbTooLarge;
    }
    total += record.data.size();
  }
  if (total > 0xFFFFFFFFull) {
    if (error) *error = "the database is larger than 4 GB";
    return PdbTooLarge;
  }

  bytes->assign(static_cast<size_t>(total), 0);
  uint8_t* out = bytes->data();
  memcpy(out, db.name, kPdbNameSize);
  Put16(out + 32, db.attributes);
  Put16(out + 34, db.version);
  Put32(out + 36, db.creationDate);
  Put32(out + 40, db.modificationDate);
  Put32(out + 44, db.backupDate);
  Put32(out + 48, db.modificationNumber);
  Put32(out + 60, db.type);
  Put32(out + 64, db.creator);
  Put32(out + 68, db.uniqueIdSeed);
  Put32(out + 72, 0);
  Put16(out + 76, static_cast<uint16_t>(count));

  size_t offset = kPdbHeaderSize + kPdbRecordEntrySize * count + kPdbGapSize;
  if (!db.appInfo.empty()) {
    Put32(out + 52, static_cast<uint32_t>(offset));
    memcpy(out + offset, db.appInfo.data(), db.appInfo.size());
    offset += db.appInfo.size();
  }
  if (!db.sortInfo.empty()) {
    Put32(out + 56, static_cast<uint32_t>(offset));
    memcpy(out + offset, db.sortInfo.data(), db.sortInfo.size());
    offset += db.sortInfo.size();
  }
  for (size_t i = 0; i < count; ++i) {
    const PdbRecord& record = db.records[i];
    uint8_t* entry = out + kPdbHeaderSize + kPdbRecordEntrySize * i;
    Put32(entry, static_cast<uint32_t>(offset));
    entry[4] = static_cast<uint8_t>(record.attributes | record.category);
    Put24(entry + 5, record.uniqueId);
    if (!record.data.empty()) memcpy(out + offset, record.data.data(), record.data.size());
    offset += record.data.size();
  }
  if (error) error->clear();
  return PdbOk;
}

int SavePdbFileAtomically(const std::string& path, const PdbDatabase& db, std::string* error) {
  std::vector<uint8_t> bytes;
  std::string reason;
  int status = EncodePdb(db, &bytes, &reason);
  if (status != PdbOk) {
    if (error) *error = path + ": " + reason;
    return status;
  }
  if (!ReplaceFileAtomically(path, bytes.data(), bytes.size(), &reason)) {
    if (error) *error = path + ": " + reason;
    return PdbIoError;
  }
  if (error) error->clear();
  return PdbOk;
}
