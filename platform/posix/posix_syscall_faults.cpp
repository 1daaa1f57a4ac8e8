// The fault plan of the POSIX backend's system calls: counting entries that
// stand in the table while a plan is set.
//
// Each counting entry asks Strike whether its call goes ahead; Strike
// numbers the call, ends the process or reports the error the plan asks
// for, and the entry then calls the real call or fails with -1 (null) and
// errno.
#include "platform/posix/posix_syscall_faults.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

// Every backend call goes through this table. It holds the real calls until a plan swaps in the
// counting entries.
PosixSyscalls PosixSys = PosixRealSyscalls;

// State shared by Strike and the plan functions. Each new plan starts all counts and the fault
// total again from zero.
static PosixSyscallPlan plan;
static uint32_t callsOfKind[SyscallKindCount];
static uint32_t callsInAll;
static uint32_t faultsInjected;

// Numbers one call of `kind`; returns 0 when it is to be made, else the
// errno it fails with.  Ends the process when the plan says so.
static int Strike(int kind) {
  // The call is counted before any check, so count-only plans and plans with at 0 still record
  // each call.
  ++callsOfKind[kind];
  ++callsInAll;
  if (plan.action == SyscallCountOnly || plan.at == 0) return 0;
  // The number compared with at is the call's place among all calls for SyscallAnyKind, or among
  // calls of its own kind when the kinds match. Otherwise it is 0, so calls of other kinds pass.
  // For example, with kind SyscallWrite and at 3, the third write fails and reads go on.
  uint32_t number = plan.kind == SyscallAnyKind ? callsInAll
                    : plan.kind == kind        ? callsOfKind[kind]
                                               : 0;
  if (number == 0 || number < plan.at) return 0;
  // A kill plan ends the process at exactly the at-th call. It uses _exit, so no atexit handlers
  // run, and it falls back to SyscallKillExitStatus when the plan's status is 0.
  if (plan.action == SyscallKill) {
    if (number != plan.at) return 0;
    _exit(plan.exitStatus != 0 ? plan.exitStatus : SyscallKillExitStatus);
  }
  // Without fromThenOn only the at-th call fails; with it, every later call fails too. For
  // example, at 2 with fromThenOn fails calls 2, 3, 4 and on. An error of 0 becomes EIO.
  if (number != plan.at && !plan.fromThenOn) return 0;
  ++faultsInjected;
  return plan.error != 0 ? plan.error : EIO;
}

static int CountedOpen(const char* path, int flags, mode_t mode) {
  int error = Strike(SyscallOpen);
  // The comma expression sets errno and then yields -1; the real call is never made.
  if (error != 0) return errno = error, -1;
  return PosixRealSyscalls.osOpen(path, flags, mode);
}
// The real close runs before the fault is reported, so an injected failure still closes the
// descriptor. CountedClosedir does the same.
static int CountedClose(int fd) {
  int error = Strike(SyscallClose);
  int result = PosixRealSyscalls.osClose(fd);  // released even when it fails
  if (error != 0) return errno = error, -1;
  return result;
}
static ssize_t CountedRead(int fd, void* buffer, size_t length) {
  int error = Strike(SyscallRead);
  if (error != 0) return errno = error, -1;
  return PosixRealSyscalls.osRead(fd, buffer, length);
}
static ssize_t CountedWrite(int fd, const void* data, size_t length) {
  int error = Strike(SyscallWrite);
  if (error != 0) return errno = error, -1;
  return PosixRealSyscalls.osWrite(fd, data, length);
}
static off_t CountedLseek(int fd, off_t offset, int whence) {
  int error = Strike(SyscallLseek);
  if (error != 0) return errno = error, -1;
  return PosixRealSyscalls.osLseek(fd, offset, whence);
}
static int CountedFsync(int fd) {
  int error = Strike(SyscallFsync);
  if (error != 0) return errno = error, -1;
  return PosixRealSyscalls.osFsync(fd);
}
static int CountedFtruncate(int fd, off_t length) {
  int error = Strike(SyscallFtruncate);
  if (error != 0) return errno = error, -1;
  return PosixRealSyscalls.osFtruncate(fd, length);
}
static int CountedFstat(int fd, struct stat* info) {
  int error = Strike(SyscallFstat);
  if (error != 0) return errno = error, -1;
  return PosixRealSyscalls.osFstat(fd, info);
}
static int CountedStat(const char* path, struct stat* info) {
  int error = Strike(SyscallStat);
  if (error != 0) return errno = error, -1;
  return PosixRealSyscalls.osStat(path, info);
}
static int CountedLstat(const char* path, struct stat* info) {
  int error = Strike(SyscallLstat);
  if (error != 0) return errno = error, -1;
  return PosixRealSyscalls.osLstat(path, info);
}
static int CountedFcntl(int fd, int command, int argument) {
  int error = Strike(SyscallFcntl);
  if (error != 0) return errno = error, -1;
  return PosixRealSyscalls.osFcntl(fd, command, argument);
}
static int CountedFlock(int fd, int operation) {
  int error = Strike(SyscallFlock);
  if (error != 0) return errno = error, -1;
  return PosixRealSyscalls.osFlock(fd, operation);
}
static int CountedRename(const char* from, const char* to) {
  int error = Strike(SyscallRename);
  if (error != 0) return errno = error, -1;
  return PosixRealSyscalls.osRename(from, to);
}
static int CountedUnlink(const char* path) {
  int error = Strike(SyscallUnlink);
  if (error != 0) return errno = error, -1;
  return PosixRealSyscalls.osUnlink(path);
}
static int CountedChmod(const char* path, mode_t mode) {
  int error = Strike(SyscallChmod);
  if (error != 0) return errno = error, -1;
  return PosixRealSyscalls.osChmod(path, mode);
}
static DIR* CountedOpendir(const char* path) {
  int error = Strike(SyscallOpendir);
  if (error != 0) return errno = error, nullptr;
  return PosixRealSyscalls.osOpendir(path);
}
struct dirent* CountedReaddir(DIR* folder) {
  int error = Strike(SyscallReaddir);
  if (error != 0) return errno = error, nullptr;
  return PosixRealSyscalls.osReaddir(folder);
}
static int CountedClosedir(DIR* folder) {
  int error = Strike(SyscallClosedir);
  int result = PosixRealSyscalls.osClosedir(folder);
  if (error != 0) return errno = error, -1;
  return result;
}

