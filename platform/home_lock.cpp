// TakeHome and ReleaseHome over the backend's lock file calls
// (platform/home_lock_file.h).
#include "platform/home_lock.h"

#include <stdio.h>

#include "platform/desktop_services.h"
#include "platform/home_lock_file.h"

namespace {

// How long to pause between two tries of a busy lock.
constexpr uint32_t kRetryMilliseconds = 20;

// Copies text into out, cut to outSize - 1 characters and NUL-terminated; with no room at all it
// writes nothing.
void CopyText(const char* text, char* out, uint32_t outSize) {
  if (out == nullptr || outSize == 0) return;
  snprintf(out, outSize, "%s", text);
}

}  // namespace

HomeLockResult TakeHome(const char* home, const char* command, uint32_t waitMilliseconds, HomeLock* lock,
                        char* holder, uint32_t holderSize) {
  // Cleared first, so a Taken result leaves holder empty rather than holding earlier text.
  CopyText("", holder, holderSize);
  if (home == nullptr || command == nullptr || lock == nullptr) {
    CopyText("no home given", holder, holderSize);
    return HomeLockResult::Failed;
  }
  // From here on every return leaves a handle ReleaseHome can be given safely, doing nothing
  // unless Taken.
  lock->handle = -1;
  char path[4096];
  int length = snprintf(path, sizeof path, "%s%c%s", home, DesktopPathSeparator, HomeLockFileName);
  // A negative length means snprintf failed; the path must also fit the backend's
  // HomeLockPathSize.
  if (length < 0 || static_cast<uint32_t>(length) >= HomeLockPathSize || static_cast<size_t>(length) >= sizeof path) {
    CopyText("the home's path is too long", holder, holderSize);
    return HomeLockResult::Failed;
  }
  intptr_t file = OpenHomeLockFile(path, holder, holderSize);
  if (file == -1) return HomeLockResult::Failed;
  uint32_t start = HomeLockClock();
  for (;;) {
    HomeLockTry attempt = TryLockHomeFile(file, holder, holderSize);
    if (attempt == HomeLockTry::Locked) break;
    if (attempt == HomeLockTry::Failed) {
      CloseHomeLockFile(file);
      return HomeLockResult::Failed;
    }
    // Unsigned subtraction survives one wrap of the clock: start 4294967290, now 10 gives 16.
    uint32_t waited = HomeLockClock() - start;
    // With waitMilliseconds 0 the first Busy try ends the wait, so the lock is tried once.
    if (waited >= waitMilliseconds) {
      ReadHomeLockHolder(file, holder, holderSize);
      CloseHomeLockFile(file);
      return HomeLockResult::InUse;
    }
    uint32_t left = waitMilliseconds - waited;
    // The pause never passes the deadline: 7 ms left pauses 7, not 20.
    HomeLockPause(left < kRetryMilliseconds ? left : kRetryMilliseconds);
  }
  // Ours: the holder's line replaces whatever an earlier holder left.
  WriteHomeLockHolder(file, command);
  // The handle stays open, since closing it would drop the lock.
  lock->handle = file;
  return HomeLockResult::Taken;
}

void ReleaseHome(HomeLock* lock) {
  if (lock == nullptr || lock->handle == -1) return;
  ReleaseHomeLockFile(lock->handle);
  // Reset so a second ReleaseHome does nothing.
  lock->handle = -1;
}
