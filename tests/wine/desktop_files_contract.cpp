// The Win32 backend's files under Wine: the contract of desktop_services.h
// that the POSIX backend's unit tests check, run against the real Windows
// calls.  Run in an empty scratch folder; prints one "ok:" or "FAIL:" line
// per check and exits nonzero when any failed.
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include <string>

#include "platform/desktop_services.h"

namespace {

int failures = 0;

void Check(bool good, const std::string& what) {
  printf("%s: %s\n", good ? "ok" : "FAIL", what.c_str());
  if (!good) ++failures;
}

void Put(const char* path, const std::string& text) {
  HANDLE handle = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD put = 0;
  WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &put, nullptr);
  CloseHandle(handle);
}

std::string Get(const char* path) {
  HANDLE handle = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return "<missing>";
  std::string text;
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(handle, chunk, sizeof chunk, &got, nullptr) && got > 0) text.append(chunk, got);
  CloseHandle(handle);
  return text;
}

bool Exists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

std::string Status(DesktopStatus status) { return " (status " + std::to_string(static_cast<int>(status)) + ")"; }

}  // namespace

int main() {
  // Replacing an existing target keeps its attributes.
  Put("log.dat", "old");
  SetFileAttributesA("log.dat", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
  Put("log.new", "new");
  DesktopStatus status = DesktopReplaceFile("log.new", "log.dat");
  Check(status == DesktopStatus::Ok, "replace onto an existing target" + Status(status));
  Check(Get("log.dat") == "new", "the target holds the new content");
  Check(!Exists("log.new"), "the replacement took the target's place");
  DWORD attributes = GetFileAttributesA("log.dat");
  Check(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN) != 0,
        "the target kept its hidden attribute");
  SetFileAttributesA("log.dat", FILE_ATTRIBUTE_NORMAL);

  // Replacing where there is no target moves the file there.
  Put("fresh.new", "fresh");
  status = DesktopReplaceFile("fresh.new", "fresh.dat");
  Check(status == DesktopStatus::Ok, "replace onto no target" + Status(status));
  Check(Get("fresh.dat") == "fresh" && !Exists("fresh.new"), "the file moved to the target's name");

  // A failed replace leaves both files.
  status = DesktopReplaceFile("none.new", "log.dat");
  Check(status == DesktopStatus::NotFound, "replace from a missing file" + Status(status));
  Check(Get("log.dat") == "new", "the target is untouched");

  // Copying replaces through a temporary and leaves none behind.
  Put("source.dat", "copied content");
  Put("backup.dat", "older backup");
  Put("backup.dat.copying", "a killed copy's half");
  status = DesktopCopyFile("source.dat", "backup.dat");
  Check(status == DesktopStatus::Ok, "copy over an existing target" + Status(status));
  Check(Get("backup.dat") == "copied content", "the target holds the copy");
  Check(!Exists("backup.dat.copying"), "no temporary is left");
  // A target held open without sharing is refused and kept whole.
  HANDLE held = CreateFileA("backup.dat", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  Put("source.dat", "newer content");
  status = DesktopCopyFile("source.dat", "backup.dat");
  CloseHandle(held);
  Check(status == DesktopStatus::Sharing, "copy onto a target held open" + Status(status));
  Check(Get("backup.dat") == "copied content", "the held target is whole");
  Check(!Exists("backup.dat.copying"), "no temporary is left after the refusal");

  // Anything but a disk file is refused.
  CreateDirectoryA("folder", nullptr);
  const char* notFiles[] = {"folder", "NUL", "\\\\.\\NUL", "\\\\.\\pipe\\krv-none"};
  const DesktopOpenMode modes[] = {OpenReadExisting, OpenWriteExisting, OpenWriteAlways, OpenWriteCreateAlways};
  for (const char* path : notFiles) {
    for (DesktopOpenMode mode : modes) {
      DesktopFile* file = reinterpret_cast<DesktopFile*>(1);
      status = DesktopOpenFile(path, mode, &file);
      Check(status == DesktopStatus::NotRegular && file == nullptr,
            std::string("open ") + path + " in mode " + std::to_string(mode) + Status(status));
    }
    status = DesktopCopyFile(path, "copy.dat");
    Check(status == DesktopStatus::NotRegular, std::string("copy from ") + path + Status(status));
  }
  Check(!Exists("copy.dat"), "no copy was made");

  // A file written and closed without a flush is whole on the disk.
  DesktopFile* file = nullptr;
  status = DesktopOpenFile("written.dat", OpenWriteCreateAlways, &file);
  uint32_t done = 0;
  if (status == DesktopStatus::Ok) status = DesktopWriteFile(file, "abc", 3, &done);
  DesktopStatus closed = file != nullptr ? DesktopCloseFile(file) : DesktopStatus::BadArgument;
  Check(status == DesktopStatus::Ok && closed == DesktopStatus::Ok && Get("written.dat") == "abc",
        "write, then close without a flush" + Status(closed));

  // The one buffered layer over the Win32 file: writes waiting in the
  // buffer are written out before the size is taken and before a cut, and
  // a file read in place (view, skip) and by copy keeps one position.
  file = nullptr;
  status = DesktopOpenFile("buffered.dat", OpenWriteCreateAlways, &file);
  uint32_t size = 0;
  if (status == DesktopStatus::Ok) status = DesktopWriteFile(file, "first\r\nsecond\r\n", 15, &done);
  if (status == DesktopStatus::Ok) status = DesktopFileSize(file, &size);
  Check(status == DesktopStatus::Ok && size == 15, "the size counts the waiting writes" + Status(status));
  if (status == DesktopStatus::Ok) status = DesktopRewindFile(file);
  if (status == DesktopStatus::Ok) status = DesktopWriteFile(file, "FIRST\r\n", 7, &done);
  if (status == DesktopStatus::Ok) status = DesktopSetEndOfFile(file);
  closed = file != nullptr ? DesktopCloseFile(file) : DesktopStatus::BadArgument;
  Check(status == DesktopStatus::Ok && closed == DesktopStatus::Ok && Get("buffered.dat") == "FIRST\r\n",
        "rewind, write and cut the file there" + Status(status));
  Put("lines.dat", "ab\r\ncd");
  file = nullptr;
  status = DesktopOpenFile("lines.dat", OpenReadExisting, &file);
  const uint8_t* bytes = nullptr;
  uint32_t available = 0;
  if (status == DesktopStatus::Ok) status = DesktopViewFile(file, &bytes, &available);
  Check(status == DesktopStatus::Ok && available == 6 && memcmp(bytes, "ab\r\ncd", 6) == 0,
        "a view shows the waiting bytes" + Status(status));
  char next[4] = {0, 0, 0, 0};
  if (status == DesktopStatus::Ok) status = DesktopSkipFile(file, 3);
  if (status == DesktopStatus::Ok) status = DesktopReadFile(file, next, 3, &done);
  Check(status == DesktopStatus::Ok && done == 3 && memcmp(next, "\ncd", 3) == 0,
        "a read goes on just past the skipped bytes" + Status(status));
  if (status == DesktopStatus::Ok) status = DesktopRewindFile(file);
  if (status == DesktopStatus::Ok) status = DesktopViewFile(file, &bytes, &available);
  Check(status == DesktopStatus::Ok && available == 6 && bytes[0] == 'a', "rewinding starts the view again" + Status(status));
  if (file != nullptr) static_cast<void>(DesktopCloseFile(file));

  // Moving refuses an existing target.
  Put("a.dat", "a");
  status = DesktopMoveFile("a.dat", "written.dat");
  Check(status != DesktopStatus::Ok && Get("a.dat") == "a" && Get("written.dat") == "abc",
        "move onto an existing file is refused" + Status(status));
  status = DesktopMoveFile("a.dat", "b.dat");
  Check(status == DesktopStatus::Ok && Get("b.dat") == "a" && !Exists("a.dat"), "move to a new name" + Status(status));

  printf("%d check(s) failed\n", failures);
  return failures == 0 ? 0 : 1;
}
