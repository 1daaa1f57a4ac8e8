// The registry file: reading, checking and rewriting the regedit text format.
//
//   Reader     one physical line at a time into a fixed buffer (line_reader.h)
//   ParseLine  classifies a line (header, blank, comment, key, value,
//              continuation) and checks its syntax
//   ScanFile   walks the whole file once, checking every line and noting
//              where the key and value sought stand
//   Query      decodes the value found into the caller's buffer
//   SetString  copies the file to a temporary one with the value replaced
//              or added, flushes it and puts it in the old file's place
//
// Every file is read and written through the backend's own files
// (posix_files.cpp), so every system call goes through its table.
#include "platform/posix/reg_file.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/desktop_services.h"
#include "platform/line_reader.h"
#include "platform/posix/posix_backend.h"

enum LineKind { LineBlank, LineComment, LineKey, LineDeletedKey, LineValue, LineContinuation };
enum DataKind { DataString, DataDword, DataHex, DataDelete };

struct Reader {
  LineReader lines;
  uint32_t number;              // of the line in `line`
  char line[RegMaxLineLength];  // its characters, without CR LF or LF
  uint32_t length;
  bool cr;                      // a CR stood before the LF (or the end)
  bool ended;                   // an LF ended the line
};

struct ParsedLine {
  int kind;
  const char* key;        // LineKey, LineDeletedKey: the path between the brackets
  uint32_t keyLength;
  bool defaultName;       // LineValue: "@"
  const char* name;       // LineValue: the quoted name's text, still escaped
  uint32_t nameLength;
  int dataKind;           // LineValue
  const char* data;       // LineValue: the data's text after "=" (LineContinuation: the line)
  bool continues;         // hex data goes on in the next line
};

static void SetProblem(RegFileProblem* problem, uint32_t line, const char* reason) {
  if (problem == nullptr) return;
  problem->line = line;
  snprintf(problem->reason, sizeof problem->reason, "%s", reason);
}

static char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

static bool IsBlank(char c) { return c == ' ' || c == '\t'; }

static int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Starts reading the lines of `file`.
static void BeginReader(Reader* reader, DesktopFile* file) {
  memset(reader, 0, sizeof *reader);
  BeginLineReader(&reader->lines, file, &BackendFileView);
}

// Reads the next physical line.  Returns 1 for a line, 0 at the end of the
// file, -1 for a line too long or holding a NUL, or a read error.
static int NextLine(Reader* reader, RegFileProblem* problem) {
  reader->cr = false;
  reader->ended = false;
  LfLineEnd ending = LfLineEnd::FileEnd;
  // Room for every character but the NUL stored after them.
  LineRead read = ReadLfLine(&reader->lines, reader->line, sizeof reader->line - 1, true, &reader->length, &ending);
  if (read == LineRead::Failed) {
    SetProblem(problem, reader->number + 1, "cannot be read");
    return -1;
  }
  if (read == LineRead::End) return 0;
  ++reader->number;
  if (ending == LfLineEnd::Nul) {
    SetProblem(problem, reader->number, "holds a NUL character");
    return -1;
  }
  if (ending == LfLineEnd::TooLong) {
    SetProblem(problem, reader->number, "is too long");
    return -1;
  }
  reader->ended = ending == LfLineEnd::Lf;
  if (reader->length > 0 && reader->line[reader->length - 1] == '\r') {
    reader->cr = true;
    --reader->length;
  }
  reader->line[reader->length] = '\0';
  return 1;
}

// Checks a quoted text starting at its opening quote; on success *end points
// just past the closing quote and the escaped text lies between.
static bool ScanQuoted(const char* text, const char** end) {
  if (*text != '"') return false;
  for (const char* p = text + 1; *p != '\0'; ++p) {
    if (*p == '"') {
      *end = p + 1;
      return true;
    }
    if (*p == '\\') {
      if (p[1] != '\\' && p[1] != '"') return false;
      ++p;
    }
  }
  return false;
}

