// A desktop file that closes itself: the handle of one open file, closed by
// its owner's end when no one closed it before.
//
// For a file only read, or one given up on, the close's result changes
// nothing and the destructor drops it.  A file whose written content
// matters is closed with Close(), whose result says whether that content
// reached the disk (desktop_services.h, "When a write error surfaces");
// a file that replaces another is a TemporaryFile (temporary_file.h).
#ifndef KRV_PLATFORM_OWNED_FILE_H
#define KRV_PLATFORM_OWNED_FILE_H

#include "platform/desktop_services.h"

class OwnedFile {
 public:
  OwnedFile() = default;
  ~OwnedFile() { Drop(); }
  OwnedFile(const OwnedFile&) = delete;
  OwnedFile& operator=(const OwnedFile&) = delete;

  // Opens `path` through the desktop services, after dropping any file
  // held.  On failure nothing is held.
  DesktopStatus Open(const char* path, DesktopOpenMode mode) {
    Drop();
    return DesktopOpenFile(path, mode, &file_);
  }

  // The open file, or null.
  DesktopFile* get() const { return file_; }

  // Closes the file and returns the close's status (Ok when none is held);
  // the handle is gone either way.
  DesktopStatus Close() {
    DesktopFile* file = file_;
    file_ = nullptr;
    return file != nullptr ? DesktopCloseFile(file) : DesktopStatus::Ok;
  }

  // Closes the file, if one is held, ignoring the close's result.
  void Drop() { static_cast<void>(Close()); }

 private:
  DesktopFile* file_ = nullptr;
};

#endif
