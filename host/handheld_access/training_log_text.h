// The training log as transfer-file text, seen from the handheld: a header
// (sports, date order, routes, keywords) made into the log's application
// info block and route records, and entry lines checked and made into entry
// records as the handheld application makes them.  Every conversion goes
// through the formats/ functions the conduit uses.
#ifndef KRV_HOST_HANDHELD_ACCESS_TRAINING_LOG_TEXT_H
#define KRV_HOST_HANDHELD_ACCESS_TRAINING_LOG_TEXT_H

#include <stdint.h>

#include <string>
#include <vector>

#include "formats/host_api.h"
#include "host/handheld_access/handheld_access.h"

// The lines of a transfer file: split at CR, LF dropped.
std::vector<std::string> TransferLines(const std::string& content);

// IsEntryLine of the transfer file for a line held in a string.
inline bool IsEntryLine(const std::string& line) {
  return IsEntryLine(line.c_str(), static_cast<uint32_t>(line.size()));
}

// A transfer file's header made into a log by the header reader the
// download uses (formats/transfer_header.h): `block` becomes a built
// application info block holding the sports section (with its Preferences
// line) and the keywords section; each route line becomes a route record in
// *routes.  The lines after the header are returned in *entries.  Returns
// "" when the header was read, else what keeps it from being used: the text
// has no sports section, or a section's count runs past its section.
std::string ReadLogHeader(const std::vector<std::string>& lines, std::string* block,
                          std::vector<HandheldRecordView>* routes, std::vector<std::string>* entries);

// What is wrong with `line` as an entry of the log whose application info
// block is `block`, as the handheld would refuse it: not an entry line, a
// date that names no day or cannot be packed (after 2031), a sport letter
// not in the sports list, a control character, a line too long for a
// record.  The line is the handheld's bytes (handheld_charset.h); what the
// reason quotes of it is shown as UTF-8 with controls escaped.  "" when the
// line is sound.
std::string EntryLineProblem(const uint8_t* block, const std::string& line);

// The transfer-file line a record holds (by LineFromRecordText): its text
// with the NUL separators made TABs; "" for a record under 3 bytes.
std::string LineOfRecord(const std::string& data);

// The record the handheld makes of a sound entry line: the packed date in
// the log's own date order, the line's text, the category of its sport
// (0 when its letter is in no sport slot), the given attributes.
HandheldRecordView EntryRecord(const uint8_t* block, const std::string& line, uint8_t attributes);

// The date a packed date word stands for, in the desktop's short-date
// order (0 month first "11/01/26", 1 day first, 2 year first), or "" for 0
// (a route's word) and the undated word 0xFFFF.
std::string DateTextOfWord(uint16_t word, int order);

#endif
