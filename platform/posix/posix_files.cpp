// Files of the POSIX backend.
//
// Every system call goes through the table of posix_syscalls.h, so that
// tests can fail any of them or end the process there.
//
// Opening takes only regular files: the path is opened without blocking
// (O_NONBLOCK, O_NOCTTY), so that a FIFO or a device named as a file cannot
// hang the session, then refused with DesktopStatus::NotRegular unless fstat finds a
// regular file; a regular file then loses O_NONBLOCK.  Opening without
// sharing takes an exclusive, non-blocking flock, so a second opener fails
// as it would on Windows.  The open descriptor becomes a DesktopFile of the
// one buffered layer (platform/buffered_file.h); the raw operations beneath
// it are defined here.
//
// Replacing, copying and moving end with one routine, CommitRename: rename
// in one step, then flush the folder, so that the new name is on the disk.
// A copy writes its temporary and puts it in place as every temporary file
// is (platform/temporary_file.h), through the backend's own functions.
// Every flush, rename and removal first runs the host's flush barrier
// (posix_flush_barrier.h), so that no step of the desktop's files reaches
// the disk before the handheld's answered changes do.
#include "platform/posix/posix_backend.h"

#include <errno.h>
#include <limits.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/buffered_file.h"
#include "platform/posix/posix_flush_barrier.h"
#include "platform/posix/posix_syscalls.h"
#include "platform/temporary_file.h"

static int Fd(intptr_t raw) { return static_cast<int>(raw); }

DesktopStatus RawFileRead(intptr_t raw, void* buffer, uint32_t length, uint32_t* got) {
  *got = 0;
  ssize_t read;
  do {
    read = PosixSys.osRead(Fd(raw), buffer, length);
  } while (read < 0 && errno == EINTR);
  if (read < 0) return PosixStatusFromErrno(errno);
  *got = static_cast<uint32_t>(read);
  return DesktopStatus::Ok;
}

DesktopStatus RawFileWrite(intptr_t raw, const void* data, uint32_t length) {
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  uint32_t written = 0;
  while (written < length) {
    ssize_t put = PosixSys.osWrite(Fd(raw), bytes + written, length - written);
    if (put < 0) {
      if (errno == EINTR) continue;
      return PosixStatusFromErrno(errno);
    }
    if (put == 0) return DesktopStatus::IoError;  // no progress: never loop forever
    written += static_cast<uint32_t>(put);
  }
  return DesktopStatus::Ok;
}

DesktopStatus RawFileSize(intptr_t raw, uint32_t* size) {
  *size = 0;
  struct stat info;
  if (PosixSys.osFstat(Fd(raw), &info) != 0) return PosixStatusFromErrno(errno);
  *size = info.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(info.st_size);
  return DesktopStatus::Ok;
}

DesktopStatus RawFileSeekStart(intptr_t raw) {
  if (PosixSys.osLseek(Fd(raw), 0, SEEK_SET) < 0) return PosixStatusFromErrno(errno);
  return DesktopStatus::Ok;
}

DesktopStatus RawFileCut(intptr_t raw) {
  off_t at = PosixSys.osLseek(Fd(raw), 0, SEEK_CUR);
  if (at < 0) return PosixStatusFromErrno(errno);
  if (PosixSys.osFtruncate(Fd(raw), at) != 0) return PosixStatusFromErrno(errno);
  return DesktopStatus::Ok;
}

DesktopStatus RawFileSync(intptr_t raw) {
  if (PosixRunFlushBarrier() != 0 || PosixSys.osFsync(Fd(raw)) != 0) return PosixStatusFromErrno(errno);
  return DesktopStatus::Ok;
}

DesktopStatus RawFileClose(intptr_t raw) {
  if (PosixSys.osClose(Fd(raw)) != 0) return PosixStatusFromErrno(errno);
  return DesktopStatus::Ok;
}

// Closes a descriptor whose failure to close changes nothing for the caller
// (a file being given up on, a folder read only to flush it).
static void Release(int fd) { PosixSys.osClose(fd); }