static bool OnlyBlanks(const char* text) {
  while (IsBlank(*text)) ++text;
  return *text == '\0';
}

// Hex bytes "aa,bb,..", optionally ended by a backslash that continues the
// data in the next line.  `out` (may be null) receives up to `room` bytes;
// *count is increased by every byte.
static bool ScanHexBytes(const char* text, bool* continues, uint8_t* out, uint32_t room, uint32_t* count) {
  *continues = false;
  const char* p = text;
  while (IsBlank(*p)) ++p;
  while (*p != '\0') {
    if (*p == '\\') {
      if (!OnlyBlanks(p + 1)) return false;
      *continues = true;
      return true;
    }
    int high = HexDigit(p[0]);
    if (high < 0) return false;
    int value = high;
    ++p;
    int low = HexDigit(*p);
    if (low >= 0) {
      value = high * 16 + low;
      ++p;
    }
    if (count != nullptr) {
      if (out != nullptr && *count < room) out[*count] = static_cast<uint8_t>(value);
      ++*count;
    }
    while (IsBlank(*p)) ++p;
    if (*p == ',') {
      ++p;
      while (IsBlank(*p)) ++p;
    } else if (*p != '\0' && *p != '\\') {
      return false;
    }
  }
  return true;
}

static bool IsKnownRoot(const char* key, uint32_t length) {
  static const char* const kRoots[] = {"HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_CLASSES_ROOT",
                                       "HKEY_USERS", "HKEY_CURRENT_CONFIG"};
  uint32_t rootLength = 0;
  while (rootLength < length && key[rootLength] != '\\') ++rootLength;
  for (const char* root : kRoots) {
    if (strlen(root) != rootLength) continue;
    uint32_t i = 0;
    while (i < rootLength && LowerAscii(root[i]) == LowerAscii(key[i])) ++i;
    if (i == rootLength) return true;
  }
  return false;
}

// Classifies and checks one line.  `continuing`: the line before ended its
// hex data with a backslash.  Returns false with a reason for a bad line.
static bool ParseLine(char* line, bool continuing, ParsedLine* parsed, const char** reason) {
  memset(parsed, 0, sizeof *parsed);
  if (continuing) {
    parsed->kind = LineContinuation;
    parsed->data = line;
    if (!ScanHexBytes(line, &parsed->continues, nullptr, 0, nullptr)) {
      *reason = "has a bad continuation of hex data";
      return false;
    }
    return true;
  }
  const char* p = line;
  while (IsBlank(*p)) ++p;
  if (*p == '\0') {
    parsed->kind = LineBlank;
    return true;
  }
  if (*p == ';') {
    parsed->kind = LineComment;
    return true;
  }
  if (*p == '[') {
    ++p;
    parsed->kind = LineKey;
    if (*p == '-') {
      parsed->kind = LineDeletedKey;
      ++p;
    }
    const char* close = strrchr(p, ']');
    if (close == nullptr || !OnlyBlanks(close + 1)) {
      *reason = "is a key line without its closing bracket";
      return false;
    }
    parsed->key = p;
    parsed->keyLength = static_cast<uint32_t>(close - p);
    if (!IsKnownRoot(parsed->key, parsed->keyLength)) {
      *reason = "names a key outside the known roots (HKEY_CURRENT_USER, ...)";
      return false;
    }
    return true;
  }
  parsed->kind = LineValue;
  if (*p == '@') {
    parsed->defaultName = true;
    ++p;
  } else {
    const char* end = nullptr;
    if (!ScanQuoted(p, &end)) {
      *reason = "is neither a key, a value nor a comment (or its quoted name is bad)";
      return false;
    }
    parsed->name = p + 1;
    parsed->nameLength = static_cast<uint32_t>(end - p - 2);
    p = end;
  }
  while (IsBlank(*p)) ++p;
  if (*p != '=') {
    *reason = "is a value without \"=\"";
    return false;
  }
  ++p;
  while (IsBlank(*p)) ++p;
  parsed->data = p;
  if (*p == '"') {
    const char* end = nullptr;
    if (!ScanQuoted(p, &end) || !OnlyBlanks(end)) {
      *reason = "has a bad quoted string (only \\\\ and \\\" are escapes)";
      return false;
    }
    parsed->dataKind = DataString;
    return true;
  }
  if (*p == '-' && OnlyBlanks(p + 1)) {
    parsed->dataKind = DataDelete;
    return true;
  }
  if (strncmp(p, "dword:", 6) == 0) {
    const char* digits = p + 6;
    int n = 0;
    while (HexDigit(digits[n]) >= 0) ++n;
    if (n == 0 || n > 8 || !OnlyBlanks(digits + n)) {
      *reason = "has a bad dword (1 to 8 hex digits)";
      return false;
    }
    parsed->dataKind = DataDword;
    return true;
  }
  if (strncmp(p, "hex", 3) == 0) {
    const char* q = p + 3;
    if (*q == '(') {
      ++q;
      int n = 0;
      while (HexDigit(q[n]) >= 0) ++n;
      if (n == 0 || q[n] != ')') {
        *reason = "has a bad hex type";
        return false;
      }
      q += n + 1;
    }
    if (*q != ':' || !ScanHexBytes(q + 1, &parsed->continues, nullptr, 0, nullptr)) {
      *reason = "has bad hex data";
      return false;
    }
    parsed->dataKind = DataHex;
    return true;
  }
  *reason = "has a value of unknown form";
  return false;
}

