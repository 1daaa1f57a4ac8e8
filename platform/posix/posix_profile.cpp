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
// Only a file that is not there counts as no file: one that is there but
// cannot be opened or read (or is not a regular file), or a Windows
// directory that cannot be listed, fails the call with its status and gives
// no value, so that the caller never takes an unreadable setting for an
// absent one.  The file is read through the backend's own files and the
// folder through its system-call table.
#include <errno.h>
#include <dirent.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "platform/line_reader.h"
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

// Reads one line into `line` (room `room`: cut to room - 1 characters, one
// CR before its LF dropped, NUL-terminated).  Returns Line, End, or Failed
// with the failed read's status in reader->failure.
static LineRead ReadProfileLine(LineReader* reader, char* line, uint32_t room, uint32_t* length) {
  LfLineEnd ending = LfLineEnd::FileEnd;
  LineRead read = ReadLfLine(reader, line, room - 1, false, length, &ending);
  if (read != LineRead::Line) return read;
  if (*length > 0 && line[*length - 1] == '\r') --*length;
  line[*length] = '\0';
  return read;
}

// Opens the INI file `fileName` into *file, from the Windows directory unless
// it holds a path: by its exact name, else by a name equal to it without
// regard to ASCII case.  Returns DesktopStatus::Ok, DesktopStatus::NotFound when there is no
// such file (or no Windows directory), or the status of what failed.
static DesktopStatus OpenProfile(const char* fileName, DesktopFile** file) {
  *file = nullptr;
  if (strchr(fileName, '/') != nullptr) return NativeOpenFile(fileName, OpenReadExisting, file);
  char home[DesktopMaxPath * 4];
  DesktopStatus status = PosixDesktopHome(home, sizeof home);
  if (status != DesktopStatus::Ok) return status;
  char folder[DesktopMaxPath * 4 + 16];
  snprintf(folder, sizeof folder, "%s/windows", home);
  char path[DesktopMaxPath * 8];
  if (snprintf(path, sizeof path, "%s/%s", folder, fileName) >= static_cast<int>(sizeof path)) return DesktopStatus::TooSmall;
  status = NativeOpenFile(path, OpenReadExisting, file);
  if (status != DesktopStatus::NotFound) return status;
  DIR* dir = PosixSys.osOpendir(folder);
  if (dir == nullptr) return PosixStatusFromErrno(errno);
  status = DesktopStatus::NotFound;
  for (;;) {
    errno = 0;
    struct dirent* entry = PosixSys.osReaddir(dir);
    if (entry == nullptr) {
      // A listing cut short is no proof that the file is absent.
      if (errno != 0) {
        status = PosixStatusFromErrno(errno);
        if (status == DesktopStatus::NotFound) status = DesktopStatus::IoError;
      }
      break;
    }
    if (strcasecmp(entry->d_name, fileName) != 0) continue;
    snprintf(path, sizeof path, "%s/%s", folder, entry->d_name);
    status = NativeOpenFile(path, OpenReadExisting, file);
    // Gone since it was listed: look on for another spelling.
    if (status != DesktopStatus::NotFound) break;
  }
  PosixSys.osClosedir(dir);
  return status;
}

// What looking for a key in the file gave.
enum class ProfileValue : uint8_t { Found, Absent, Unreadable };

// Finds section/key in the file; when found the value's text (trimmed, its
// quotes removed) is copied into `value` (room `room`, cut).  Unreadable
// leaves the failed read's status in *status.
static ProfileValue FindProfileValue(DesktopFile* file, const char* section, const char* key, char* value,
                                     uint32_t room, uint32_t* length, DesktopStatus* status) {
  char line[kProfileLineSize];  // per call: any thread may read a profile
  uint32_t lineLength = 0;
  bool inSection = false;
  bool first = true;
  LineReader reader;
  BeginLineReader(&reader, file, &BackendFileView);
  for (;;) {
    LineRead got = ReadProfileLine(&reader, line, sizeof line, &lineLength);
    if (got == LineRead::End) return ProfileValue::Absent;
    if (got == LineRead::Failed) {
      *status = reader.failure;
      return ProfileValue::Unreadable;
    }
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
    return ProfileValue::Found;
  }
}

DesktopStatus NativeReadProfileString(const char* section, const char* key, const char* defaultValue,
                           char* out, uint32_t outSize, const char* fileName, uint32_t* length) {
  if (length != nullptr) *length = 0;
  if (out == nullptr || outSize == 0) return DesktopStatus::TooSmall;
  out[0] = '\0';
  if (section == nullptr || key == nullptr || fileName == nullptr || length == nullptr) {
    return DesktopStatus::BadArgument;
  }
  DesktopFile* file = nullptr;
  DesktopStatus opened = OpenProfile(fileName, &file);
  if (opened != DesktopStatus::Ok && opened != DesktopStatus::NotFound) return opened;
  if (file != nullptr) {
    DesktopStatus status = DesktopStatus::Ok;
    ProfileValue found = FindProfileValue(file, section, key, out, outSize, length, &status);
    // Read only: closing it loses nothing.
    static_cast<void>(BufferedFileClose(file));
    if (found == ProfileValue::Found) return DesktopStatus::Ok;
    if (found == ProfileValue::Unreadable) {
      out[0] = '\0';
      *length = 0;
      return status;
    }
  }
  const char* text = defaultValue != nullptr ? defaultValue : "";
  uint32_t n = static_cast<uint32_t>(strlen(text));
  while (n > 0 && IsBlank(text[n - 1])) --n;
  if (n > outSize - 1) n = outSize - 1;
  memcpy(out, text, n);
  out[n] = '\0';
  *length = n;
  return DesktopStatus::Ok;
}
