// The system calls of the POSIX backend, gathered in one table.
//
// Every file, folder and registry-file operation of the backend reaches the
// operating system through PosixSys, never by calling open, write, fsync ...
// directly.  The table holds the real calls; the fault plan
// (posix_syscall_faults.h) swaps in counting entries that can fail a chosen
// call or end the process there, and swaps the real ones back when the plan
// is cleared.  The production path costs one indirect call per system call.
//
// The entries take and return what the system calls do: -1 (or null) with
// errno set on failure.  osOpen always takes a mode (ignored without
// O_CREAT); osFcntl takes one int argument.
#ifndef KRV_PLATFORM_POSIX_SYSCALLS_H
#define KRV_PLATFORM_POSIX_SYSCALLS_H

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

// One kind per entry of the table, in the table's order.
enum PosixSyscallKind {
  SyscallOpen = 0,
  SyscallClose,
  SyscallRead,
  SyscallWrite,
  SyscallLseek,
  SyscallFsync,
  SyscallFtruncate,
  SyscallFstat,
  SyscallStat,
  SyscallLstat,
  SyscallFcntl,
  SyscallFlock,
  SyscallRename,
  SyscallUnlink,
  SyscallChmod,
  SyscallOpendir,
  SyscallReaddir,
  SyscallClosedir,
  SyscallCopyFileRange,
  SyscallKindCount
};

typedef struct PosixSyscalls {
  int (*osOpen)(const char* path, int flags, mode_t mode);
  int (*osClose)(int fd);
  ssize_t (*osRead)(int fd, void* buffer, size_t length);
  ssize_t (*osWrite)(int fd, const void* data, size_t length);
  off_t (*osLseek)(int fd, off_t offset, int whence);
  int (*osFsync)(int fd);
  int (*osFtruncate)(int fd, off_t length);
  int (*osFstat)(int fd, struct stat* info);
  int (*osStat)(const char* path, struct stat* info);
  int (*osLstat)(const char* path, struct stat* info);
  int (*osFcntl)(int fd, int command, int argument);
  int (*osFlock)(int fd, int operation);
  int (*osRename)(const char* from, const char* to);
  int (*osUnlink)(const char* path);
  int (*osChmod)(const char* path, mode_t mode);
  DIR* (*osOpendir)(const char* path);
  struct dirent* (*osReaddir)(DIR* folder);
  int (*osClosedir)(DIR* folder);
  // copy_file_range from `from` to `to` at their positions (Linux; elsewhere
  // it fails with ENOSYS).
  ssize_t (*osCopyFileRange)(int from, int to, size_t length);
} PosixSyscalls;

// The table in use: the real calls unless a fault plan is set.
extern PosixSyscalls PosixSys;

// The real calls.
extern const PosixSyscalls PosixRealSyscalls;

#endif
