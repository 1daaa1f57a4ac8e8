/*
 * Decodes a .pdb image in layers. ParsePdbSpans checks the header, the record list and every block
 * offset against the file size and against the block before it. It then fills the header fields,
 * copies the two info blocks and describes each record as an offset and size into the caller's
 * bytes. ParsePdbBytes copies each span into an owned PdbRecord, and LoadPdbFile reads a file and
 * passes its bytes to ParsePdbBytes. Any failure empties the outputs and sets a one-line "name:
 * reason" error through Fail or FailSpans.
 */
#include "host/pdb/pdb_reader.h"

#include <stdio.h>
#include <string.h>

#include <vector>

#include "host/pdb/pdb_file_system.h"

namespace {

// Big-endian readers. Callers check that every byte read lies inside the image.
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t Get24(const uint8_t* p) { return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]; }
uint32_t Get32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Resets *db, writes the error only when one is asked for, and returns `status` so that callers
// can return its result directly.
int Fail(int status, const char* name, const std::string& reason, PdbDatabase* db, std::string* error) {
  *db = PdbDatabase();
  if (error) *error = std::string(name ? name : "(unnamed)") + ": " + reason;
  return status;
}

int FailSpans(std::vector<PdbRecordSpan>* records, int status, const char* name, const std::string& reason,
              PdbDatabase* db, std::string* error) {
  records->clear();
  return Fail(status, name, reason, db, error);
}

std::string Num(uint64_t value) { return std::to_string(value); }

}  // namespace

