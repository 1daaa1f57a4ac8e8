// The home's lock on POSIX: flock on the home's lock file.
//
// flock belongs to the open file description, so the descriptor is opened
// close-on-exec: a child process the holder starts never keeps the lock
// alive after the holder.  The calls go through the backend's system-call
// table like every other file call of the backend.
#include "platform/home_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include "platform/posix/posix_syscalls.h"

namespace {

// How long to sleep between two tries of a busy lock.
constexpr long kRetryMilliseconds = 20;

void CopyText(const char* text, char* out, uint32_t outSize) {
  if (out == nullptr || outSize == 0) return;
  snprintf(out, outSize, "%s", text);
}

// The first line of the lock file (the holder's "PID COMMAND"), "" when
// it holds none.
void ReadHolder(int fd, char* out, uint32_t outSize) {
  if (out == nullptr || outSize == 0) return;
  out[0] = '\0';
  if (PosixSys.osLseek(fd, 0, SEEK_SET) < 0) return;
  ssize_t got = PosixSys.osRead(fd, out, outSize - 1);
  if (got <= 0) return;
  out[got] = '\0';
  char* end = strchr(out, '\n');
  if (end != nullptr) *end = '\0';
}

void Sleep(long milliseconds) {
  struct timespec pause = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

long long NowMilliseconds() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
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
  char path[4096];
  if (snprintf(path, sizeof path, "%s/%s", home, HomeLockFileName) >= static_cast<int>(sizeof path)) {
    CopyText("the home's path is too long", holder, holderSize);
    return HomeLockResult::Failed;
  }
  int fd = PosixSys.osOpen(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0 && (errno == EROFS || errno == EACCES || errno == EPERM)) {
    // A home on a read-only disk, or one this user may only read, is still
    // locked through a descriptor that only reads (flock asks for no more),
    // so that commands that read it run; the holder's line is then not
    // written, and a command that writes meets the disk's refusal itself.
    fd = PosixSys.osOpen(path, O_RDONLY | O_CLOEXEC, 0);
  }
  if (fd < 0) {
    CopyText(strerror(errno), holder, holderSize);
    return HomeLockResult::Failed;
  }
  long long deadline = NowMilliseconds() + waitMilliseconds;
  while (PosixSys.osFlock(fd, LOCK_EX | LOCK_NB) != 0) {
    int error = errno;
    if (error != EWOULDBLOCK && error != EINTR) {
      CopyText(strerror(error), holder, holderSize);
      PosixSys.osClose(fd);
      return HomeLockResult::Failed;
    }
    long long left = deadline - NowMilliseconds();
    if (left <= 0) {
      ReadHolder(fd, holder, holderSize);
      PosixSys.osClose(fd);
      return HomeLockResult::InUse;
    }
    Sleep(left < kRetryMilliseconds ? static_cast<long>(left) : kRetryMilliseconds);
  }
  // Ours: the holder's line replaces whatever an earlier holder left.
  char line[256];
  int length = snprintf(line, sizeof line, "%ld %s\n", static_cast<long>(getpid()), command);
  if (length < 0 || length >= static_cast<int>(sizeof line)) length = static_cast<int>(sizeof line) - 1;
  if (PosixSys.osFtruncate(fd, 0) == 0 && PosixSys.osLseek(fd, 0, SEEK_SET) == 0) {
    // The line is information only: a failed write still leaves the lock held.
    (void)PosixSys.osWrite(fd, line, static_cast<size_t>(length));
  }
  lock->handle = fd;
  return HomeLockResult::Taken;
}

void ReleaseHome(HomeLock* lock) {
  if (lock == nullptr || lock->handle < 0) return;
  int fd = static_cast<int>(lock->handle);
  (void)PosixSys.osFtruncate(fd, 0);
  PosixSys.osClose(fd);  // the lock goes with the last descriptor of its open file
  lock->handle = -1;
}
