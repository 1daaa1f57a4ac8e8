// Records of KRVLog: a two-byte packedDate (most significant byte first, 0
// for a route) followed by one transfer-file line with each TAB replaced by
// NUL, then a NUL.  A record of a line of n characters has n + 3 bytes.
#ifndef KRV_FORMATS_LOG_RECORDS_H
#define KRV_FORMATS_LOG_RECORDS_H

#include <stdint.h>

// Where a record's text starts: after the two bytes of its packedDate.
constexpr int RecordTextOffset = 2;

// Record attribute bits the training log uses.
constexpr int RecordDeletedAttribute = 0x80;  // deleted on the handheld, kept until the next HotSync
constexpr int RecordChangedAttribute = 0x40;  // changed on the handheld since the last HotSync

// Builds a record in place: `record` holds at RecordTextOffset a line of
// `lineLength` characters; every TAB of it becomes NUL, a NUL is stored after
// it, and bytes 0-1 receive `packedDateHH` as it lies in memory after
// SyncHostToHHWord (low byte first).  `recordRoom` is the room of `record`;
// the line is cut so the record fits.  Returns the record size n + 3, or 0
// (nothing written) when `recordRoom` is below 3.
uint32_t RecordTextFromLine(uint8_t* record, uint32_t recordRoom, uint32_t lineLength,
                            uint16_t packedDateHH);

// What LineFromRecordText does with a CR or LF in a record's text.
constexpr int LineBreaksKept = 0;
// A space takes its place: read back from a transfer file, the line would
// otherwise end there and one entry would become two.
constexpr int LineBreaksToSpaces = 1;

// Turns a record of `recordSize` bytes in a zero-filled buffer of
// `bufferSize` bytes into a line in place: every NUL among record bytes
// RecordTextOffset to recordSize - 2 becomes TAB, each CR and LF of the line
// is handled as `breaks` says, and the line runs from RecordTextOffset to
// the first NUL left.  The line is cut so that it, CR LF and a NUL fit in
// the buffer.
// A stated `recordSize` above `bufferSize` is taken as `bufferSize`.
// Returns 1 and the line's length in *lineLength, or 0 (no line, length 0)
// for a record shorter than 3 bytes or a buffer too small for any line.
int LineFromRecordText(uint8_t* buffer, uint32_t bufferSize, uint32_t recordSize, int breaks,
                       uint32_t* lineLength);

#endif