static ssize_t CountedCopyFileRange(int from, int to, size_t length) {
  int error = Strike(SyscallCopyFileRange);
  if (error != 0) return errno = error, -1;
  return PosixRealSyscalls.osCopyFileRange(from, to, length);
}

// The initializer is positional, so its order must follow the fields of PosixSyscalls.
const PosixSyscalls kCountedSyscalls = {
    CountedOpen,  CountedClose, CountedRead,   CountedWrite,   CountedLseek,   CountedFsync,
    CountedFtruncate, CountedFstat, CountedStat, CountedLstat, CountedFcntl, CountedFlock,
    CountedRename, CountedUnlink, CountedChmod, CountedOpendir, CountedReaddir, CountedClosedir,
    CountedCopyFileRange,
};

// Indexed by kind, so the order must follow the kind values, with one name for each kind up to
// SyscallKindCount.
const char* const kKindNames[SyscallKindCount] = {
    "open",  "close", "read",  "write",  "lseek",  "fsync",   "ftruncate", "fstat",   "stat",
    "lstat", "fcntl", "flock", "rename", "unlink", "chmod", "opendir",   "readdir", "closedir",
    "copy_file_range",
};

extern "C" {

// Counts and the fault total restart from zero on every call. A null plan also clears the plan and
// puts the real calls back.
void PosixSetSyscallPlan(const PosixSyscallPlan* newPlan) {
  memset(callsOfKind, 0, sizeof callsOfKind);
  callsInAll = 0;
  faultsInjected = 0;
  if (newPlan == nullptr) {
    memset(&plan, 0, sizeof plan);
    PosixSys = PosixRealSyscalls;
    return;
  }
  // The plan is copied, so the caller's struct need not outlive the call.
  plan = *newPlan;
  PosixSys = kCountedSyscalls;
}

void PosixCountSyscalls(void) {
  // Counts every call and fails none.
  PosixSyscallPlan counting = {SyscallCountOnly, SyscallAnyKind, 0, 0, 0, 0};
  PosixSetSyscallPlan(&counting);
}

// For example, PosixFailSyscall(SyscallFsync, 1, ENOSPC, 0) fails the first fsync with ENOSPC and
// lets every other call through.
void PosixFailSyscall(int kind, uint32_t at, int error, int fromThenOn) {
  PosixSyscallPlan failing = {SyscallFail, kind, at, error, fromThenOn, 0};
  PosixSetSyscallPlan(&failing);
}

// Kills the process at the at-th call of any kind, with SyscallKillExitStatus as its exit status.
void PosixKillAtSyscall(uint32_t at) {
  PosixSyscallPlan killing = {SyscallKill, SyscallAnyKind, at, 0, 0, 0};
  PosixSetSyscallPlan(&killing);
}

// Unlike setting a null plan, this keeps the counts and the fault total, so they can still be read
// after the run.
void PosixResetSyscalls(void) {
  memset(&plan, 0, sizeof plan);
  PosixSys = PosixRealSyscalls;
}

// A kind out of range gives 0 instead of reading past the array.
uint32_t PosixSyscallCount(int kind) {
  if (kind == SyscallAnyKind) return callsInAll;
  if (kind < 0 || kind >= SyscallKindCount) return 0;
  return callsOfKind[kind];
}

uint32_t PosixSyscallFaultsInjected(void) { return faultsInjected; }

// Returns "any" for SyscallAnyKind and "?" for a kind out of range.
const char* PosixSyscallKindName(int kind) {
  if (kind == SyscallAnyKind) return "any";
  if (kind < 0 || kind >= SyscallKindCount) return "?";
  return kKindNames[kind];
}

}  // extern "C"