// Compares an escaped quoted text with a plain one, without regard to ASCII
// case.
static bool EscapedEquals(const char* escaped, uint32_t escapedLength, const char* plain) {
  uint32_t i = 0;
  const char* q = plain;
  while (i < escapedLength) {
    char c = escaped[i];
    if (c == '\\') c = escaped[++i];
    if (*q == '\0' || LowerAscii(c) != LowerAscii(*q)) return false;
    ++i;
    ++q;
  }
  return *q == '\0';
}

// 0: different; 1: the same key; 2: `lineKey` is a subkey of `wanted`.
static int CompareKey(const char* lineKey, uint32_t lineLength, const char* wanted) {
  uint32_t wantedLength = static_cast<uint32_t>(strlen(wanted));
  if (lineLength < wantedLength) return 0;
  for (uint32_t i = 0; i < wantedLength; ++i) {
    if (LowerAscii(lineKey[i]) != LowerAscii(wanted[i])) return 0;
  }
  if (lineLength == wantedLength) return 1;
  return lineKey[wantedLength] == '\\' ? 2 : 0;
}

// Whether `lineKey` names `wanted` or one of its ancestors.
static bool IsSelfOrAncestor(const char* lineKey, uint32_t lineLength, const char* wanted) {
  uint32_t wantedLength = static_cast<uint32_t>(strlen(wanted));
  if (lineLength > wantedLength) return false;
  for (uint32_t i = 0; i < lineLength; ++i) {
    if (LowerAscii(lineKey[i]) != LowerAscii(wanted[i])) return false;
  }
  return lineLength == wantedLength || wanted[lineLength] == '\\';
}

static bool ValueNameMatches(const ParsedLine& parsed, const char* name) {
  bool wantDefault = name == nullptr || name[0] == '\0';
  if (parsed.defaultName) return wantDefault;
  return !wantDefault && EscapedEquals(parsed.name, parsed.nameLength, name);
}

