// Splitting and building the envelope of DLP messages.
#include "host/netsync/wire/dlp_message.h"

#include "host/netsync/wire/wire_codec.h"

int DecodeDlpEnvelope(const uint8_t* payload, size_t size, bool isResponse, DlpEnvelope* envelope) {
  *envelope = DlpEnvelope();
  // An answer has two more header bytes than a request: the 16-bit error code after function and
  // count.
  size_t headerSize = isResponse ? 4 : 2;
  if (size < headerSize) return NetSyncMalformed;
  bool flagged = (payload[0] & kDlpResponseFlag) != 0;
  // The 0x80 flag must match the direction the caller expects.
  if (flagged != isResponse) return NetSyncMalformed;
  envelope->function = static_cast<uint8_t>(payload[0] & ~kDlpResponseFlag);
  envelope->isResponse = isResponse;
  unsigned count = payload[1];
  if (isResponse) envelope->errorCode = ReadBigEndian16(payload + 2);
  size_t position = headerSize;
  envelope->arguments.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    // position never exceeds size, because each argument's length is checked against what is left,
    // so this subtraction cannot wrap.
    size_t left = size - position;
    // Every form needs at least two header bytes, and the tiny form's length is the second one.
    if (left < 2) return NetSyncMalformed;
    uint8_t head = payload[position];
    DlpArgument argument;
    argument.id = head & 0x3F;
    size_t argumentHeader;
    uint32_t length;
    // The top two bits choose the form; form 11 (0xC0) falls through to default and is rejected.
    switch (head & 0xC0) {
      case 0x00:
        argumentHeader = 2;
        length = payload[position + 1];
        break;
      case 0x80:
        argumentHeader = 4;
        if (left < argumentHeader) return NetSyncMalformed;
        length = ReadBigEndian16(payload + position + 2);
        break;
      case 0x40:
        argumentHeader = 6;
        if (left < argumentHeader) return NetSyncMalformed;
        length = ReadBigEndian32(payload + position + 2);
        break;
      default:
        return NetSyncMalformed;
    }
    // Compares with what is left instead of adding to position, so a huge 32-bit length cannot
    // overflow; with 5 bytes left, a tiny argument of length 4 fails because 4 > 3.
    if (length > left - argumentHeader) return NetSyncMalformed;
    argument.data = payload + position + argumentHeader;
    argument.size = length;
    envelope->arguments.push_back(argument);
    position += argumentHeader + length;
  }
  // Bytes after the last counted argument make the whole payload malformed.
  if (position != size) return NetSyncMalformed;
  return NetSyncOk;
}

void AppendDlpArgument(std::vector<uint8_t>* out, uint8_t id, const uint8_t* data, size_t size) {
  // Masks the id to six bits so it cannot set the form bits.
  id &= 0x3F;
  // A 300-byte argument takes the small form: id | 0x80, 0, then 0x01 0x2C.
  if (size <= 0xFF) {
    out->push_back(id);
    out->push_back(static_cast<uint8_t>(size));
  } else if (size <= 0xFFFF) {
    out->push_back(static_cast<uint8_t>(id | 0x80));
    out->push_back(0);
    AppendBigEndian16(out, static_cast<uint16_t>(size));
  } else {
    out->push_back(static_cast<uint8_t>(id | 0x40));
    out->push_back(0);
    AppendBigEndian32(out, static_cast<uint32_t>(size));
  }
  // Skips the insert for empty arguments, so data may be null when size is 0.
  if (size > 0) out->insert(out->end(), data, data + size);
}
