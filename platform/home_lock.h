// The lock of a hotsync home: one command at a time reads or changes a home.
//
// The lock is the operating system's lock on the file "hotsync.lock" at the
// home's root (POSIX: flock on a descriptor of its own, opened close-on-exec
// so no child process inherits it; Windows: LockFileEx on one byte far past
// the file's text, so that the text stays readable).  It dies with the
// process that holds it, so a killed holder never keeps a home locked.  The
// file itself is never removed: while the lock is held it holds the
// holder's "PID COMMAND" line, for the message of a command that finds the
// home in use; a clean release empties it, so a command that only reads a
// home leaves its files as they were.  A line left by a killed holder is
// only information.  On a home that can only be read (a read-only disk, no
// write permission) the lock is taken through a read-only descriptor and no
// holder's line is written.
//
// The lock file is a file of its own that nothing else opens, so this lock
// never meets the locks the desktop services take on the files they open.
// The host takes it; the conduit never does.
#ifndef KRV_PLATFORM_HOME_LOCK_H
#define KRV_PLATFORM_HOME_LOCK_H

#include <stdint.h>

// The lock file's name, at the home's root.
constexpr char HomeLockFileName[] = "hotsync.lock";

enum class HomeLockResult {
  Taken = 0,   // the lock is this process's until ReleaseHome
  InUse = 1,   // another process held it for the whole wait
  Failed = 2,  // the lock file could not be opened or locked (no such folder, no permission)
};

// A held lock.  `handle` is the descriptor (POSIX) or HANDLE (Windows) of
// the lock file, -1 when none is held.
struct HomeLock {
  intptr_t handle = -1;
};

// Takes the lock of the home folder `home` for the command `command` (a
// short text, kept with this process's id in the lock file), trying again
// every few milliseconds until `waitMilliseconds` have passed (0: once).
// On Taken, *lock holds it.  On InUse, `holder` receives the holder's
// "PID COMMAND" line as the file holds it ("" when it holds none), cut to
// `holderSize` - 1 characters.  On Failed, `holder` receives the system's
// reason.  `holder` is NUL-terminated whenever holderSize > 0.
[[nodiscard]] HomeLockResult TakeHome(const char* home, const char* command, uint32_t waitMilliseconds,
                                      HomeLock* lock, char* holder, uint32_t holderSize);

// Empties the lock file and releases the lock (nothing when none is held).
void ReleaseHome(HomeLock* lock);

#endif
