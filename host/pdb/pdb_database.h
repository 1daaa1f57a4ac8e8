// A Palm record database as it lies in a .pdb file, held in memory: the
// header fields, the application info and sort info blocks, and the records
// with their attributes, categories and unique ids.
//
// The file layout (every number big-endian):
//   0   name[32]            NUL-terminated
//   32  attributes u16      0x0001 marks a resource database (not handled here)
//   34  version u16
//   36  creationDate u32    seconds since 1 January 1904
//   40  modificationDate u32
//   44  backupDate u32
//   48  modificationNumber u32
//   52  appInfoID u32       file offset of the application info block, 0 = none
//   56  sortInfoID u32      file offset of the sort info block, 0 = none
//   60  type[4], 64 creator[4]
//   68  uniqueIDSeed u32
//   72  nextRecordListID u32 (0: the record list is not chained)
//   76  numRecords u16
//   78  numRecords entries of 8 bytes: offset u32, attributes u8 (high nibble
//       flags, low nibble category), uniqueID u24
//       then, by convention, 2 zero bytes; then the application info block,
//       the sort info block and the records, in that order.
// A record runs from its offset to the next record's offset (the last one to
// the end of the file); the application info block runs to the sort info
// block or else the first record or else the end of the file, and the sort
// info block to the first record or the end of the file.
#ifndef KRV_HOST_PDB_PDB_DATABASE_H
#define KRV_HOST_PDB_PDB_DATABASE_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

// Sizes and offsets of the file layout.
const size_t kPdbHeaderSize = 78;
const size_t kPdbRecordEntrySize = 8;
const size_t kPdbGapSize = 2;
const size_t kPdbNameSize = 32;
const uint32_t kPdbMaxRecords = 0xFFFF;
const uint32_t kPdbMaxUniqueId = 0xFFFFFF;

// Record attribute flags (the high nibble of the attributes byte).
const uint8_t kPdbRecordDeleted = 0x80;
const uint8_t kPdbRecordDirty = 0x40;
const uint8_t kPdbRecordBusy = 0x20;
const uint8_t kPdbRecordSecret = 0x10;
const uint8_t kPdbRecordFlagsMask = 0xF0;
const uint8_t kPdbCategoryMask = 0x0F;

// Database attribute that marks a resource database (.prc layout).
const uint16_t kPdbResourceDatabase = 0x0001;

// Seconds from 1 January 1904 (the Palm epoch) to 1 January 1970.
const uint32_t kPdbEpochOffset = 2082844800u;

// Status codes of the reader and writer.
enum PdbStatus {
  PdbOk = 0,
  PdbIoError = 1,       // the file could not be read or written
  PdbCorrupt = 2,       // the bytes are not a sound record database
  PdbUnsupported = 3,   // a resource database or a chained record list
  PdbTooLarge = 4,      // more records or bytes than the layout can hold
};

struct PdbRecord {
  std::vector<uint8_t> data;
  uint8_t attributes = 0;  // flags only: kPdbRecordDeleted and the rest
  uint8_t category = 0;    // 0-15
  uint32_t uniqueId = 0;   // 24 bits
};

// A record whose bytes lie elsewhere, in a byte store the holder keeps (a
// file's image, or the store of a database held in memory): where they lie
// and the fields of its entry in the record list.
struct PdbRecordSpan {
  size_t offset = 0;       // of its first byte in the store
  uint32_t size = 0;
  uint8_t attributes = 0;  // flags only
  uint8_t category = 0;    // 0-15
  uint32_t uniqueId = 0;   // 24 bits
};

struct PdbDatabase {
  char name[kPdbNameSize] = {};  // all 32 bytes kept as they were
  uint16_t attributes = 0;
  uint16_t version = 0;
  uint32_t creationDate = 0;
  uint32_t modificationDate = 0;
  uint32_t backupDate = 0;
  uint32_t modificationNumber = 0;
  uint32_t type = 0;             // four characters, first in the high byte
  uint32_t creator = 0;
  uint32_t uniqueIdSeed = 0;
  std::vector<uint8_t> appInfo;  // empty: no application info block
  std::vector<uint8_t> sortInfo; // empty: no sort info block
  std::vector<PdbRecord> records;
};

// The current time in seconds since 1904, as the header's dates hold it.
uint32_t PdbTimeNow();

// The records of a database that are not marked deleted: the ones a
// handheld shows and counts, and the count every command reports.
size_t PdbLiveRecordCount(const PdbDatabase& database);

#endif