struct Scan {
  // What is sought (either may be null).
  const char* keyPath;
  const char* name;
  // What was found.
  bool keyFound;            // a key line names the key or a subkey
  bool sectionFound;        // a key line names the key itself
  uint32_t sectionEndLine;  // the last key, value or continuation line of the key's last section
  bool valueFound;          // the value's last definition
  uint32_t valueLine;
  uint32_t valueSpan;       // its physical lines
  int valueKind;
  uint32_t lines;
  bool lastLineEnded;       // the file's last line has its line end
  bool lastLineCr;          // ... or at least the CR of one (a bare CR at the end)
  bool lastLineBlank;
  bool crlf;                // the header line ends with CR LF
};

// Walks the file, checking every line.  Returns DesktopStatus::Ok, DesktopStatus::NotFound
// (no file) or DesktopStatus::IoError (unreadable or malformed; `problem` filled).
static DesktopStatus ScanFile(const char* path, Scan* scan, RegFileProblem* problem) {
  if (path == nullptr) return DesktopStatus::BadArgument;
  DesktopFile* file = nullptr;
  DesktopStatus opened = NativeOpenFile(path, OpenReadExisting, &file);
  if (opened != DesktopStatus::Ok) {
    if (opened == DesktopStatus::NotFound) return DesktopStatus::NotFound;
    SetProblem(problem, 0, opened == DesktopStatus::NotRegular ? "is not a regular file" : "cannot be opened");
    return DesktopStatus::IoError;
  }
  Reader reader;  // per call (8 KB of stack): any thread may scan
  BeginReader(&reader, file);
  scan->lastLineEnded = true;
  scan->lastLineBlank = true;
  scan->crlf = true;
  bool inSection = false;       // in a section of the key sought
  bool inAnySection = false;    // values are allowed
  bool continuing = false;
  bool inValue = false;         // the lines of the definition being noted
  DesktopStatus status = DesktopStatus::Ok;
  for (;;) {
    int got = NextLine(&reader, problem);
    if (got < 0) {
      status = DesktopStatus::IoError;
      break;
    }
    if (got == 0) break;
    scan->lines = reader.number;
    scan->lastLineEnded = reader.ended;
    scan->lastLineCr = reader.cr;
    char* text = reader.line;
    if (reader.number == 1) {
      scan->crlf = reader.cr;
      if (strncmp(text, "\xEF\xBB\xBF", 3) == 0) text += 3;
      uint32_t length = static_cast<uint32_t>(strlen(text));
      while (length > 0 && IsBlank(text[length - 1])) --length;
      if (length != strlen(RegFileHeader) || strncmp(text, RegFileHeader, length) != 0) {
        char reason[sizeof RegFileHeader + 16];
        snprintf(reason, sizeof reason, "is not \"%s\"", RegFileHeader);
        SetProblem(problem, 1, reason);
        status = DesktopStatus::IoError;
        break;
      }
      scan->lastLineBlank = false;
      continue;
    }
    ParsedLine parsed;
    const char* reason = nullptr;
    if (!ParseLine(text, continuing, &parsed, &reason)) {
      SetProblem(problem, reader.number, reason);
      status = DesktopStatus::IoError;
      break;
    }
    scan->lastLineBlank = parsed.kind == LineBlank;
    if (parsed.kind == LineContinuation) {
      continuing = parsed.continues;
      if (inSection) scan->sectionEndLine = reader.number;
      if (inValue) ++scan->valueSpan;
      continue;
    }
    inValue = false;
    if (parsed.kind == LineKey || parsed.kind == LineDeletedKey) {
      int same = scan->keyPath != nullptr ? CompareKey(parsed.key, parsed.keyLength, scan->keyPath) : 0;
      if (parsed.kind == LineDeletedKey && scan->keyPath != nullptr &&
          IsSelfOrAncestor(parsed.key, parsed.keyLength, scan->keyPath)) {
        // The key is deleted with everything said of it so far.
        scan->keyFound = false;
        scan->sectionFound = false;
        scan->valueFound = false;
      }
      inAnySection = true;
      inSection = parsed.kind == LineKey && same == 1;
      if (parsed.kind == LineKey && same != 0) scan->keyFound = true;
      if (inSection) {
        scan->sectionFound = true;
        scan->sectionEndLine = reader.number;
      }
      continue;
    }
    if (parsed.kind != LineValue) continue;
    if (!inAnySection) {
      SetProblem(problem, reader.number, "is a value before any key line");
      status = DesktopStatus::IoError;
      break;
    }
    continuing = parsed.continues;
    if (!inSection) continue;
    scan->sectionEndLine = reader.number;
    if (scan->name != nullptr && ValueNameMatches(parsed, scan->name)) {
      scan->valueFound = true;
      scan->valueLine = reader.number;
      scan->valueSpan = 1;
      scan->valueKind = parsed.dataKind;
      inValue = true;
    }
  }
  if (status == DesktopStatus::Ok && continuing) {
    SetProblem(problem, reader.number, "continues hex data past the end of the file");
    status = DesktopStatus::IoError;
  }
  static_cast<void>(BufferedFileClose(file));
  return status;
}

