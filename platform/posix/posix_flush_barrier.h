// The flush barrier of the POSIX backend: what else must be on the disk
// before a step of the desktop's files can be.
//
// A session changes two stores: the desktop's files, through this backend,
// and the handheld.  When the handheld is the host's virtual one, its
// answered changes wait in its change log in the operating system's cache.
// A desktop step that records work done on the handheld (a new desktop log,
// "Download.dat" retired, "Download.pos" advanced, "MergeRecord.dat"
// removed) must not reach the disk before that work does, or a power cut
// in between leaves the desktop saying the handheld holds what it lost.
//
// So the host that runs the conduit registers a barrier at load time, and
// the backend runs it before each call that can make a step of its own
// durable: every fsync (of a file or of a folder), rename and unlink.  The
// barrier flushes whatever the host has answered and not yet flushed, and
// costs nothing when there is none, so a session pays one flush of the
// handheld's change log per desktop commit that follows handheld changes,
// never one per record.  Without a registered barrier (a real handheld
// keeps its own changes) nothing runs.
//
// The registration is exported from the conduit library on POSIX, so that
// a host that loads it at run time finds it by name.  A failing barrier
// fails the desktop call it guards (EIO), before that call is made.
#ifndef KRV_PLATFORM_POSIX_FLUSH_BARRIER_H
#define KRV_PLATFORM_POSIX_FLUSH_BARRIER_H

#include "platform/posix/posix_syscall_faults.h"

// Flushes what must be on the disk first; returns 0, or nonzero when it
// could not.  Must not throw.
typedef int (*PosixFlushBarrier)(void* context);

#ifdef __cplusplus
extern "C" {
#endif

// Registers the barrier (null: none).  Kept for the life of the process.
KRV_SYSCALL_FAULTS_API void PosixSetFlushBarrier(PosixFlushBarrier barrier, void* context);

#ifdef __cplusplus
}
#endif

// Runs the registered barrier.  Returns 0 (also when none is registered),
// or -1 with errno EIO when the barrier failed.
int PosixRunFlushBarrier(void);

#endif
