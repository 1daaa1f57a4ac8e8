// The home's lock file on POSIX: flock on the home's lock file.
//
// flock belongs to the open file description, so the descriptor is opened
// close-on-exec: a child process the holder starts never keeps the lock
// alive after the holder.  The calls go through the backend's system-call
// table like every other file call of the backend.
#include "platform/home_lock_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include "platform/posix/posix_syscalls.h"

const uint32_t HomeLockPathSize = 4096;

namespace {

void CopyReason(int error, char* out, uint32_t outSize) {
  if (out == nullptr || outSize == 0) return;
  snprintf(out, outSize, "%s", strerror(error));
}

}  // namespace

intptr_t OpenHomeLockFile(const char* path, char* reason, uint32_t reasonSize) {
  int fd = PosixSys.osOpen(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0 && (errno == EROFS || errno == EACCES || errno == EPERM)) {
    // A home on a read-only disk, or one this user may only read, is still
    // locked through a descriptor that only reads (flock asks for no more),
    // so that commands that read it run; the holder's line is then not
    // written, and a command that writes meets the disk's refusal itself.
    fd = PosixSys.osOpen(path, O_RDONLY | O_CLOEXEC, 0);
  }
  if (fd < 0) {
    CopyReason(errno, reason, reasonSize);
    return -1;
  }
  return fd;
}

HomeLockTry TryLockHomeFile(intptr_t file, char* reason, uint32_t reasonSize) {
  if (PosixSys.osFlock(static_cast<int>(file), LOCK_EX | LOCK_NB) == 0) return HomeLockTry::Locked;
  int error = errno;
  if (error == EWOULDBLOCK || error == EINTR) return HomeLockTry::Busy;
  CopyReason(error, reason, reasonSize);
  return HomeLockTry::Failed;
}

void ReadHomeLockHolder(intptr_t file, char* out, uint32_t outSize) {
  if (out == nullptr || outSize == 0) return;
  out[0] = '\0';
  int fd = static_cast<int>(file);
  if (PosixSys.osLseek(fd, 0, SEEK_SET) < 0) return;
  ssize_t got = PosixSys.osRead(fd, out, outSize - 1);
  if (got <= 0) return;
  out[got] = '\0';
  char* end = strchr(out, '\n');
  if (end != nullptr) *end = '\0';
}

void WriteHomeLockHolder(intptr_t file, const char* command) {
  int fd = static_cast<int>(file);
  char line[256];
  int length = snprintf(line, sizeof line, "%ld %s\n", static_cast<long>(getpid()), command);
  if (length < 0 || length >= static_cast<int>(sizeof line)) length = static_cast<int>(sizeof line) - 1;
  if (PosixSys.osFtruncate(fd, 0) == 0 && PosixSys.osLseek(fd, 0, SEEK_SET) == 0) {
    (void)PosixSys.osWrite(fd, line, static_cast<size_t>(length));
  }
}

void CloseHomeLockFile(intptr_t file) { PosixSys.osClose(static_cast<int>(file)); }

void ReleaseHomeLockFile(intptr_t file) {
  int fd = static_cast<int>(file);
  (void)PosixSys.osFtruncate(fd, 0);
  PosixSys.osClose(fd);  // the lock goes with the last descriptor of its open file
}

uint32_t HomeLockClock() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000);
}

void HomeLockPause(uint32_t milliseconds) {
  struct timespec pause = {static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}