// Decodes the definition found by `scan` from `path`: *length receives the
// data's length; the bytes go to `out` when it is not null (room `room`).
static DesktopStatus DecodeValue(const char* path, const Scan& scan, char* out, uint32_t room, uint32_t* length) {
  *length = 0;
  DesktopFile* file = nullptr;
  DesktopStatus status = NativeOpenFile(path, OpenReadExisting, &file);
  if (status != DesktopStatus::Ok) return status;
  Reader reader;
  BeginReader(&reader, file);
  while (reader.number < scan.valueLine) {
    if (NextLine(&reader, nullptr) != 1) {
      static_cast<void>(BufferedFileClose(file));
      return DesktopStatus::IoError;
    }
  }
  ParsedLine parsed;
  const char* reason = nullptr;
  if (!ParseLine(reader.line, false, &parsed, &reason) || parsed.kind != LineValue) {
    static_cast<void>(BufferedFileClose(file));
    return DesktopStatus::IoError;  // the file changed under us
  }
  uint32_t count = 0;
  uint8_t* bytes = reinterpret_cast<uint8_t*>(out);
  if (parsed.dataKind == DataString) {
    for (const char* p = parsed.data + 1; *p != '"'; ++p) {
      if (*p == '\\') ++p;
      if (out != nullptr && count < room) out[count] = *p;
      ++count;
    }
  } else if (parsed.dataKind == DataDword) {
    uint32_t value = 0;
    for (const char* p = parsed.data + 6; HexDigit(*p) >= 0; ++p) value = value * 16 + HexDigit(*p);
    for (int i = 0; i < 4; ++i) {
      if (out != nullptr && count < room) bytes[count] = static_cast<uint8_t>(value >> (8 * i));
      ++count;
    }
  } else if (parsed.dataKind == DataHex) {
    const char* colon = strchr(parsed.data, ':');
    bool continues = false;
    ScanHexBytes(colon + 1, &continues, out != nullptr ? bytes : nullptr, room, &count);
    while (continues) {
      if (NextLine(&reader, nullptr) != 1) {
        status = DesktopStatus::IoError;
        break;
      }
      ScanHexBytes(reader.line, &continues, out != nullptr ? bytes : nullptr, room, &count);
    }
  } else {
    status = DesktopStatus::NotFound;
  }
  static_cast<void>(BufferedFileClose(file));
  *length = count;
  return status;
}

// The temporary file a rewrite goes through, its first failure kept.
struct Writer {
  DesktopFile* file;
  DesktopStatus status;
};

static bool PutText(Writer* out, const char* text, uint32_t length) {
  if (out->status != DesktopStatus::Ok) return false;
  uint32_t done = 0;
  if (length > 0) out->status = BufferedFileWrite(out->file, text, length, &done);
  return out->status == DesktopStatus::Ok;
}

static bool PutLineEnd(Writer* out, bool crlf) { return PutText(out, crlf ? "\r\n" : "\n", crlf ? 2 : 1); }

