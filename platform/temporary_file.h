// A temporary file: the one way a file is replaced.  The new content is
// written into a temporary beside the file it replaces, and only Commit puts
// it in that file's place, in this order:
//
//   write -> flush to the disk -> close -> replace in one durable step
//
// so that the replaced file holds, whatever fails and wherever the process
// stops, either its old content whole or the new content whole.  A
// temporary that is not committed is removed (Abandon, or the destructor
// when it was created), and a failed Commit removes it too.
//
// The steps go through a table: the desktop services in use for the
// conduit (DesktopTemporarySteps), the backend's own functions for a
// backend's copy (which must not pass through the table in use).
#ifndef KRV_PLATFORM_TEMPORARY_FILE_H
#define KRV_PLATFORM_TEMPORARY_FILE_H

#include "platform/desktop_services.h"

// The operations a temporary file takes, with the contracts of the
// desktop services' entries of the same names.
typedef struct TemporaryFileSteps {
  DesktopStatus (*openFile)(const char* path, DesktopOpenMode mode, DesktopFile** file);
  DesktopStatus (*flushFile)(DesktopFile* file);
  DesktopStatus (*closeFile)(DesktopFile* file);
  DesktopStatus (*replaceFile)(const char* from, const char* to);
  DesktopStatus (*deleteFile)(const char* path);
} TemporaryFileSteps;

// The steps through the desktop services in use (the Desktop* wrappers).
extern const TemporaryFileSteps DesktopTemporarySteps;

class TemporaryFile {
 public:
  // `temporaryPath` will take the place of `targetPath`; both stay the
  // caller's and must outlive the object.  Nothing is opened yet.
  TemporaryFile(const char* temporaryPath, const char* targetPath,
                const TemporaryFileSteps* steps = &DesktopTemporarySteps)
      : temporaryPath_(temporaryPath), targetPath_(targetPath), steps_(steps) {}
  // A temporary created and neither committed nor abandoned is abandoned.
  ~TemporaryFile() {
    if (created_) Abandon();
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // Creates the temporary, or empties one already there (a stopped
  // session's, or this object's own after Close), and opens it for
  // writing.  On failure nothing is open and nothing is removed.
  DesktopStatus Create();

  // The open temporary, or null.
  DesktopFile* file() const { return file_; }

  // Forces what was written onto the disk and closes the temporary, which
  // stays in place for Commit.  Returns the first failure of the two; the
  // file is closed either way.
  DesktopStatus Finish();

  // Closes the temporary without forcing it to the disk (its content is
  // given up on, or made again after Create); the file stays until Create,
  // Abandon or the destructor.  Returns the close's status.
  DesktopStatus Close();

  // Finishes the temporary unless Finish did, then puts it in the place of
  // the target in one durable step.  On failure the temporary is removed
  // and the target holds its old content (or, when only the final flush of
  // its folder failed, the new content); the failure is returned.
  DesktopStatus Commit();

  // Closes the temporary if open (the close's result does not matter) and
  // removes it, whether or not Create succeeded: a temporary that a failed
  // step may have left behind goes too.  Does nothing after a Commit, which
  // has put the temporary in place or removed it.
  void Abandon();

 private:
  const char* temporaryPath_;
  const char* targetPath_;
  const TemporaryFileSteps* steps_;
  DesktopFile* file_ = nullptr;
  bool created_ = false;   // opened once and not yet committed or abandoned
  bool finished_ = false;  // forced to the disk and closed since the last Create
  bool committed_ = false; // Commit ran since the last Create
};

#endif
