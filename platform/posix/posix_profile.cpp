// Private-profile (INI) strings of the POSIX backend.
//
// The INI file is looked for in the Windows directory, <home>/windows (a
// name holding "/" is taken as a path), first by its exact name, then by
// the name without regard to ASCII case, as Windows file names are.  The
// rules are those of the Windows private-profile functions:
//   - "[Section]" lines open a section; "key=value" lines give a value;
//     lines starting with ";" and lines without "=" are passed over;
//   - section and key names are compared without regard to ASCII case and
//     without their surrounding blanks;
//   - a value loses its surrounding blanks, then one pair of matching quotes
//     (" or ') around it;
//   - the first matching key of the first section that has it counts;
//   - when there is no such key (or no file), the default is used, without
//     its trailing blanks;
//   - the result is cut to outSize - 1 characters and always NUL-terminated.
// A file that cannot be opened or read (or is not a regular file) counts as
// no file.  The file is read through the backend's own files and the folder
// through its system-call table.
#include <dirent.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "platform/posix/posix_backend.h"
#include "platform/posix/posix_syscalls.h"

// Longest INI line read; the rest of a longer line is passed over.
constexpr int kProfileLineSize = 4096;

static bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Trims blanks at both ends of [*start, *start + *length).
static void Trim(const char** start, uint32_t* length) {
  while (*length > 0 && IsBlank(**start)) {
    ++*start;
    --*length;
  }
  while (*length > 0 && IsBlank((*start)[*length - 1])) --*length;
}

static bool SameName(const char* text, uint32_t length, const char* name) {
  return strlen(name) == length && strncasecmp(text, name, length) == 0;
}

// The next byte of `file`, or -1 at its end or when it cannot be read.
static int NextByte(DesktopFile* file) {
  unsigned char c = 0;
  uint32_t got = 0;
  if (BufferedFileRead(file, &c, 1, &got) != DesktopOk || got == 0) return -1;
  return c;
}

// Reads one line into `line` (cut to its room); returns false at the end.
static bool ReadProfileLine(DesktopFile* file, char* line, uint32_t room, uint32_t* length) {
  *length = 0;
  int c = NextByte(file);
  if (c < 0) return false;
  for (; c >= 0 && c != '\n'; c = NextByte(file)) {
    if (*length + 1 < room) line[(*length)++] = static_cast<char>(c);
  }
  if (*length > 0 && line[*length - 1] == '\r') --*length;
  line[*length] = '\0';
  return true;
}

// Opens the INI file `fileName`, from the Windows directory unless it holds
// a path.  Returns null when there is none.
static DesktopFile* OpenFile(const char* path) {
  DesktopFile* file = nullptr;
  return PosixOpenFile(path, OpenReadExisting, &file) == DesktopOk ? file : nullptr;
}

static DesktopFile* OpenProfile(const char* fileName) {
  if (strchr(fileName, '/') != nullptr) return OpenFile(fileName);
  char home[DesktopMaxPath * 4];
  if (PosixDesktopHome(home, sizeof home) != DesktopOk) return nullptr;
  char folder[DesktopMaxPath * 4 + 16];
  snprintf(folder, sizeof folder, "%s/windows", home);
  char path[DesktopMaxPath * 8];
  if (snprintf(path, sizeof path, "%s/%s", folder, fileName) >= static_cast<int>(sizeof path)) return nullptr;
  DesktopFile* file = OpenFile(path);
  if (file != nullptr) return file;
  DIR* dir = PosixSys.osOpendir(folder);
  if (dir == nullptr) return nullptr;
  for (struct dirent* entry = PosixSys.osReaddir(dir); entry != nullptr; entry = PosixSys.osReaddir(dir)) {
    if (strcasecmp(entry->d_name, fileName) != 0) continue;
    snprintf(path, sizeof path, "%s/%s", folder, entry->d_name);
    file = OpenFile(path);
    if (file != nullptr) break;
  }
  PosixSys.osClosedir(dir);
  return file;
}

// Finds section/key in the file; on success the value's text (trimmed, its
// quotes removed) is copied into `value` (room `room`, cut).
static bool FindProfileValue(DesktopFile* file, const char* section, const char* key, char* value, uint32_t room,
                      uint32_t* length) {
  char line[kProfileLineSize];  // per call: any thread may read a profile
  uint32_t lineLength = 0;
  bool inSection = false;
  bool first = true;
  while (ReadProfileLine(file, line, sizeof line, &lineLength)) {
    const char* text = line;
    if (first && lineLength >= 3 && memcmp(text, "\xEF\xBB\xBF", 3) == 0) {
      text += 3;
      lineLength -= 3;
    }
    first = false;
    Trim(&text, &lineLength);
    if (lineLength == 0 || text[0] == ';') continue;
    if (text[0] == '[') {
      const char* close = static_cast<const char*>(memchr(text, ']', lineLength));
      const char* name = text + 1;
      uint32_t nameLength = close != nullptr ? static_cast<uint32_t>(close - name) : lineLength - 1;
      Trim(&name, &nameLength);
      inSection = SameName(name, nameLength, section);
      continue;
    }
    if (!inSection) continue;
    const char* equals = static_cast<const char*>(memchr(text, '=', lineLength));
    if (equals == nullptr) continue;
    const char* name = text;
    uint32_t nameLength = static_cast<uint32_t>(equals - text);
    Trim(&name, &nameLength);
    if (!SameName(name, nameLength, key)) continue;
    const char* found = equals + 1;
    uint32_t foundLength = lineLength - static_cast<uint32_t>(found - text);
    Trim(&found, &foundLength);
    if (foundLength >= 2 && (found[0] == '"' || found[0] == '\'') && found[foundLength - 1] == found[0]) {
      ++found;
      foundLength -= 2;
    }
    uint32_t n = foundLength < room - 1 ? foundLength : room - 1;
    memcpy(value, found, n);
    value[n] = '\0';
    *length = n;
    return true;
  }
  return false;
}

int PosixReadProfileString(const char* section, const char* key, const char* defaultValue,
                           char* out, uint32_t outSize, const char* fileName, uint32_t* length) {
  if (length != nullptr) *length = 0;
  if (out == nullptr || outSize == 0) return DesktopTooSmall;
  out[0] = '\0';
  if (section == nullptr || key == nullptr || fileName == nullptr || length == nullptr) {
    return DesktopBadArgument;
  }
  DesktopFile* file = OpenProfile(fileName);
  if (file != nullptr) {
    bool found = FindProfileValue(file, section, key, out, outSize, length);
    BufferedFileClose(file);
    if (found) return DesktopOk;
  }
  const char* text = defaultValue != nullptr ? defaultValue : "";
  uint32_t n = static_cast<uint32_t>(strlen(text));
  while (n > 0 && IsBlank(text[n - 1])) --n;
  if (n > outSize - 1) n = outSize - 1;
  memcpy(out, text, n);
  out[n] = '\0';
  *length = n;
  return DesktopOk;
}
