// Decimal scanning of "%d" fields.
#include "formats/decimal_scan.h"

bool IsScanSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int ScanDecimal(const char* text, uint32_t length, uint32_t* position, int32_t* value) {
  uint32_t at = *position;
  while (at < length && text[at] != '\0' && IsScanSpace(text[at])) ++at;
  bool negative = false;
  if (at < length && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  if (at >= length || text[at] < '0' || text[at] > '9') return 0;
  // The magnitude is held in 64 bits and capped just past the 32-bit range,
  // so any run of digits ends in a defined value.
  const int64_t cap = static_cast<int64_t>(INT32_MAX) + 1;
  int64_t magnitude = 0;
  while (at < length && text[at] >= '0' && text[at] <= '9') {
    magnitude = magnitude * 10 + (text[at] - '0');
    if (magnitude > cap) magnitude = cap;
    ++at;
  }
  int64_t number = negative ? -magnitude : magnitude;
  if (number > INT32_MAX) number = INT32_MAX;
  if (number < INT32_MIN) number = INT32_MIN;
  *value = static_cast<int32_t>(number);
  *position = at;
  return 1;
}
