// Decimal scanning as the transfer file's "%d" fields are read: white space
// (space, TAB, LF, VT, FF, CR), then an optional sign, then decimal digits.
//
// The scanner never reads past `length` characters nor past a NUL, and a
// number too large for 32 bits saturates at INT32_MAX or INT32_MIN instead
// of overflowing.
#ifndef KRV_FORMATS_DECIMAL_SCAN_H
#define KRV_FORMATS_DECIMAL_SCAN_H

#include <stdint.h>

// Whether `c` is white space to a "%d" or " " of a scan pattern.
bool IsScanSpace(char c);

// Scans one number from text[*position] on, within `length` characters.
// Returns 1 and stores the number in *value with *position just past its
// last digit; returns 0 when no number stands there (*value and *position
// are then unchanged).
int ScanDecimal(const char* text, uint32_t length, uint32_t* position, int32_t* value);

#endif
