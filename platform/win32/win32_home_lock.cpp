// The home's lock on Windows: LockFileEx on the home's lock file.
//
// The lock covers one byte far past the holder's line: Windows keeps other
// processes from reading a locked range, and the line must stay readable
// for the message of a command that finds the home in use.  The handle is
// not inheritable, so a child process never keeps the lock alive.
#include "platform/home_lock.h"

#include <stdio.h>
#include <string.h>

#include <windows.h>

namespace {

// The locked byte: far past any holder's line.
constexpr DWORD kLockedOffsetHigh = 1;

constexpr DWORD kRetryMilliseconds = 20;

void CopyText(const char* text, char* out, uint32_t outSize) {
  if (out == nullptr || outSize == 0) return;
  snprintf(out, outSize, "%s", text);
}

void CopyReason(DWORD error, char* out, uint32_t outSize) {
  char text[64];
  snprintf(text, sizeof text, "Windows error %lu", static_cast<unsigned long>(error));
  CopyText(text, out, outSize);
}

void ReadHolder(HANDLE file, char* out, uint32_t outSize) {
  if (out == nullptr || outSize == 0) return;
  out[0] = '\0';
  if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return;
  DWORD got = 0;
  if (!ReadFile(file, out, outSize - 1, &got, nullptr)) got = 0;
  out[got] = '\0';
  char* end = strpbrk(out, "\r\n");
  if (end != nullptr) *end = '\0';
}

bool LockByte(HANDLE file) {
  OVERLAPPED where;
  memset(&where, 0, sizeof where);
  where.OffsetHigh = kLockedOffsetHigh;
  return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where) != 0;
}

}  // namespace

HomeLockResult TakeHome(const char* home, const char* command, uint32_t waitMilliseconds, HomeLock* lock,
                        char* holder, uint32_t holderSize) {
  CopyText("", holder, holderSize);
  if (home == nullptr || command == nullptr || lock == nullptr) {
    CopyText("no home given", holder, holderSize);
    return HomeLockResult::Failed;
  }
  lock->handle = -1;
  char path[MAX_PATH + 32];
  if (snprintf(path, sizeof path, "%s\\%s", home, HomeLockFileName) >= static_cast<int>(sizeof path)) {
    CopyText("the home's path is too long", holder, holderSize);
    return HomeLockResult::Failed;
  }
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
    CopyReason(GetLastError(), holder, holderSize);
    return HomeLockResult::Failed;
  }
  DWORD start = GetTickCount();
  while (!LockByte(file)) {
    DWORD error = GetLastError();
    if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) {
      CopyReason(error, holder, holderSize);
      CloseHandle(file);
      return HomeLockResult::Failed;
    }
    DWORD waited = GetTickCount() - start;
    if (waited >= waitMilliseconds) {
      ReadHolder(file, holder, holderSize);
      CloseHandle(file);
      return HomeLockResult::InUse;
    }
    DWORD left = waitMilliseconds - waited;
    Sleep(left < kRetryMilliseconds ? left : kRetryMilliseconds);
  }
  char line[256];
  int length = snprintf(line, sizeof line, "%lu %s\r\n", static_cast<unsigned long>(GetCurrentProcessId()), command);
  if (length < 0 || length >= static_cast<int>(sizeof line)) length = static_cast<int>(sizeof line) - 1;
  DWORD written = 0;
  if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER && SetEndOfFile(file)) {
    // The line is information only: a failed write still leaves the lock held.
    (void)WriteFile(file, line, static_cast<DWORD>(length), &written, nullptr);
  }
  lock->handle = reinterpret_cast<intptr_t>(file);
  return HomeLockResult::Taken;
}

void ReleaseHome(HomeLock* lock) {
  if (lock == nullptr || lock->handle == -1) return;
  HANDLE file = reinterpret_cast<HANDLE>(lock->handle);
  if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER) SetEndOfFile(file);
  OVERLAPPED where;
  memset(&where, 0, sizeof where);
  where.OffsetHigh = kLockedOffsetHigh;
  UnlockFileEx(file, 0, 1, 0, &where);
  CloseHandle(file);
  lock->handle = -1;
}
