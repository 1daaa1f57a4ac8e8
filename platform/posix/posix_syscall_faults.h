// The fault plan of the POSIX backend's system calls, for tests.
//
// A plan counts every call made through the system-call table
// (posix_syscalls.h) from the moment it is set, and at the chosen call
// either makes it fail with a chosen errno (without making it) or ends the
// process with _exit before making it, as a killed process would stop.
// A sweep first sets a counting plan and runs an operation to learn how many
// calls it makes, then runs it again with a fault at each index in turn
// (a kill in a forked child, whose files the parent then checks).
//
// Calls are numbered from 1 since the plan was set, over every kind or over
// one kind (`kind`).  A failing close still closes the descriptor (as Linux
// does when close reports EIO); a failing closedir still closes the folder;
// every other failing call does nothing.  The plan is global to the process
// (the backend is single-threaded) and is inherited by a forked child.
//
// These functions are exported from the conduit library, so that a test
// that loads it at run time can find them by name.
#ifndef KRV_PLATFORM_POSIX_SYSCALL_FAULTS_H
#define KRV_PLATFORM_POSIX_SYSCALL_FAULTS_H

#include <stdint.h>

#include "platform/posix/posix_syscalls.h"

#if defined(__GNUC__)
#define KRV_SYSCALL_FAULTS_API __attribute__((visibility("default")))
#else
#define KRV_SYSCALL_FAULTS_API
#endif

// Counts calls of every kind (PosixSyscallPlan::kind).
constexpr int SyscallAnyKind = -1;
// The status a plan's kill ends the process with, unless it names another.
constexpr int SyscallKillExitStatus = 77;

enum PosixSyscallAction {
  SyscallCountOnly = 0,  // make every call, only count them
  SyscallFail = 1,       // the `at`-th call fails with `error`
  SyscallKill = 2        // the process ends with _exit(exitStatus) before the `at`-th call
};

typedef struct PosixSyscallPlan {
  int action;         // a PosixSyscallAction
  int kind;           // SyscallAnyKind, or the PosixSyscallKind whose calls are numbered
  uint32_t at;        // 1-based number of the call the fault strikes (0: never)
  int error;          // SyscallFail: the errno of the failing call(s), e.g. ENOSPC, EIO
  int fromThenOn;     // SyscallFail: nonzero also fails every later numbered call
  int exitStatus;     // SyscallKill: the _exit status; 0 means SyscallKillExitStatus
} PosixSyscallPlan;

#ifdef __cplusplus
extern "C" {
#endif

// Sets a plan and zeroes the counters; null goes back to the real calls
// (the table then costs nothing more than its indirect call).
KRV_SYSCALL_FAULTS_API void PosixSetSyscallPlan(const PosixSyscallPlan* plan);

// Shorthands: count only; fail the n-th call of `kind` with `error`;
// end the process at the n-th call of any kind with SyscallKillExitStatus.
KRV_SYSCALL_FAULTS_API void PosixCountSyscalls(void);
KRV_SYSCALL_FAULTS_API void PosixFailSyscall(int kind, uint32_t at, int error, int fromThenOn);
KRV_SYSCALL_FAULTS_API void PosixKillAtSyscall(uint32_t at);
// Back to the real calls; the counters keep their values until the next plan.
KRV_SYSCALL_FAULTS_API void PosixResetSyscalls(void);

// Calls made since the plan was set: of `kind`, or of every kind for
// SyscallAnyKind.  Failed calls count; 0 when no plan was ever set.
KRV_SYSCALL_FAULTS_API uint32_t PosixSyscallCount(int kind);
// How many calls the plan has made fail so far (0 when the operation ended
// before the `at`-th call: a sweep has then walked past its last call).
KRV_SYSCALL_FAULTS_API uint32_t PosixSyscallFaultsInjected(void);
// The name of a kind ("open", "write" ...), "any" for SyscallAnyKind, "?"
// otherwise.
KRV_SYSCALL_FAULTS_API const char* PosixSyscallKindName(int kind);

#ifdef __cplusplus
}
#endif

#endif
