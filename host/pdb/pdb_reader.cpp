#include "host/pdb/pdb_reader.h"

#include <stdio.h>
#include <string.h>

#include <vector>

#include "host/pdb/pdb_file_system.h"

namespace {

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t Get24(const uint8_t* p) { return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]; }
uint32_t Get32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

int Fail(int status, const char* name, const std::string& reason, PdbDatabase* db, std::string* error) {
  *db = PdbDatabase();
  if (error) *error = std::string(name ? name : "(unnamed)") + ": " + reason;
  return status;
}

std::string Num(uint64_t value) { return std::to_string(value); }

}  // namespace

int ParsePdbBytes(const uint8_t* bytes, size_t size, const char* name, PdbDatabase* db,
                  std::string* error) {
  *db = PdbDatabase();
  if (bytes == nullptr && size != 0) return Fail(PdbCorrupt, name, "no bytes", db, error);
  if (size < kPdbHeaderSize) {
    return Fail(PdbCorrupt, name,
                "truncated: " + Num(size) + " bytes, a database header needs " + Num(kPdbHeaderSize), db,
                error);
  }
  if (memchr(bytes, 0, kPdbNameSize) == nullptr) {
    return Fail(PdbCorrupt, name, "the database name is not NUL-terminated", db, error);
  }
  PdbDatabase result;
  memcpy(result.name, bytes, kPdbNameSize);
  result.attributes = Get16(bytes + 32);
  result.version = Get16(bytes + 34);
  result.creationDate = Get32(bytes + 36);
  result.modificationDate = Get32(bytes + 40);
  result.backupDate = Get32(bytes + 44);
  result.modificationNumber = Get32(bytes + 48);
  uint32_t appInfoOffset = Get32(bytes + 52);
  uint32_t sortInfoOffset = Get32(bytes + 56);
  result.type = Get32(bytes + 60);
  result.creator = Get32(bytes + 64);
  result.uniqueIdSeed = Get32(bytes + 68);
  uint32_t nextRecordList = Get32(bytes + 72);
  uint32_t count = Get16(bytes + 76);

  if (result.attributes & kPdbResourceDatabase) {
    return Fail(PdbUnsupported, name, "a resource database, not a record database", db, error);
  }
  if (nextRecordList != 0) {
    return Fail(PdbUnsupported, name, "a chained record list (next list at " + Num(nextRecordList) + ")",
                db, error);
  }
  // size_t arithmetic: at most 78 + 8 * 65535, no overflow.
  size_t listEnd = kPdbHeaderSize + kPdbRecordEntrySize * count;
  if (listEnd > size) {
    return Fail(PdbCorrupt, name,
                "record count " + Num(count) + " does not fit: its list needs " + Num(listEnd) +
                    " bytes, the file has " + Num(size),
                db, error);
  }

  // The blocks in file order, each checked against the previous one's start.
  std::vector<uint32_t> offsets(count);
  for (uint32_t i = 0; i < count; ++i) offsets[i] = Get32(bytes + kPdbHeaderSize + kPdbRecordEntrySize * i);
  size_t firstRecord = count > 0 ? offsets[0] : size;

  if (appInfoOffset != 0 && appInfoOffset < listEnd) {
    return Fail(PdbCorrupt, name,
                "application info offset " + Num(appInfoOffset) + " lies inside the header and record list (" +
                    Num(listEnd) + " bytes)",
                db, error);
  }
  if (sortInfoOffset != 0 && sortInfoOffset < listEnd) {
    return Fail(PdbCorrupt, name,
                "sort info offset " + Num(sortInfoOffset) + " lies inside the header and record list (" +
                    Num(listEnd) + " bytes)",
                db, error);
  }
  if (appInfoOffset > size) {
    return Fail(PdbCorrupt, name,
                "application info offset " + Num(appInfoOffset) + " is beyond the end of the file (" +
                    Num(size) + " bytes)",
                db, error);
  }
  if (sortInfoOffset > size) {
    return Fail(PdbCorrupt, name,
                "sort info offset " + Num(sortInfoOffset) + " is beyond the end of the file (" + Num(size) +
                    " bytes)",
                db, error);
  }
  if (appInfoOffset != 0 && sortInfoOffset != 0 && sortInfoOffset < appInfoOffset) {
    return Fail(PdbCorrupt, name,
                "sort info offset " + Num(sortInfoOffset) + " comes before the application info offset " +
                    Num(appInfoOffset),
                db, error);
  }
  size_t lastBlockStart = sortInfoOffset != 0 ? sortInfoOffset : appInfoOffset;
  if (count > 0 && lastBlockStart != 0 && offsets[0] < lastBlockStart) {
    return Fail(PdbCorrupt, name,
                "record 0 offset " + Num(offsets[0]) + " overlaps the " +
                    (sortInfoOffset != 0 ? "sort info block at " : "application info block at ") +
                    Num(lastBlockStart),
                db, error);
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (offsets[i] < listEnd) {
      return Fail(PdbCorrupt, name,
                  "record " + Num(i) + " offset " + Num(offsets[i]) + " lies inside the header and record list (" +
                      Num(listEnd) + " bytes)",
                  db, error);
    }
    if (offsets[i] > size) {
      return Fail(PdbCorrupt, name,
                  "record " + Num(i) + " offset " + Num(offsets[i]) + " is beyond the end of the file (" +
                      Num(size) + " bytes)",
                  db, error);
    }
    if (i > 0 && offsets[i] < offsets[i - 1]) {
      return Fail(PdbCorrupt, name,
                  "record " + Num(i) + " offset " + Num(offsets[i]) + " comes before record " + Num(i - 1) +
                      " offset " + Num(offsets[i - 1]) + " (records out of order or overlapping)",
                  db, error);
    }
  }

  if (appInfoOffset != 0) {
    size_t end = sortInfoOffset != 0 ? sortInfoOffset : firstRecord;
    result.appInfo.assign(bytes + appInfoOffset, bytes + end);
  }
  if (sortInfoOffset != 0) {
    result.sortInfo.assign(bytes + sortInfoOffset, bytes + firstRecord);
  }
  result.records.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* entry = bytes + kPdbHeaderSize + kPdbRecordEntrySize * i;
    PdbRecord& record = result.records[i];
    record.attributes = entry[4] & kPdbRecordFlagsMask;
    record.category = entry[4] & kPdbCategoryMask;
    record.uniqueId = Get24(entry + 5);
    size_t end = i + 1 < count ? offsets[i + 1] : size;
    record.data.assign(bytes + offsets[i], bytes + end);
  }
  *db = std::move(result);
  if (error) error->clear();
  return PdbOk;
}

int LoadPdbFile(const std::string& path, PdbDatabase* db, std::string* error) {
  *db = PdbDatabase();
  std::vector<uint8_t> bytes;
  std::string reason;
  if (!ReadWholeFile(path, &bytes, &reason)) {
    if (error) *error = path + ": " + reason;
    return PdbIoError;
  }
  return ParsePdbBytes(bytes.data(), bytes.size(), path.c_str(), db, error);
}
