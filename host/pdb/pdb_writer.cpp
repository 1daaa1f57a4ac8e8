/*
 * Encodes a database as the bytes of a .pdb file, every multi-byte field most significant byte
 * first. EncodePdbPrefix lays out the header, the record list, the two-byte gap and the
 * application and sort info blocks, and gives each record an offset from the sizes it is handed,
 * without needing the records' bytes. EncodePdb builds those sizes from a PdbDatabase's records,
 * calls the prefix encoder into its output, then appends the record bytes in the same order so
 * that they land at the offsets written. SavePdbFileAtomically encodes and hands the bytes to
 * ReplaceFileAtomically, putting the path before any error.
 */
#include "host/pdb/pdb_writer.h"

#include <string.h>

#include "host/pdb/pdb_file_system.h"

namespace {

// Put16, Put24 and Put32 store the high byte first, so Put16(p, 0x1234) leaves p[0] = 0x12 and
// p[1] = 0x34.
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

int EncodePdbPrefix(const PdbDatabase& head, const PdbRecordSpan* records, size_t count,
                    std::vector<uint8_t>* prefix, uint64_t* total, std::string* error) {
  prefix->clear();
  *total = 0;
  // Checked first, so the cast of count to the 16-bit field at 66 cannot lose bits; on any refusal
  // *prefix stays empty and *total stays 0.
  if (count > kPdbMaxRecords) {
    if (error) *error = std::to_string(count) + " records do not fit a database (at most 65535)";
    return PdbTooLarge;
  }
  // For 3 records and empty blocks this is kPdbHeaderSize + 3 * kPdbRecordEntrySize + kPdbGapSize,
  // which is also the first record's offset.
  size_t prefixSize = kPdbHeaderSize + kPdbRecordEntrySize * count + kPdbGapSize + head.appInfo.size() +
                      head.sortInfo.size();
  uint64_t size = prefixSize;
  for (size_t i = 0; i < count; ++i) {
    const PdbRecordSpan& record = records[i];
    // Attributes and category are ORed into one byte at 83 and the id goes into 24 bits, so each
    // must lie inside its own mask or range.
    if (record.uniqueId > kPdbMaxUniqueId || record.category > kPdbCategoryMask ||
        (record.attributes & ~kPdbRecordFlagsMask) != 0) {
      if (error) *error = "record " + std::to_string(i) + " has a unique id, category or attributes out of range";
      return PdbTooLarge;
    }
    size += record.size;
  }
  // Every record offset is at most this total, so once it fits 32 bits every Put32 of an offset
  // below is exact.
  if (size > 0xFFFFFFFFull) {
    if (error) *error = "the database is larger than 4 GB";
    return PdbTooLarge;
  }

  // Zero-filled, so an empty block's offset field and the gap after the record list stay 0 without
  // being written.
  prefix->assign(prefixSize, 0);
  uint8_t* out = prefix->data();
  memcpy(out, head.name, kPdbNameSize);
  Put16(out + 32, head.attributes);
  Put16(out + 34, head.version);
  Put32(out + 36, head.creationDate);
  Put32(out + 40, head.modificationDate);
  Put32(out + 44, head.backupDate);
  Put32(out + 48, head.modificationNumber);
  Put32(out + 60, head.type);
  Put32(out + 64, head.creator);
  Put32(out + 68, head.uniqueIdSeed);
  Put32(out + 72, 0);
  Put16(out + 76, static_cast<uint16_t>(count));

  // The blocks are placed first, so the records' offsets start after them.
  size_t offset = kPdbHeaderSize + kPdbRecordEntrySize * count + kPdbGapSize;
  if (!head.appInfo.empty()) {
    Put32(out + 52, static_cast<uint32_t>(offset));
    memcpy(out + offset, head.appInfo.data(), head.appInfo.size());
    offset += head.appInfo.size();
  }
  if (!head.sortInfo.empty()) {
    Put32(out + 56, static_cast<uint32_t>(offset));
    memcpy(out + offset, head.sortInfo.data(), head.sortInfo.size());
    offset += head.sortInfo.size();
  }
  // Offsets are handed out in record order and advance by each record.size, so the record bytes
  // must follow the prefix in this order with exactly those sizes.
  for (size_t i = 0; i < count; ++i) {
    const PdbRecordSpan& record = records[i];
    uint8_t* entry = out + kPdbHeaderSize + kPdbRecordEntrySize * i;
    Put32(entry, static_cast<uint32_t>(offset));
    entry[4] = static_cast<uint8_t>(record.attributes | record.category);
    Put24(entry + 5, record.uniqueId);
    offset += record.size;
  }
  *total = size;
  if (error) error->clear();
  return PdbOk;
}

int EncodePdb(const PdbDatabase& db, std::vector<uint8_t>* bytes, std::string* error) {
  bytes->clear();
  // Only size, attributes, category and id are filled; EncodePdbPrefix does not read a span's
  // offset.
  std::vector<PdbRecordSpan> spans(db.records.size());
  for (size_t i = 0; i < spans.size(); ++i) {
    const PdbRecord& record = db.records[i];
    spans[i].size = static_cast<uint32_t>(record.data.size());
    spans[i].attributes = record.attributes;
    spans[i].category = record.category;
    spans[i].uniqueId = record.uniqueId;
    // A record of 4 GB or more cannot be told by its size: refuse it here.
    // (Held in 64 bits, where size_t has 32 the check is simply never met.)
    uint64_t dataSize = record.data.size();
    // The clamped size plus the prefix passes 0xFFFFFFFF, so the size check in EncodePdbPrefix
    // returns PdbTooLarge for it.
    if (dataSize > 0xFFFFFFFFull) spans[i].size = 0xFFFFFFFFu;
  }
  uint64_t total = 0;
  // The prefix is written straight into *bytes, which is left empty when encoding is refused.
  int status = EncodePdbPrefix(db, spans.data(), spans.size(), bytes, &total, error);
  if (status != PdbOk) return status;
  // The total is known to fit 32 bits here, so reserving it whole avoids reallocations while the
  // records are appended.
  bytes->reserve(static_cast<size_t>(total));
  for (const PdbRecord& record : db.records) bytes->insert(bytes->end(), record.data.begin(), record.data.end());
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
  // Any failure of the atomic replace is reported as PdbIoError, with the replace's reason after
  // the path.
  if (!ReplaceFileAtomically(path, bytes.data(), bytes.size(), &reason)) {
    if (error) *error = path + ": " + reason;
    return PdbIoError;
  }
  if (error) error->clear();
  return PdbOk;
}