// Ends a last line that the file left without its LF.  A line that kept its
// CR (a bare CR at the end of the file) only lacks the LF: another CR would
// stay in the line when it is read again and make it malformed.
static bool EndLastLine(Writer* out, bool hasCr, bool crlf) {
  return hasCr ? PutText(out, "\n", 1) : PutLineEnd(out, crlf);
}

static bool PutEscaped(Writer* out, const char* text, uint32_t length) {
  if (!PutText(out, "\"", 1)) return false;
  for (uint32_t i = 0; i < length; ++i) {
    if ((text[i] == '\\' || text[i] == '"') && !PutText(out, "\\", 1)) return false;
    if (!PutText(out, text + i, 1)) return false;
  }
  return PutText(out, "\"", 1);
}

static bool PutValueLine(Writer* out, const char* name, const char* data, uint32_t size, bool crlf) {
  bool ok = name == nullptr || name[0] == '\0' ? PutText(out, "@", 1)
                                               : PutEscaped(out, name, static_cast<uint32_t>(strlen(name)));
  return ok && PutText(out, "=", 1) && PutEscaped(out, data, size) && PutLineEnd(out, crlf);
}

DesktopStatus RegFileCheck(const char* path, RegFileProblem* problem) {
  if (problem != nullptr) SetProblem(problem, 0, "");
  Scan scan;
  memset(&scan, 0, sizeof scan);
  return ScanFile(path, &scan, problem);
}

DesktopStatus RegFileFindKey(const char* path, const char* keyPath) {
  if (keyPath == nullptr) return DesktopStatus::BadArgument;
  Scan scan;
  memset(&scan, 0, sizeof scan);
  scan.keyPath = keyPath;
  DesktopStatus status = ScanFile(path, &scan, nullptr);
  if (status != DesktopStatus::Ok) return status;
  return scan.keyFound ? DesktopStatus::Ok : DesktopStatus::NotFound;
}

DesktopStatus RegFileQueryValue(const char* path, const char* keyPath, const char* name, char* data,
                      uint32_t* size) {
  if (size == nullptr || keyPath == nullptr) return DesktopStatus::BadArgument;
  uint32_t room = *size;
  *size = 0;
  if (data == nullptr && room > 0) return DesktopStatus::BadArgument;
  Scan scan;
  memset(&scan, 0, sizeof scan);
  scan.keyPath = keyPath;
  scan.name = name != nullptr ? name : "";
  DesktopStatus status = ScanFile(path, &scan, nullptr);
  if (status != DesktopStatus::Ok) return status;
  if (!scan.keyFound || !scan.valueFound || scan.valueKind == DataDelete) return DesktopStatus::NotFound;
  uint32_t length = 0;
  status = DecodeValue(path, scan, nullptr, 0, &length);
  if (status != DesktopStatus::Ok) return status;
  *size = length;
  if (length > room) return DesktopStatus::TooSmall;
  status = DecodeValue(path, scan, data, room, &length);
  if (status != DesktopStatus::Ok) {
    *size = 0;
    return status;
  }
  if (scan.valueKind == DataString && length < room) data[length] = '\0';
  return DesktopStatus::Ok;
}

