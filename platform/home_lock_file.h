// The lock file under TakeHome and ReleaseHome (platform/home_lock.h): the
// few calls on it that each backend makes on its own system.  The argument
// checks, the lock file's path, the waiting and the messages are written
// once, in platform/home_lock.cpp; only the backends implement this.
#ifndef KRV_PLATFORM_HOME_LOCK_FILE_H
#define KRV_PLATFORM_HOME_LOCK_FILE_H

#include <stdint.h>

// The room for a lock file's path, its NUL included.
extern const uint32_t HomeLockPathSize;

// Opens the lock file at `path`, created when missing, not inherited by
// child processes; read-only where the home can only be read.  Returns its
// handle, or -1 with the system's reason in `reason` (NUL-terminated when
// reasonSize > 0).
intptr_t OpenHomeLockFile(const char* path, char* reason, uint32_t reasonSize);

enum class HomeLockTry {
  Locked,  // the lock is this handle's
  Busy,    // another process holds it: try again later
  Failed,  // the system refused; the reason is in `reason`
};

// One try of the lock, without waiting.
[[nodiscard]] HomeLockTry TryLockHomeFile(intptr_t file, char* reason, uint32_t reasonSize);

// The file's first line (the holder's "PID COMMAND"), "" when it holds
// none, cut to outSize - 1 characters.
void ReadHomeLockHolder(intptr_t file, char* out, uint32_t outSize);

// Replaces the file's text with this process's "PID COMMAND" line.  The line
// is information only: a failed write leaves the lock held.
void WriteHomeLockHolder(intptr_t file, const char* command);

// Closes a handle whose lock was not taken.
void CloseHomeLockFile(intptr_t file);

// Empties the file, releases the lock and closes the handle.
void ReleaseHomeLockFile(intptr_t file);

// A clock that only goes forward, in milliseconds (it may wrap), and a pause.
uint32_t HomeLockClock();
void HomeLockPause(uint32_t milliseconds);

#endif