int ParsePdbSpans(const uint8_t* bytes, size_t size, const char* name, PdbDatabase* db,
                  std::vector<PdbRecordSpan>* records, std::string* error) {
  *db = PdbDatabase();
  records->clear();
  // Null bytes with size 0 pass this check and then fail the header-size check as truncated.
  if (bytes == nullptr && size != 0) return FailSpans(records, PdbCorrupt, name, "no bytes", db, error);
  if (size < kPdbHeaderSize) {
    return FailSpans(records, PdbCorrupt, name,
                "truncated: " + Num(size) + " bytes, a database header needs " + Num(kPdbHeaderSize), db,
                error);
  }
  // A NUL within the 32 bytes keeps the name usable as a C string.
  if (memchr(bytes, 0, kPdbNameSize) == nullptr) {
    return FailSpans(records, PdbCorrupt, name, "the database name is not NUL-terminated", db, error);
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
  // The count comes from a 16-bit field, so it is at most 65535.
  uint32_t count = Get16(bytes + 76);

  if (result.attributes & kPdbResourceDatabase) {
    return FailSpans(records, PdbUnsupported, name, "a resource database, not a record database", db, error);
  }
  if (nextRecordList != 0) {
    return FailSpans(records, PdbUnsupported, name, "a chained record list (next list at " + Num(nextRecordList) + ")",
                db, error);
  }
  // size_t arithmetic: at most 78 + 8 * 65535, no overflow.
  size_t listEnd = kPdbHeaderSize + kPdbRecordEntrySize * count;
  // With count 3, listEnd = 78 + 24 = 102, so a 100-byte file is refused.
  if (listEnd > size) {
    return FailSpans(records, PdbCorrupt, name,
                "record count " + Num(count) + " does not fit: its list needs " + Num(listEnd) +
                    " bytes, the file has " + Num(size),
                db, error);
  }

  // The blocks in file order, each checked against the previous one's start.
  std::vector<PdbRecordSpan>& spans = *records;
  // Offsets are read before the blocks are checked, because the first record's offset bounds the
  // info blocks.
  spans.resize(count);
  for (uint32_t i = 0; i < count; ++i) spans[i].offset = Get32(bytes + kPdbHeaderSize + kPdbRecordEntrySize * i);
  // With no records, the info blocks run to the end of the file.
  size_t firstRecord = count > 0 ? spans[0].offset : size;

  // Offset 0 means no block; any other offset below listEnd would overlap the header or record
  // list.
  if (appInfoOffset != 0 && appInfoOffset < listEnd) {
    return FailSpans(records, PdbCorrupt, name,
                "application info offset " + Num(appInfoOffset) + " lies inside the header and record list (" +
                    Num(listEnd) + " bytes)",
                db, error);
  }
  if (sortInfoOffset != 0 && sortInfoOffset < listEnd) {
    return FailSpans(records, PdbCorrupt, name,
                "sort info offset " + Num(sortInfoOffset) + " lies inside the header and record list (" +
                    Num(listEnd) + " bytes)",
                db, error);
  }
  if (appInfoOffset > size) {
    return FailSpans(records, PdbCorrupt, name,
                "application info offset " + Num(appInfoOffset) + " is beyond the end of the file (" +
                    Num(size) + " bytes)",
                db, error);
  }
  if (sortInfoOffset > size) {
    return FailSpans(records, PdbCorrupt, name,
                "sort info offset " + Num(sortInfoOffset) + " is beyond the end of the file (" + Num(size) +
                    " bytes)",
                db, error);
  }
  if (appInfoOffset != 0 && sortInfoOffset != 0 && sortInfoOffset < appInfoOffset) {
    return FailSpans(records, PdbCorrupt, name,
                "sort info offset " + Num(sortInfoOffset) + " comes before the application info offset " +
                    Num(appInfoOffset),
                db, error);
  }
  // Whichever block comes last must end before record 0. Only record 0 is compared, because the
  // loop below keeps every later record at or after it. For example, sort info at 120 with record
  // 0 at 110 is refused.
  size_t lastBlockStart = sortInfoOffset != 0 ? sortInfoOffset : appInfoOffset;
  if (count > 0 && lastBlockStart != 0 && spans[0].offset < lastBlockStart) {
    return FailSpans(records, PdbCorrupt, name,
                "record 0 offset " + Num(spans[0].offset) + " overlaps the " +
                    (sortInfoOffset != 0 ? "sort info block at " : "application info block at ") +
                    Num(lastBlockStart),
                db, error);
  }
  // Each offset must lie in [listEnd, size] and never decrease. Equal offsets are accepted and
  // give zero-size records, and a record may start at listEnd without the two gap bytes.
  for (uint32_t i = 0; i < count; ++i) {
    if (spans[i].offset < listEnd) {
      return FailSpans(records, PdbCorrupt, name,
                  "record " + Num(i) + " offset " + Num(spans[i].offset) + " lies inside the header and record list (" +
                      Num(listEnd) + " bytes)",
                  db, error);
    }
    if (spans[i].offset > size) {
      return FailSpans(records, PdbCorrupt, name,
                  "record " + Num(i) + " offset " + Num(spans[i].offset) + " is beyond the end of the file (" +
                      Num(size) + " bytes)",
                  db, error);
    }
    if (i > 0 && spans[i].offset < spans[i - 1].offset) {
      return FailSpans(records, PdbCorrupt, name,
                  "record " + Num(i) + " offset " + Num(spans[i].offset) + " comes before record " + Num(i - 1) +
                      " offset " + Num(spans[i - 1].offset) + " (records out of order or overlapping)",
                  db, error);
    }
  }

  if (appInfoOffset != 0) {
    // The checks above make appInfoOffset <= end <= size, so the copied range lies inside the
    // image.
    size_t end = sortInfoOffset != 0 ? sortInfoOffset : firstRecord;
    result.appInfo.assign(bytes + appInfoOffset, bytes + end);
  }
  if (sortInfoOffset != 0) {
    result.sortInfo.assign(bytes + sortInfoOffset, bytes + firstRecord);
  }
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* entry = bytes + kPdbHeaderSize + kPdbRecordEntrySize * i;
    PdbRecordSpan& record = spans[i];
    // The entry's attributes byte is split in two: 0x43 gives flags 0x40 (dirty) and category 3.
    record.attributes = entry[4] & kPdbRecordFlagsMask;
    record.category = entry[4] & kPdbCategoryMask;
    record.uniqueId = Get24(entry + 5);
    // A record runs to the next offset or to the end of the file. Offsets 120 and 150 in a
    // 200-byte file give sizes 30 and 50.
    size_t end = i + 1 < count ? spans[i + 1].offset : size;
    record.size = static_cast<uint32_t>(end - record.offset);
  }
  *db = std::move(result);
  if (error) error->clear();
  return PdbOk;
}

int ParsePdbBytes(const uint8_t* bytes, size_t size, const char* name, PdbDatabase* db,
                  std::string* error) {
  std::vector<PdbRecordSpan> spans;
  int status = ParsePdbSpans(bytes, size, name, db, &spans, error);
  if (status != PdbOk) return status;
  // ParsePdbSpans left db->records empty. The sizes come from the spans, so each record gets its
  // own copy of its bytes.
  db->records.resize(spans.size());
  for (size_t i = 0; i < spans.size(); ++i) {
    PdbRecord& record = db->records[i];
    record.attributes = spans[i].attributes;
    record.category = spans[i].category;
    record.uniqueId = spans[i].uniqueId;
    record.data.assign(bytes + spans[i].offset, bytes + spans[i].offset + spans[i].size);
  }
  return PdbOk;
}

int LoadPdbFile(const std::string& path, PdbDatabase* db, std::string* error) {
  *db = PdbDatabase();
  std::vector<uint8_t> bytes;
  std::string reason;
  // A read failure is reported as PdbIoError with "path: reason". After a successful read the path
  // becomes the name used in parse errors.
  if (!ReadWholeFile(path, &bytes, &reason)) {
    if (error) *error = path + ": " + reason;
    return PdbIoError;
  }
  return ParsePdbBytes(bytes.data(), bytes.size(), path.c_str(), db, error);
}
