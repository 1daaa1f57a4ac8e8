// The home's lock file on Windows: LockFileEx on the home's lock file.
//
// The lock covers one byte far past the holder's line: Windows keeps other
// processes from reading a locked range, and the line must stay readable
// for the message of a command that finds the home in use.  The handle is
// not inheritable, so a child process never keeps the lock alive.
#include "platform/home_lock_file.h"

#include <stdio.h>
#include <string.h>

#include <windows.h>

const uint32_t HomeLockPathSize = MAX_PATH + 32;

namespace {

// The locked byte: far past any holder's line.
constexpr DWORD kLockedOffsetHigh = 1;

void CopyReason(DWORD error, char* out, uint32_t outSize) {
  if (out == nullptr || outSize == 0) return;
  snprintf(out, outSize, "Windows error %lu", static_cast<unsigned long>(error));
}

OVERLAPPED LockedByte() {
  OVERLAPPED where;
  memset(&where, 0, sizeof where);
  where.OffsetHigh = kLockedOffsetHigh;
  return where;
}

}  // namespace

intptr_t OpenHomeLockFile(const char* path, char* reason, uint32_t reasonSize) {
  HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE &&
      (GetLastError() == ERROR_ACCESS_DENIED || GetLastError() == ERROR_WRITE_PROTECT)) {
    // A home that can only be read is locked through a handle that only
    // reads; the holder's line is then not written.
    file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (file == INVALID_HANDLE_VALUE) {
    CopyReason(GetLastError(), reason, reasonSize);
    return -1;
  }
  return reinterpret_cast<intptr_t>(file);
}

HomeLockTry TryLockHomeFile(intptr_t file, char* reason, uint32_t reasonSize) {
  OVERLAPPED where = LockedByte();
  if (LockFileEx(reinterpret_cast<HANDLE>(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                 &where)) {
    return HomeLockTry::Locked;
  }
  DWORD error = GetLastError();
  if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return HomeLockTry::Busy;
  CopyReason(error, reason, reasonSize);
  return HomeLockTry::Failed;
}

void ReadHomeLockHolder(intptr_t file, char* out, uint32_t outSize) {
  if (out == nullptr || outSize == 0) return;
  out[0] = '\0';
  HANDLE handle = reinterpret_cast<HANDLE>(file);
  if (SetFilePointer(handle, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return;
  DWORD got = 0;
  if (!ReadFile(handle, out, outSize - 1, &got, nullptr)) got = 0;
  out[got] = '\0';
  char* end = strpbrk(out, "\r\n");
  if (end != nullptr) *end = '\0';
}

void WriteHomeLockHolder(intptr_t file, const char* command) {
  HANDLE handle = reinterpret_cast<HANDLE>(file);
  char line[256];
  int length = snprintf(line, sizeof line, "%lu %s\r\n", static_cast<unsigned long>(GetCurrentProcessId()), command);
  if (length < 0 || length >= static_cast<int>(sizeof line)) length = static_cast<int>(sizeof line) - 1;
  DWORD written = 0;
  if (SetFilePointer(handle, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER && SetEndOfFile(handle)) {
    (void)WriteFile(handle, line, static_cast<DWORD>(length), &written, nullptr);
  }
}

void CloseHomeLockFile(intptr_t file) { CloseHandle(reinterpret_cast<HANDLE>(file)); }

void ReleaseHomeLockFile(intptr_t file) {
  HANDLE handle = reinterpret_cast<HANDLE>(file);
  if (SetFilePointer(handle, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER) SetEndOfFile(handle);
  OVERLAPPED where = LockedByte();
  UnlockFileEx(handle, 0, 1, 0, &where);
  CloseHandle(handle);
}

uint32_t HomeLockClock() { return GetTickCount(); }

void HomeLockPause(uint32_t milliseconds) { Sleep(milliseconds); }
