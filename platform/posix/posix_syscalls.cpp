// The real system calls of the POSIX backend's table.  The table in use,
// PosixSys, lives beside the fault plan that swaps it (posix_syscall_faults.cpp),
// so that the plan is linked wherever the backend is.
#include "platform/posix/posix_syscalls.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

// open and fcntl take variable arguments; the table's entries do not.
static int RealOpen(const char* path, int flags, mode_t mode) { return open(path, flags, mode); }
static int RealFcntl(int fd, int command, int argument) { return fcntl(fd, command, argument); }
static int RealStat(const char* path, struct stat* info) { return stat(path, info); }
static int RealLstat(const char* path, struct stat* info) { return lstat(path, info); }
static int RealFstat(int fd, struct stat* info) { return fstat(fd, info); }
static ssize_t RealCopyFileRange(int from, int to, size_t length) {
#if defined(__linux__)
  return copy_file_range(from, nullptr, to, nullptr, length, 0);
#else
  (void)from;
  (void)to;
  (void)length;
  errno = ENOSYS;
  return -1;
#endif
}

const PosixSyscalls PosixRealSyscalls = {
    RealOpen,  close,     read,   write,   lseek,   fsync,    ftruncate, RealFstat, RealStat,
    RealLstat, RealFcntl, flock,  rename,  unlink,  chmod,    opendir,   readdir,   closedir,
    RealCopyFileRange,
};