DesktopStatus RegFileSetString(const char* path, const char* keyPath, const char* name, const char* data,
                     uint32_t size) {
  if (path == nullptr || keyPath == nullptr || (data == nullptr && size > 0)) return DesktopStatus::BadArgument;
  while (size > 0 && data[size - 1] == '\0') --size;
  for (uint32_t i = 0; i < size; ++i) {
    if (data[i] == '\0' || data[i] == '\r' || data[i] == '\n') return DesktopStatus::BadArgument;
  }
  if (name != nullptr && (strchr(name, '\r') != nullptr || strchr(name, '\n') != nullptr)) {
    return DesktopStatus::BadArgument;
  }
  Scan scan;
  memset(&scan, 0, sizeof scan);
  scan.keyPath = keyPath;
  scan.name = name != nullptr ? name : "";
  DesktopStatus status = ScanFile(path, &scan, nullptr);
  bool fresh = status == DesktopStatus::NotFound;
  if (status != DesktopStatus::Ok && !fresh) return status;

  // A rewrite killed half-way leaves its temporary behind; the next one
  // empties and reuses it.
  char temporary[4096];
  if (snprintf(temporary, sizeof temporary, "%s%s", path, RegFileRewriteSuffix) >=
      static_cast<int>(sizeof temporary)) {
    return DesktopStatus::TooSmall;
  }
  Writer out = {nullptr, DesktopStatus::Ok};
  status = NativeOpenFile(temporary, OpenWriteCreateAlways, &out.file);
  if (status != DesktopStatus::Ok) {
    // The open may have made the file before a later step of it failed.
    if (status != DesktopStatus::Sharing && status != DesktopStatus::NotRegular) static_cast<void>(NativeDeleteFile(temporary));
    return status;
  }
  bool ok = true;
  bool crlf = scan.crlf;
  if (fresh || scan.lines == 0) {
    crlf = true;
    scan.lines = 0;
    ok = PutText(&out, RegFileHeader, static_cast<uint32_t>(strlen(RegFileHeader))) && PutLineEnd(&out, crlf);
    scan.lastLineEnded = true;
    scan.lastLineBlank = false;
  } else {
    DesktopFile* in = nullptr;
    DesktopStatus opened = NativeOpenFile(path, OpenReadExisting, &in);
    if (opened != DesktopStatus::Ok) {
      ok = false;
      out.status = opened;
    }
    Reader reader;
    BeginReader(&reader, in);
    uint32_t skip = 0;
    while (ok) {
      int got = NextLine(&reader, nullptr);
      if (got < 0) ok = false;
      if (got <= 0) break;
      if (skip > 0) {
        --skip;
        continue;
      }
      if (scan.valueFound && reader.number == scan.valueLine) {
        ok = PutValueLine(&out, name, data, size, crlf);
        skip = scan.valueSpan - 1;
        continue;
      }
      ok = PutText(&out, reader.line, reader.length) && (!reader.cr || PutText(&out, "\r", 1)) &&
           (!reader.ended || PutText(&out, "\n", 1));
      if (ok && !scan.valueFound && scan.sectionFound && reader.number == scan.sectionEndLine) {
        ok = (reader.ended || EndLastLine(&out, reader.cr, crlf)) && PutValueLine(&out, name, data, size, crlf);
      }
    }
    if (in != nullptr) static_cast<void>(BufferedFileClose(in));
    if (ok && reader.number != scan.lines) ok = false;  // the file changed under us
  }
  if (ok && !scan.sectionFound) {
    if (!scan.lastLineEnded) ok = EndLastLine(&out, scan.lastLineCr, crlf);
    if (ok && !scan.lastLineBlank) ok = PutLineEnd(&out, crlf);
    ok = ok && PutText(&out, "[", 1) && PutText(&out, keyPath, static_cast<uint32_t>(strlen(keyPath))) &&
         PutText(&out, "]", 1) && PutLineEnd(&out, crlf) && PutValueLine(&out, name, data, size, crlf);
  }
  status = ok ? DesktopStatus::Ok : out.status != DesktopStatus::Ok ? out.status : DesktopStatus::IoError;
  if (status == DesktopStatus::Ok) status = BufferedFileFlush(out.file);
  DesktopStatus closed = BufferedFileClose(out.file);
  if (status == DesktopStatus::Ok) status = closed;
  // Puts the new file in the old one's place, keeping its mode, and makes
  // the change durable.
  if (status == DesktopStatus::Ok) status = NativeReplaceFile(temporary, path);
  if (status != DesktopStatus::Ok) static_cast<void>(NativeDeleteFile(temporary));
  return status;
}
