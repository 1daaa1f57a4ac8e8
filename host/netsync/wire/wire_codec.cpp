// Field readers and writers for Desktop Link Protocol argument blocks.
#include "host/netsync/wire/wire_codec.h"

#include <string.h>

// Each byte becomes an int before shifting: {0x12, 0x34} gives 0x1234.
uint16_t ReadBigEndian16(const uint8_t* bytes) { return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]); }

uint32_t ReadBigEndian32(const uint8_t* bytes) {
  // Casting before the shift keeps a first byte of 0x80 or more out of a signed int: {0x80, 0, 0,
  // 1} gives 0x80000001.
  return (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
         (static_cast<uint32_t>(bytes[2]) << 8) | bytes[3];
}

void AppendBigEndian16(std::vector<uint8_t>* out, uint16_t value) {
  out->push_back(static_cast<uint8_t>(value >> 8));
  out->push_back(static_cast<uint8_t>(value));
}

void AppendBigEndian32(std::vector<uint8_t>* out, uint32_t value) {
  AppendBigEndian16(out, static_cast<uint16_t>(value >> 16));
  AppendBigEndian16(out, static_cast<uint16_t>(value));
}

namespace {

// A date's fields in their order on the wire, for the reader and the
// writer alike.
template <class Io, class Date>
void DateFields(Io& io, Date& value) {
  // Eight bytes: a 2-byte year, then month, day, hour, minute, second and pad, one byte each.
  io.U16(value.year);
  io.U8(value.month);
  io.U8(value.day);
  io.U8(value.hour);
  io.U8(value.minute);
  io.U8(value.second);
  io.U8(value.pad);
}

}  // namespace

// ---- WireReader ----

WireReader::WireReader(const uint8_t* data, size_t size) : data_(data), limit_(size) {}

bool WireReader::Take(size_t count, const uint8_t** bytes) {
  // count is compared with limit_ - position_, which never wraps because position_ never passes
  // limit_; position_ + count could overflow for a huge count.
  if (failed_ || count > limit_ - position_) {
    failed_ = true;
    return false;
  }
  *bytes = data_ + position_;
  position_ += count;
  return true;
}

void WireReader::U8(uint8_t& value) {
  const uint8_t* bytes;
  // Once the reader has failed, every later field reads as 0.
  value = Take(1, &bytes) ? bytes[0] : 0;
}

void WireReader::U16(uint16_t& value) {
  const uint8_t* bytes;
  value = Take(2, &bytes) ? ReadBigEndian16(bytes) : 0;
}

void WireReader::U32(uint32_t& value) {
  const uint8_t* bytes;
  value = Take(4, &bytes) ? ReadBigEndian32(bytes) : 0;
}

void WireReader::Date(DlpDate& value) { DateFields(*this, value); }

// The argument is ignored; the length from the wire goes back to the caller, and a length larger
// than the bytes left fails at the Take that uses it.
size_t WireReader::Length8(size_t) {
  uint8_t value;
  U8(value);
  return value;
}

size_t WireReader::Length16(size_t) {
  uint16_t value;
  U16(value);
  return value;
}

void WireReader::Bytes(std::vector<uint8_t>& value, size_t count) {
  const uint8_t* bytes;
  // value is cleared on failure, so it never keeps data from an earlier read.
  if (Take(count, &bytes)) {
    value.assign(bytes, bytes + count);
  } else {
    value.clear();
  }
}

void WireReader::Rest(std::vector<uint8_t>& value) { Bytes(value, Remaining()); }

void WireReader::SizedText(std::string& value, size_t size) {
  value.clear();
  if (size == 0) return;
  const uint8_t* bytes;
  if (!Take(size, &bytes)) return;
  // "abc\0" with size 4 reads "abc"; "ab\0\0" fails on the earlier NUL, and "abcd" fails on the
  // missing one; the bytes are consumed already, but a failed reader reads nothing more.
  if (bytes[size - 1] != 0 || memchr(bytes, 0, size - 1) != nullptr) {
    failed_ = true;
    return;
  }
  value.assign(reinterpret_cast<const char*>(bytes), size - 1);
}

void WireReader::Chars(std::string& value, size_t size) {
  const uint8_t* bytes;
  if (Take(size, &bytes)) {
    value.assign(reinterpret_cast<const char*>(bytes), size);
  } else {
    value.clear();
  }
}

void WireReader::TextToEnd(std::string& value) {
  size_t size = Remaining();
  // An empty region cannot hold even the NUL, so it fails.
  if (size == 0) {
    failed_ = true;
    value.clear();
    return;
  }
  SizedText(value, size);
}

void WireReader::Text(std::string& value) {
  value.clear();
  if (failed_) return;
  // The search stops at the region's limit, so text without a NUL fails instead of being read past
  // the region.
  const void* nul = memchr(data_ + position_, 0, limit_ - position_);
  if (nul == nullptr) {
    failed_ = true;
    return;
  }
  // The size includes the NUL, so SizedText takes the text and its terminator.
  size_t size = static_cast<size_t>(static_cast<const uint8_t*>(nul) - (data_ + position_)) + 1;
  SizedText(value, size);
}

void WireReader::BeginRegion(size_t size) {
  if (failed_ || size > limit_ - position_) {
    failed_ = true;
    // The outer limit is pushed even on failure, so each EndRegion still pops the entry that its
    // BeginRegion pushed.
    outerLimits_.push_back(limit_);
    return;
  }
  outerLimits_.push_back(limit_);
  limit_ = position_ + size;
}

void WireReader::EndRegion() {
  if (outerLimits_.empty()) {
    failed_ = true;
    return;
  }
  // Unread bytes of the region are skipped; a failed reader does not move.
  if (!failed_) position_ = limit_;
  limit_ = outerLimits_.back();
  outerLimits_.pop_back();
}

// ---- WireWriter ----

void WireWriter::U8(const uint8_t& value) { out_->push_back(value); }
void WireWriter::U16(const uint16_t& value) { AppendBigEndian16(out_, value); }
void WireWriter::U32(const uint32_t& value) { AppendBigEndian32(out_, value); }

void WireWriter::Date(const DlpDate& value) { DateFields(*this, value); }

size_t WireWriter::Length8(size_t actual) {
  if (actual > 0xFF) failed_ = true;
  // An overlong length is still written, truncated (300 becomes 0x2C); the caller must check
  // failed().
  U8(static_cast<uint8_t>(actual));
  return actual;
}

size_t WireWriter::Length16(size_t actual) {
  if (actual > 0xFFFF) failed_ = true;
  U16(static_cast<uint16_t>(actual));
  return actual;
}

void WireWriter::Bytes(const std::vector<uint8_t>& value, size_t count) {
  // The whole value is written even when the count does not match, so the bytes stay aligned and
  // only failed() reports the mismatch.
  if (count != value.size()) failed_ = true;
  out_->insert(out_->end(), value.begin(), value.end());
}

void WireWriter::Rest(const std::vector<uint8_t>& value) { Bytes(value, value.size()); }

void WireWriter::SizedText(const std::string& value, size_t size) {
  // Size 0 stands only for the empty text and writes no bytes; any other size must be the length
  // plus its NUL.
  if (size == 0) {
    if (!value.empty()) failed_ = true;
    return;
  }
  if (size != value.size() + 1 || value.find('\0') != std::string::npos) failed_ = true;
  Text(value);
}

void WireWriter::Chars(const std::string& value, size_t size) {
  if (size != value.size()) failed_ = true;
  out_->insert(out_->end(), value.begin(), value.end());
}

void WireWriter::TextToEnd(const std::string& value) { Text(value); }

void WireWriter::Text(const std::string& value) {
  // An embedded NUL would end the text early for a reader, so it is flagged.
  if (value.find('\0') != std::string::npos) failed_ = true;
  out_->insert(out_->end(), value.begin(), value.end());
  out_->push_back(0);
}

void WireWriter::BeginRegion(size_t size) { regions_.emplace_back(out_->size(), size); }

void WireWriter::EndRegion() {
  if (regions_.empty()) {
    failed_ = true;
    return;
  }
  size_t start = regions_.back().first;
  size_t size = regions_.back().second;
  regions_.pop_back();
  // A 32-byte region holding 5 written bytes gets 27 zero bytes; an overrun is flagged and left
  // unpadded.
  size_t written = out_->size() - start;
  if (written > size) {
    failed_ = true;
    return;
  }
  out_->insert(out_->end(), size - written, 0);
}
