// A temporary file and its commit.
#include "platform/temporary_file.h"

const TemporaryFileSteps DesktopTemporarySteps = {DesktopOpenFile, DesktopFlushFile, DesktopCloseFile,
                                                  DesktopReplaceFile, DesktopDeleteFile};

DesktopStatus TemporaryFile::Create() {
  // A file still open from an earlier Create is closed first, so its handle is not lost when the
  // open below overwrites file_.
  if (file_ != nullptr) static_cast<void>(Close());
  finished_ = false;
  committed_ = false;
  DesktopStatus status = steps_->openFile(temporaryPath_, OpenWriteCreateAlways, &file_);
  // created_ stays false on failure, so the destructor then removes nothing.
  if (status == DesktopStatus::Ok) created_ = true;
  return status;
}

DesktopStatus TemporaryFile::Finish() {
  // With nothing open, a repeated Finish succeeds only if the earlier one did; before any Create
  // it gives BadArgument.
  if (file_ == nullptr) return finished_ ? DesktopStatus::Ok : DesktopStatus::BadArgument;
  DesktopStatus status = steps_->flushFile(file_);
  DesktopStatus closed = Close();
  // A failed flush outranks the close's status.
  if (status == DesktopStatus::Ok) status = closed;
  finished_ = status == DesktopStatus::Ok;
  return status;
}

DesktopStatus TemporaryFile::Close() {
  // file_ is cleared before the close, so a failing close never leaves a handle to close twice.
  DesktopFile* file = file_;
  file_ = nullptr;
  return file != nullptr ? steps_->closeFile(file) : DesktopStatus::Ok;
}

DesktopStatus TemporaryFile::Commit() {
  DesktopStatus status = finished_ ? DesktopStatus::Ok : Finish();
  if (status == DesktopStatus::Ok) status = steps_->replaceFile(temporaryPath_, targetPath_);
  if (status != DesktopStatus::Ok) {
    // Gone already when only the flush of the folder after the rename failed.
    static_cast<void>(steps_->deleteFile(temporaryPath_));
  }
  // These are set even when Commit fails, so a later Abandon or the destructor does nothing.
  created_ = false;
  finished_ = false;
  committed_ = true;
  return status;
}

void TemporaryFile::Abandon() {
  if (committed_) return;
  static_cast<void>(Close());
  static_cast<void>(steps_->deleteFile(temporaryPath_));
  created_ = false;
  finished_ = false;
}
