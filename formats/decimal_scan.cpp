// Decimal scanning of "%d" fields, and the unsigned numbers of the
// conduit's own record lines.
#include "formats/decimal_scan.h"

bool IsScanSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The value of `c` as a digit of `base` (10, or 16 with lower-case a-f), or
// -1.
static inline int DigitValue(char c, uint32_t base) {
  if (c >= '0' && c <= '9') return c - '0';
  if (base == 16 && c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The one digit loop: reads the digits of `base` from text[*at] on, within
// `length` characters and before a NUL, into *magnitude, held at `cap` once
// past it (a cap below 2^64 / base keeps any run of digits defined; without
// one a run too long for 64 bits wraps, and is refused by its length).
// Moves *at past them and returns how many there were.
static inline uint32_t ScanDigits(const char* text, uint32_t length, uint32_t* at, uint32_t base, uint64_t cap,
                                  uint64_t* magnitude) {
  uint64_t result = 0;
  uint32_t digits = 0;
  for (; *at < length; ++*at, ++digits) {
    int digit = DigitValue(text[*at], base);
    if (digit < 0) break;
    result = result * base + static_cast<uint64_t>(digit);
    if (result > cap) result = cap;
  }
  *magnitude = result;
  return digits;
}

int ScanDecimal(const char* text, uint32_t length, uint32_t* position, int32_t* value) {
  uint32_t at = *position;
  while (at < length && text[at] != '\0' && IsScanSpace(text[at])) ++at;
  bool negative = false;
  if (at < length && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  // Held just past the 32-bit range, then brought into it.
  uint64_t magnitude = 0;
  if (ScanDigits(text, length, &at, 10, static_cast<uint64_t>(INT32_MAX) + 1, &magnitude) == 0) return 0;
  int64_t number = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  if (number > INT32_MAX) number = INT32_MAX;
  if (number < INT32_MIN) number = INT32_MIN;
  *value = static_cast<int32_t>(number);
  *position = at;
  return 1;
}

bool ScanUnsigned(const char* text, uint32_t length, uint32_t* position, uint32_t base, uint64_t* value) {
  uint32_t at = *position;
  while (at < length && text[at] == ' ') ++at;
  uint64_t magnitude = 0;
  uint32_t digits = ScanDigits(text, length, &at, base, UINT64_MAX, &magnitude);
  if (digits == 0 || digits > (base == 16 ? 16u : 19u)) return false;
  *value = magnitude;
  *position = at;
  return true;
}
