#include "host/pdb/change_log_format.h"

#include <string.h>

#include "host/pdb/pdb_database.h"

namespace {

// Four bytes of payload length, then four of its CRC-32.
const size_t kEntryHeaderSize = 8;
// No payload is larger than a record or block (64 KB) and its fields.
const uint32_t kMaxPayload = 0x10000 + 16;

void Put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

uint32_t Get32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// The CRC-32 (IEEE 802.3) of `size` bytes.
uint32_t Crc32(const uint8_t* bytes, size_t size) {
  // Eight bytes a step through eight tables ("slicing by eight"): a change
  // log entry is checksummed for every record written.
  static uint32_t table[8][256];
  static bool made = false;
  if (!made) {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[0][i] = c;
    }
    for (int t = 1; t < 8; ++t) {
      // table[t][i] is the CRC step of byte i followed by t zero bytes, which lets the loop below
      // fold eight bytes in one step.
      for (uint32_t i = 0; i < 256; ++i) table[t][i] = (table[t - 1][i] >> 8) ^ table[0][table[t - 1][i] & 0xFF];
    }
    made = true;
  }
  // The usual inversion before and after: the CRC of the ASCII text "123456789" comes out as
  // 0xCBF43926.
  uint32_t crc = 0xFFFFFFFFu;
  const uint8_t* p = bytes;
  for (; size >= 8; size -= 8, p += 8) {
    // The running CRC is XORed into the first four bytes, read little-endian to match the
    // reflected table.
    uint32_t one = crc ^ (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    uint32_t two = uint32_t(p[4]) | uint32_t(p[5]) << 8 | uint32_t(p[6]) << 16 | uint32_t(p[7]) << 24;
    crc = table[7][one & 0xFF] ^ table[6][(one >> 8) & 0xFF] ^ table[5][(one >> 16) & 0xFF] ^ table[4][one >> 24] ^
          table[3][two & 0xFF] ^ table[2][(two >> 8) & 0xFF] ^ table[1][(two >> 16) & 0xFF] ^ table[0][two >> 24];
  }
  // The 0 to 7 bytes left over are taken one at a time with table[0].
  for (; size > 0; --size, ++p) crc = table[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

}  // namespace

std::string ChangeLogPath(const std::string& pdbPath) { return pdbPath + ".wal"; }

uint32_t FileChecksum(const uint8_t* bytes, size_t size) {
  size_t covered = size;
  if (size >= kPdbHeaderSize) {
    // The big-endian record count at offsets 76-77 limits the sum to the header and record list:
    // with 3 records the CRC covers kPdbHeaderSize + 3 × kPdbRecordEntrySize bytes, and a file
    // shorter than that is covered whole.
    size_t count = (size_t(bytes[76]) << 8) | bytes[77];
    size_t list = kPdbHeaderSize + kPdbRecordEntrySize * count;
    if (list < covered) covered = list;
  }
  return Crc32(bytes, covered);
}

void EncodeChangeEntry(const Change& change, uint32_t baseSize, uint32_t baseChecksum, std::vector<uint8_t>* out) {
  size_t fields = 0;
  size_t data = 0;
  // Fixed field bytes after the kind byte for each kind: base 8 (size, checksum), append and
  // replace 6 (id, attributes, category), delete record 4 (id), delete category 1; only the data
  // kinds add change.size bytes.
  switch (change.kind) {
    case ChangeBase:
      fields = 8;
      break;
    case ChangeAppend:
    case ChangeReplace:
      fields = 6;
      data = change.size;
      break;
    case ChangeAppInfo:
    case ChangeSortInfo:
      data = change.size;
      break;
    case ChangeDeleteRecord:
      fields = 4;
      break;
    case ChangeDeleteCategory:
      fields = 1;
      break;
    case ChangeDeleteAll:
    case ChangeClearMarks:
    case ChangePurgeDeleted:
      break;
  }
  // For a replace with 100 data bytes: length = 1 + 6 + 100 = 107, and out becomes 115 bytes with
  // its header.
  uint32_t length = static_cast<uint32_t>(1 + fields + data);
  // out is resized and overwritten, not appended to; the caller writes its contents out.
  out->resize(kEntryHeaderSize + length);
  uint8_t* payload = out->data() + kEntryHeaderSize;
  payload[0] = static_cast<uint8_t>(change.kind);
  if (change.kind == ChangeBase) {
    Put32(payload + 1, baseSize);
    Put32(payload + 5, baseChecksum);
  } else if (fields == 6) {
    Put32(payload + 1, change.id);
    payload[5] = change.attributes;
    payload[6] = change.category;
  } else if (change.kind == ChangeDeleteRecord) {
    Put32(payload + 1, change.id);
  } else if (change.kind == ChangeDeleteCategory) {
    payload[1] = change.category;
  }
  if (data > 0) memcpy(payload + 1 + fields, change.data, data);
  Put32(out->data(), length);
  Put32(out->data() + 4, Crc32(payload, length));
}

size_t DecodeChangeEntry(const std::vector<uint8_t>& log, size_t offset, Change* change, uint32_t* baseSize,
                   uint32_t* baseChecksum) {
  // offset must be at most log.size(); the unsigned subtraction would wrap otherwise.
  if (log.size() - offset < kEntryHeaderSize) return 0;
  uint32_t length = Get32(&log[offset]);
  uint32_t checksum = Get32(&log[offset + 4]);
  // A length of 0 has no kind byte; kMaxPayload bounds what a corrupt length field can ask for
  // before the CRC is checked.
  if (length == 0 || length > kMaxPayload || log.size() - offset - kEntryHeaderSize < length) return 0;
  const uint8_t* payload = &log[offset + kEntryHeaderSize];
  // The payload is only read field by field after its CRC matches.
  if (Crc32(payload, length) != checksum) return 0;
  *change = Change();
  change->kind = static_cast<ChangeKind>(payload[0]);
  switch (payload[0]) {
    case ChangeBase:
      if (length != 9) return 0;
      *baseSize = Get32(payload + 1);
      *baseChecksum = Get32(payload + 5);
      break;
    case ChangeAppend:
    case ChangeReplace:
      if (length < 7) return 0;
      change->id = Get32(payload + 1);
      change->attributes = payload[5];
      change->category = payload[6];
      // data points into `log` and stays valid only while that vector is not changed or freed.
      change->data = payload + 7;
      change->size = length - 7;
      break;
    case ChangeAppInfo:
    case ChangeSortInfo:
      // The CRC check already passed with a nonzero length, so the kind byte is there and size is
      // at least 0.
      change->data = payload + 1;
      change->size = length - 1;
      break;
    case ChangeDeleteRecord:
      if (length != 5) return 0;
      change->id = Get32(payload + 1);
      break;
    case ChangeDeleteCategory:
      if (length != 2) return 0;
      change->category = payload[1];
      break;
    case ChangeDeleteAll:
    case ChangeClearMarks:
    case ChangePurgeDeleted:
      if (length != 1) return 0;
      break;
    default:
      // An unknown kind byte ends decoding as if the entry were corrupt.
      return 0;
  }
  // The bytes consumed, so the next entry starts at offset plus this value.
  return kEntryHeaderSize + length;
}

