// Reading and writing the fields of Desktop Link Protocol argument blocks.
//
// Every structure on the wire is described once, by a template function
// `Visit(Io& io, Struct& value)` that names its fields in order; WireReader
// fills the structure from bytes, WireWriter turns it into bytes, so the
// encoder and the decoder cannot drift apart.  Multi-byte fields are
// big-endian (the handheld's order).
//
// WireReader promises never to read outside the bytes it was given: every
// field checks the bytes left, and the first failure makes the reader
// "failed", after which every field reads as zero/empty and nothing more is
// consumed.  WireWriter only fails when a value cannot be represented (a
// length over its field's range, a region overrun).
#ifndef KRV_HOST_NETSYNC_WIRE_WIRE_CODEC_H
#define KRV_HOST_NETSYNC_WIRE_WIRE_CODEC_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "host/netsync/wire/dlp_date.h"


class WireReader {
 public:
  static constexpr bool kReading = true;

  WireReader(const uint8_t* data, size_t size);

  bool failed() const { return failed_; }
  void Fail() { failed_ = true; }
  // Bytes left in the current region.
  size_t Remaining() const { return failed_ ? 0 : limit_ - position_; }

  void U8(uint8_t& value);
  void U16(uint16_t& value);
  void U32(uint32_t& value);
  void Date(DlpDate& value);
  // A length field: reads it and returns it (`actual` is what a writer
  // would write; ignored here).
  size_t Length8(size_t actual);
  size_t Length16(size_t actual);
  // Exactly `count` raw bytes.
  void Bytes(std::vector<uint8_t>& value, size_t count);
  // Every byte left in the current region.
  void Rest(std::vector<uint8_t>& value);
  // `size` bytes holding a NUL-terminated text whose NUL is the last byte
  // (size 0 is the empty text with no bytes at all).
  void SizedText(std::string& value, size_t size);
  // Exactly `size` bytes of text without a terminating NUL.
  void Chars(std::string& value, size_t size);
  // A NUL-terminated text that ends the current region: the region's last
  // byte is its only NUL.
  void TextToEnd(std::string& value);
  // A NUL-terminated text inside the current region, followed by whatever
  // the region still holds (read past by EndRegion).
  void Text(std::string& value);
  // Limits reading to the next `size` bytes until EndRegion, which then
  // moves past all of them.
  void BeginRegion(size_t size);
  void EndRegion();

 private:
  const uint8_t* data_;
  size_t position_ = 0;
  size_t limit_;
  std::vector<size_t> outerLimits_;
  bool failed_ = false;
  bool Take(size_t count, const uint8_t** bytes);
};

class WireWriter {
 public:
  static constexpr bool kReading = false;

  explicit WireWriter(std::vector<uint8_t>* out) : out_(out) {}

  bool failed() const { return failed_; }
  void Fail() { failed_ = true; }
  size_t Remaining() const { return 0; }

  void U8(const uint8_t& value);
  void U16(const uint16_t& value);
  void U32(const uint32_t& value);
  void Date(const DlpDate& value);
  size_t Length8(size_t actual);
  size_t Length16(size_t actual);
  void Bytes(const std::vector<uint8_t>& value, size_t count);
  void Rest(const std::vector<uint8_t>& value);
  void SizedText(const std::string& value, size_t size);
  void Chars(const std::string& value, size_t size);
  void TextToEnd(const std::string& value);
  void Text(const std::string& value);
  // Regions of a fixed size: EndRegion pads with zero bytes up to it.
  void BeginRegion(size_t size);
  void EndRegion();

 private:
  std::vector<uint8_t>* out_;
  std::vector<std::pair<size_t, size_t>> regions_;  // start, size
  bool failed_ = false;
};

// Big-endian helpers for fixed offsets (the packet header).
uint16_t ReadBigEndian16(const uint8_t* bytes);
uint32_t ReadBigEndian32(const uint8_t* bytes);
void AppendBigEndian16(std::vector<uint8_t>* out, uint16_t value);
void AppendBigEndian32(std::vector<uint8_t>* out, uint32_t value);

#endif
