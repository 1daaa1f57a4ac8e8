// The source of a restore after a hard reset: "Restore.dat" in the user
// folder.  It is what makes a restore that a session could not finish (a
// failed write, a read error, a full disk, a killed process) finished by the
// next session, whatever its action, and what keeps the restore's source
// from being replaced by an upload meanwhile.
//
// Lifetime: at the start of a session after a hard reset, before the
// handheld is touched, "PalmLog.dat" is renamed "Restore.dat" in one durable
// step (a rename needs no room on the disk).  While "Restore.dat" exists the
// restore is unfinished: every session but a "do nothing" one restores from
// it first, leaving out what the handheld already holds, and uploads nothing
// (the handheld's changed entries stay marked), so that "PalmLog.dat" is
// never written while the restore needs its content.  Once every entry is
// on the handheld, "Restore.dat" takes the place of "PalmLog.dat" again.  A
// hard reset while a restore is unfinished goes on with the same
// "Restore.dat".
#ifndef KRV_PASSES_RESTORE_SOURCE_H
#define KRV_PASSES_RESTORE_SOURCE_H

#include "platform/desktop_services.h"

constexpr char RestoreSourceName[] = "Restore.dat";
constexpr char UploadFileName[] = "PalmLog.dat";

enum class RestoreSourceState {
  None,        // no restore waits
  Unfinished,  // "Restore.dat" is there: a restore waits to be finished
  Unknown      // whether it is there could not be told (a desktop failure)
};

// Whether a restore waits in the user folder `userFolder` (a field of
// UserFolderSize bytes, as the session record holds it).
[[nodiscard]] RestoreSourceState FindRestoreSource(const char* userFolder);

enum class KeepForRestore {
  Kept,          // "PalmLog.dat" is now "Restore.dat"
  AlreadyKept,   // "Restore.dat" was there already: an unfinished restore
  NothingToKeep, // no "PalmLog.dat": nothing to restore
  Failed         // the rename failed; "PalmLog.dat" is where it was
};

// After a hard reset: renames "PalmLog.dat" "Restore.dat", unless a
// "Restore.dat" is there already.
[[nodiscard]] KeepForRestore KeepUploadForRestore(const char* userFolder);

// Once the restore is whole: "Restore.dat" takes the place of "PalmLog.dat"
// in one durable step.  Returns the DesktopStatus of the replace.
DesktopStatus RetireRestoreSource(const char* userFolder);

#endif
