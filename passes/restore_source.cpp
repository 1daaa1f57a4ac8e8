// The source file of an unfinished restore.
#include "passes/restore_source.h"

#include "passes/session.h"

RestoreSourceState FindRestoreSource(const char* userFolder) {
  char path[DesktopMaxPath];
  // A folder whose paths do not fit never held a "Restore.dat" of ours:
  // KeepUploadForRestore could not have named it either.
  if (UserFilePath(path, userFolder, RestoreSourceName) != 0) return RestoreSourceState::None;
  DesktopFile* file = nullptr;
  DesktopStatus status = DesktopOpenFile(path, OpenReadExisting, &file);
  if (status == DesktopStatus::Ok) static_cast<void>(DesktopCloseFile(file));
  if (status == DesktopStatus::NotFound) return RestoreSourceState::None;
  // A file that is there but cannot be opened is still a restore that
  // waits: the restore reports what keeps it from being read.
  return status == DesktopStatus::Ok || status == DesktopStatus::Sharing || status == DesktopStatus::NotRegular
             ? RestoreSourceState::Unfinished
             : RestoreSourceState::Unknown;
}

KeepForRestore KeepUploadForRestore(const char* userFolder) {
  char uploadPath[DesktopMaxPath];
  char sourcePath[DesktopMaxPath];
  if (UserFilePath(uploadPath, userFolder, UploadFileName) != 0 ||
      UserFilePath(sourcePath, userFolder, RestoreSourceName) != 0) {
    return KeepForRestore::Failed;
  }
  // The move is tried first: it never replaces a "Restore.dat" that is
  // there, and it needs no open file, so it is made even when files cannot
  // be opened.
  DesktopStatus moved = DesktopMoveFile(uploadPath, sourcePath);
  if (moved == DesktopStatus::Ok) return KeepForRestore::Kept;
  RestoreSourceState source = FindRestoreSource(userFolder);
  if (source == RestoreSourceState::Unfinished) return KeepForRestore::AlreadyKept;
  if (moved == DesktopStatus::NotFound && source == RestoreSourceState::None) return KeepForRestore::NothingToKeep;
  return KeepForRestore::Failed;
}

DesktopStatus RetireRestoreSource(const char* userFolder) {
  char uploadPath[DesktopMaxPath];
  char sourcePath[DesktopMaxPath];
  if (UserFilePath(uploadPath, userFolder, UploadFileName) != 0 ||
      UserFilePath(sourcePath, userFolder, RestoreSourceName) != 0) {
    return DesktopStatus::BadArgument;
  }
  return DesktopReplaceFile(sourcePath, uploadPath);
}