DesktopStatus NativeOpenFile(const char* path, DesktopOpenMode mode, DesktopFile** file) {
  if (file == nullptr) return DesktopStatus::BadArgument;
  *file = nullptr;
  if (path == nullptr) return DesktopStatus::BadArgument;
  int flags;
  switch (mode) {
    case OpenReadExisting: flags = O_RDONLY; break;
    case OpenWriteExisting: flags = O_WRONLY; break;
    case OpenWriteAlways: flags = O_WRONLY | O_CREAT; break;
    case OpenWriteCreateAlways: flags = O_WRONLY | O_CREAT; break;
    default: return DesktopStatus::BadArgument;
  }
  int fd = PosixSys.osOpen(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
  if (fd < 0) {
    int error = errno;
    // A folder opened for writing, a FIFO without a reader, a socket.
    if (error == EISDIR || error == ENXIO || error == ENODEV) return DesktopStatus::NotRegular;
    return PosixStatusFromErrno(error);
  }
  struct stat info;
  if (PosixSys.osFstat(fd, &info) != 0) {
    int error = errno;
    Release(fd);
    return PosixStatusFromErrno(error);
  }
  if (!S_ISREG(info.st_mode)) {
    Release(fd);
    return DesktopStatus::NotRegular;
  }
  // Reads and writes of a regular file block as usual from here on.
  if (PosixSys.osFcntl(fd, F_SETFL, 0) != 0) {
    int error = errno;
    Release(fd);
    return PosixStatusFromErrno(error);
  }
  if (PosixSys.osFlock(fd, LOCK_EX | LOCK_NB) != 0) {
    int error = errno;
    Release(fd);
    return error == EWOULDBLOCK ? DesktopStatus::Sharing : PosixStatusFromErrno(error);
  }
  // Emptying waits until the lock is held, so a file open elsewhere is not
  // cut under its owner.
  if (mode == OpenWriteCreateAlways && PosixSys.osFtruncate(fd, 0) != 0) {
    int error = errno;
    Release(fd);
    return PosixStatusFromErrno(error);
  }
  return BufferedFileAdopt(fd, mode != OpenReadExisting, mode == OpenWriteCreateAlways, file);
}

// Flushes the folder that holds `path`, so that a rename inside it is on
// the disk.  A failure to close the folder, opened only for reading, is not
// one: the flush has been made.
static DesktopStatus FlushFolderOf(const char* path) {
  char folder[PATH_MAX];
  size_t length = strlen(path);
  if (length >= sizeof folder) return DesktopStatus::BadArgument;
  memcpy(folder, path, length + 1);
  char* slash = strrchr(folder, '/');
  if (slash == nullptr) {
    folder[0] = '.';
    folder[1] = '\0';
  } else if (slash == folder) {
    slash[1] = '\0';
  } else {
    *slash = '\0';
  }
  if (PosixRunFlushBarrier() != 0) return PosixStatusFromErrno(errno);
  int fd = PosixSys.osOpen(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return PosixStatusFromErrno(errno);
  DesktopStatus status = PosixSys.osFsync(fd) == 0 ? DesktopStatus::Ok : PosixStatusFromErrno(errno);
  Release(fd);
  return status;
}

// Whether two paths name files in one folder (compared as written).
static bool SameFolder(const char* a, const char* b) {
  const char* slashA = strrchr(a, '/');
  const char* slashB = strrchr(b, '/');
  size_t lengthA = slashA != nullptr ? static_cast<size_t>(slashA - a) : 0;
  size_t lengthB = slashB != nullptr ? static_cast<size_t>(slashB - b) : 0;
  return lengthA == lengthB && memcmp(a, b, lengthA) == 0;
}

// The one atomic replace: gives `from` the mode of an existing `to` (as a
// replace on Windows keeps the target's attributes), renames it over `to`
// and flushes the folder.  Refuses a `from` or an existing `to` that is not
// a regular file.  Until the rename, a failure leaves both files as they
// were; a failure of the folder's flush after it leaves `to` holding the
// new content, not yet known to be on the disk, and is reported.
static DesktopStatus CommitRename(const char* from, const char* to) {
  struct stat source;
  if (PosixSys.osStat(from, &source) != 0) return PosixStatusFromErrno(errno);
  if (!S_ISREG(source.st_mode)) return DesktopStatus::NotRegular;
  struct stat target;
  if (PosixSys.osStat(to, &target) == 0) {
    if (!S_ISREG(target.st_mode)) return DesktopStatus::NotRegular;
    mode_t keep = target.st_mode & 07777;
    if ((source.st_mode & 07777) != keep && PosixSys.osChmod(from, keep) != 0) {
      return PosixStatusFromErrno(errno);
    }
  } else if (errno != ENOENT) {
    return PosixStatusFromErrno(errno);
  }
  if (PosixRunFlushBarrier() != 0 || PosixSys.osRename(from, to) != 0) return PosixStatusFromErrno(errno);
  return FlushFolderOf(to);
}

// Copies the whole of `source`, just opened, into `target`, just created,
// inside the system (copy_file_range), without bringing the bytes up into
// the process.  *copied says whether it did; when the system cannot copy
// between these files (an old kernel, other file systems, a file system
// without it) and nothing was copied yet, it returns DesktopStatus::Ok with *copied
// false and the caller copies through the buffers.  Returns a
// DesktopStatus.
static DesktopStatus CopyInTheSystem(DesktopFile* source, DesktopFile* target, bool* copied) {
  *copied = false;
  int from = Fd(BufferedFileRawHandle(source));
  int to = Fd(BufferedFileRawHandle(target));
  bool started = false;
  for (;;) {
    ssize_t moved = PosixSys.osCopyFileRange(from, to, 1u << 30);
    if (moved > 0) {
      started = true;
      continue;
    }
    if (moved == 0) break;
    if (errno == EINTR) continue;
    bool unsupported = errno == ENOSYS || errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP;
    if (!started && unsupported) return DesktopStatus::Ok;
    return PosixStatusFromErrno(errno);
  }
  *copied = true;
  return DesktopStatus::Ok;
}

// Removes a file without the flush barrier: only the copy's own temporary,
// which nothing else depends on.
static DesktopStatus Unlink(const char* path) {
  return PosixSys.osUnlink(path) == 0 ? DesktopStatus::Ok : PosixStatusFromErrno(errno);
}

// The copy's temporary goes straight to the backend's own steps: the copy
// is itself one operation of the table in use.
static const TemporaryFileSteps kCopySteps = {NativeOpenFile, BufferedFileFlush, BufferedFileClose, CommitRename,
                                              Unlink};

DesktopStatus NativeCopyFile(const char* from, const char* to) {
  if (from == nullptr || to == nullptr) return DesktopStatus::BadArgument;
  char temporary[PATH_MAX];
  size_t toLength = strlen(to);
  if (toLength + sizeof PosixCopySuffix > sizeof temporary) return DesktopStatus::BadArgument;
  memcpy(temporary, to, toLength);
  memcpy(temporary + toLength, PosixCopySuffix, sizeof PosixCopySuffix);

  DesktopFile* source = nullptr;
  DesktopStatus status = NativeOpenFile(from, OpenReadExisting, &source);
  if (status != DesktopStatus::Ok) return status;
  // A target held open elsewhere (or not a regular file) is refused, as the
  // Windows copy refuses it.
  DesktopFile* existing = nullptr;
  status = NativeOpenFile(to, OpenWriteExisting, &existing);
  if (status == DesktopStatus::Ok) {
    static_cast<void>(BufferedFileClose(existing));
  } else if (status != DesktopStatus::NotFound) {
    static_cast<void>(BufferedFileClose(source));
    return status;
  }
  // Emptying also clears what a copy killed half-way left in the temporary.
  TemporaryFile target(temporary, to, &kCopySteps);
  status = target.Create();
  if (status != DesktopStatus::Ok) {
    static_cast<void>(BufferedFileClose(source));
    // The open may have made the file before a later step of it failed.
    if (status != DesktopStatus::Sharing && status != DesktopStatus::NotRegular) static_cast<void>(Unlink(temporary));
    return status;
  }
  bool copied = false;
  status = CopyInTheSystem(source, target.file(), &copied);
  if (status == DesktopStatus::Ok && !copied) {
    unsigned char chunk[BufferedFileSize];  // per call: the copy may run on any thread
    for (;;) {
      uint32_t got = 0;
      status = BufferedFileRead(source, chunk, sizeof chunk, &got);
      if (status != DesktopStatus::Ok || got == 0) break;
      uint32_t put = 0;
      status = BufferedFileWrite(target.file(), chunk, got, &put);
      if (status != DesktopStatus::Ok) break;
    }
  }
  static_cast<void>(BufferedFileClose(source));
  if (status != DesktopStatus::Ok) {
    target.Abandon();
    return status;
  }
  return target.Commit();
}

DesktopStatus NativeMoveFile(const char* from, const char* to) {
  if (from == nullptr || to == nullptr) return DesktopStatus::BadArgument;
  struct stat info;
  if (PosixSys.osLstat(to, &info) == 0) return DesktopStatus::IoError;  // the target exists
  if (errno != ENOENT) return PosixStatusFromErrno(errno);
  if (PosixSys.osStat(from, &info) != 0) return PosixStatusFromErrno(errno);
  if (!S_ISREG(info.st_mode)) return DesktopStatus::NotRegular;
  if (PosixRunFlushBarrier() != 0 || PosixSys.osRename(from, to) != 0) return PosixStatusFromErrno(errno);
  DesktopStatus status = FlushFolderOf(to);
  if (status == DesktopStatus::Ok && !SameFolder(from, to)) status = FlushFolderOf(from);
  return status;
}

DesktopStatus NativeReplaceFile(const char* from, const char* to) {
  if (from == nullptr || to == nullptr) return DesktopStatus::BadArgument;
  return CommitRename(from, to);
}

DesktopStatus NativeDeleteFile(const char* path) {
  if (path == nullptr) return DesktopStatus::BadArgument;
  if (PosixRunFlushBarrier() != 0 || PosixSys.osUnlink(path) != 0) return PosixStatusFromErrno(errno);
  return DesktopStatus::Ok;
}
