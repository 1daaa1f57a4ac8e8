// The format of a database's change log ("NAME.pdb.wal" beside NAME.pdb),
// shared by the two handhelds made of .pdb files: the virtual handheld
// behind the Sync Manager operations (host/sync_manager/change_log.h, which
// also replays a log) and the one that answers a desktop over the network
// (host/netsync/device/dlp_device.h), so that a log either leaves is replayed by
// the next load of the database.
//
// The log is a sequence of entries, each (numbers big-endian):
//   u32 payload length, u32 CRC-32 of the payload, the payload
// and a payload starts with its kind:
//   ChangeBase           u32 size and u32 FileChecksum of the .pdb file the
//                        log applies to; always the first entry, and only there
//   ChangeAppend         u32 unique id, u8 attributes, u8 category, the bytes
//   ChangeReplace        the same; replaces the record with that unique id
//   ChangeDeleteAll      nothing more
//   ChangeAppInfo        the application info block's bytes
//   ChangeClearMarks     nothing more: clears every record's dirty mark
//   ChangeDeleteRecord   u32 unique id: removes that record
//   ChangeDeleteCategory u8 category: removes every record of it
//   ChangePurgeDeleted   nothing more: removes the records marked deleted
//   ChangeSortInfo       the sort info block's bytes
#ifndef KRV_HOST_PDB_CHANGE_LOG_FORMAT_H
#define KRV_HOST_PDB_CHANGE_LOG_FORMAT_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

enum ChangeKind {
  ChangeBase = 0,
  ChangeAppend = 1,
  ChangeReplace = 2,
  ChangeDeleteAll = 3,
  ChangeAppInfo = 4,
  ChangeClearMarks = 5,
  ChangeDeleteRecord = 6,
  ChangeDeleteCategory = 7,
  ChangePurgeDeleted = 8,
  ChangeSortInfo = 9,
};

// One change to a database, as an operation makes it and the log holds it.
struct Change {
  ChangeKind kind = ChangeDeleteAll;
  uint32_t id = 0;           // Append, Replace, DeleteRecord
  uint8_t attributes = 0;    // Append, Replace: flags only
  uint8_t category = 0;      // Append, Replace, DeleteCategory
  const uint8_t* data = nullptr;  // Append, Replace, AppInfo, SortInfo
  size_t size = 0;
};

// The log file of the database file at `pdbPath`.
std::string ChangeLogPath(const std::string& pdbPath);

// The checksum that, with its size, tells one .pdb file from another: the
// CRC-32 of its header and record list (which hold the modification number,
// counted up at every write-back, and every record's offset, id and
// attributes), so that it costs little for a large file.
uint32_t FileChecksum(const uint8_t* bytes, size_t size);

// Encodes one entry (length, checksum, payload) into *out; a ChangeBase
// entry carries `baseSize` and `baseChecksum`.
void EncodeChangeEntry(const Change& change, uint32_t baseSize, uint32_t baseChecksum, std::vector<uint8_t>* out);

// Decodes the entry at `offset` of the log into *change (its data pointing
// into `log`).  Returns the entry's size, or 0 when it is incomplete, fails
// its checksum or is not a well-formed entry.
size_t DecodeChangeEntry(const std::vector<uint8_t>& log, size_t offset, Change* change, uint32_t* baseSize,
                         uint32_t* baseChecksum);

#endif
