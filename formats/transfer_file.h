// The transfer file: the line format of "PalmLog.dat", "Download.dat" and
// the desktop log.  8-bit characters, CR LF line ends, TAB between fields;
// an optional header (sports, routes and keywords sections) then entry lines.
//
// ReadLine and WriteLine are the only way the passes move lines.  ReadLine
// scans the bytes waiting in the desktop file's buffer (DesktopViewFile)
// and consumes only those of its line (DesktopSkipFile); it keeps nothing of
// its own, so after each call the file's position stands just past the last
// character it consumed.
#ifndef KRV_FORMATS_TRANSFER_FILE_H
#define KRV_FORMATS_TRANSFER_FILE_H

#include <stdint.h>

#include "platform/desktop_services.h"

// The longest line ReadLine delivers.
constexpr int MaxLineLength = 1021;
// Room for the longest line, its CR LF and a NUL.
constexpr int LineBufferSize = MaxLineLength + 3;

// Reads the next line into `line` (room for MaxLineLength + 1).  A line
// ends at CR or NUL (consumed, not stored) or at MaxLineLength characters;
// characters below 32 other than TAB are dropped.  Returns 1 when a line
// ended, 0 when the end of the file or a read error came first (`line` then
// holds what was collected, possibly nothing).
int ReadLine(DesktopFile* file, char* line);

// Reads the next line by the rules of ReadLine, keeping at most `capacity`
// characters in `line` (room for capacity + 1); the rest of a longer line is
// read past, not returned as a further line.  *length receives the
// characters kept and *dropped those read past.  Returns 1 when a line
// ended, 0 when the end of the file or a read error came first.
int ReadLineBounded(DesktopFile* file, char* line, uint32_t capacity, uint32_t* length,
                    uint32_t* dropped);

// The byte-exact line path, for copying files line by line without
// changing them.  A line is every byte up to and including its line end: LF,
// CR LF or a CR not followed by LF; a last line may have none.  Nothing is
// dropped or cut, so a line of any length and any bytes passes through
// whole; the caller holds only the start of each line (its key and header
// text) and the rest is copied through in blocks.

// Bytes of a line's start kept in hand.
constexpr int LineStartSize = 64;
// Block of the sink's buffered writes.
constexpr int LineBlockSize = 4096;

// A file read in place: the bytes waiting in the file's buffer, viewed
// (DesktopViewFile) and consumed when the next view is taken.
typedef struct LineSource {
  DesktopFile* file;
  const uint8_t* block;  // the current view (null before the first)
  uint32_t at;           // next byte of `block`
  uint32_t filled;       // bytes in `block`
  bool atEnd;            // the file has no more bytes
  bool failed;           // a read failed: what was read is not the whole file
} LineSource;

// The start of the line in hand.
typedef struct LineStart {
  uint8_t bytes[LineStartSize + 1];  // the line's first bytes, as in the file
  uint32_t length;
  bool whole;   // `bytes` hold the whole line, its line end included
  bool ended;   // the line has a line end (else the file ended after it)
  // The start as ReadLine would deliver it: up to the first CR or NUL,
  // characters below 32 other than TAB dropped; NUL-terminated.
  char text[LineStartSize + 1];
} LineStart;

// A file written in blocks; also sums up what was written.
typedef struct LineSink {
  DesktopFile* file;
  uint32_t filled;
  DesktopStatus status;  // the first failed write's status, or DesktopStatus::Ok
  uint64_t length;     // bytes put so far
  bool summing;        // keep `checksum`
  uint64_t checksum;   // ContentChecksum of the bytes put so far, when summing
  uint8_t block[LineBlockSize];
} LineSink;

// Starts reading `file` from its current position.
void BeginLineSource(LineSource* source, DesktopFile* file);
// Reads the start of the next line.  Returns 1 when a line begins, 0 at the
// end of the file or after a failed read (then source->failed is set).
int ReadLineStart(LineSource* source, LineStart* line);
// Passes the rest of the line whose start was read last, writing the whole
// line to `sink` (null: read past it).  A line without a line end gets CR LF
// in the sink.  Returns 0, or 1 when a read failed.
int PassLine(LineSource* source, LineStart* line, LineSink* sink);

