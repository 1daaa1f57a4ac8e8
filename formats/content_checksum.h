// The content checksum: 64-bit FNV-1a over a byte sequence.  It names what
// a file held (the merge record, the download's progress file), so its
// values are part of files that outlive a session and must never change.
#ifndef KRV_FORMATS_CONTENT_CHECKSUM_H
#define KRV_FORMATS_CONTENT_CHECKSUM_H

#include <stdint.h>

// The checksum of no bytes; ContentChecksum continues from it over further
// bytes, so a sequence summed in pieces sums as in one.
constexpr uint64_t ContentChecksumStart = 0xcbf29ce484222325ull;

inline uint64_t ContentChecksum(uint64_t checksum, const void* data, uint32_t length) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  for (uint32_t i = 0; i < length; ++i) {
    checksum ^= bytes[i];
    checksum *= 0x100000001b3ull;
  }
  return checksum;
}

#endif
