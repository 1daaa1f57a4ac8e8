// The one number scanner of the formats and passes, with one digit loop:
//   ScanDecimal   the transfer file's "%d" fields: white space (space, TAB,
//                 LF, VT, FF, CR), then an optional sign, then decimal
//                 digits; a number too large for 32 bits saturates at
//                 INT32_MAX or INT32_MIN instead of overflowing
//   ScanUnsigned  the unsigned numbers of the conduit's own record lines
//                 (the merge record, the download's progress file)
//
// Neither reads past `length` characters nor past a NUL.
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

// Scans an unsigned number in base `base` (10, or 16 with lower-case a-f)
// from text[*position] on, after any spaces (' ' only), within `length`
// characters: no sign, at most 19 decimal or 16 hexadecimal digits, so that
// it fits 64 bits.  Returns true and stores it in *value with *position just
// past its last digit; false when there is no such number (*value and
// *position are then unchanged).
bool ScanUnsigned(const char* text, uint32_t length, uint32_t* position, uint32_t base, uint64_t* value);

#endif