// Starts writing to `file` (null: only sum up); with `sum`, sink->checksum
// follows every byte put (a byte costs several times more then).
void BeginLineSink(LineSink* sink, DesktopFile* file, bool sum);
// Puts `length` bytes; a failed write is remembered in sink->status.
void SinkPut(LineSink* sink, const void* data, uint32_t length);
// Writes what is held; returns sink->status.
DesktopStatus SinkDrain(LineSink* sink);

// The checksum of a byte sequence (64-bit FNV-1a), started from
// ContentChecksumStart and continued over further bytes.
constexpr uint64_t ContentChecksumStart = 0xcbf29ce484222325ull;
uint64_t ContentChecksum(uint64_t checksum, const void* data, uint32_t length);

// ReadLineBounded that tells a read error apart from the end of the file:
// returns 1 when a line ended, 0 at the end of the file, -1 when a read
// failed (what `line` then holds is not a line and must not be used).
int ReadLineChecked(DesktopFile* file, char* line, uint32_t capacity, uint32_t* length,
                    uint32_t* dropped);

// Appends CR LF to `line` in place (it needs room for two more characters)
// and writes the whole text with one write call.  Returns the write's
// DesktopStatus.
DesktopStatus WriteLine(DesktopFile* file, char* line);

// Writes `length` bytes of `text` with one write call; returns its status.
DesktopStatus WriteText(DesktopFile* file, const char* text, uint32_t length);

// Whether a line of `length` characters is taken as an entry line: more
// than 10 characters with "/" at positions 2 and 5.
bool IsEntryLine(const char* line, uint32_t length);

// Header recognition (exact, case-sensitive, at the start of the line).
bool IsSportsHeader(const char* line);    // "Sports List:"
bool IsRoutesHeader(const char* line);    // "Routes:"
bool IsKeywordsHeader(const char* line);  // "Keywords:"
bool IsPreferencesLine(const char* line); // "Preferences:"
// The count of a header line read with "<prefix> %d": white space, an
// optional sign and digits after the prefix; 0 when there is no number.
int32_t ScanHeaderCount(const char* line, const char* prefix);

// Header lines, each formatted with its CR LF into `out` (room `outSize`).
// Each returns the length written (0 and an empty `out` when it does not
// fit).  A sport letter below 32 (NUL, TAB, CR, LF, ...) would end or split
// the line when read back, so FormatSportLine writes a space for it.
uint32_t FormatSportsHeader(char* out, uint32_t outSize, int32_t count);
uint32_t FormatSportLine(char* out, uint32_t outSize, const uint8_t* block, int slot);
uint32_t FormatPreferencesLine(char* out, uint32_t outSize, uint8_t dayFirstDates);
uint32_t FormatRoutesHeader(char* out, uint32_t outSize, int32_t count);
uint32_t FormatKeywordsHeader(char* out, uint32_t outSize, int32_t count);
uint32_t FormatKeywordLine(char* out, uint32_t outSize, const uint8_t* block, int slot);

// Applying header lines to a block.  Nothing beyond the line or a slot is
// read or written; slots outside the table are ignored; texts are cut to
// their slots.  A sport line sets slot `slot` from its first field (name)
// and second field (letter, distance character, pace text); a keyword line
// sets keyword slot `slot` from its kind number minus 1 and its second and
// third fields.  Missing fields give empty texts and code 0; a keyword line
// without a leading number gives kind 1 (byte 0).
void ApplySportLine(uint8_t* block, int slot, const char* line);
uint8_t DayFirstFromPreferencesLine(const char* line);
void ApplyKeywordLine(uint8_t* block, int slot, const char* line);

// Whole sections from a block into a sink.  The writers put the sports
// section with its Preferences line, or the keywords section (slots 0-15):
// a header whose count is the number of used slots, then one line for each
// used slot in slot order, so count and lines agree even when the used
// slots have gaps.  As everything put into a sink, nothing more reaches the
// file after its first failed write; they return sink->status (the first
// failure's DesktopStatus, or DesktopStatus::Ok).  The lines may still wait in the sink:
// SinkDrain writes them out.
DesktopStatus WriteSportsSection(LineSink* sink, const uint8_t* block);
DesktopStatus WriteKeywordsSection(LineSink* sink, const uint8_t* block);

#endif
