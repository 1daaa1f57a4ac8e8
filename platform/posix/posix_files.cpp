// Files of the POSIX backend.
//
// Every system call goes through the table of posix_syscalls.h, so that
// tests can fail any of them or end the process there.
//
// Opening takes only regular files: the path is opened without blocking
// (O_NONBLOCK, O_NOCTTY), so that a FIFO or a device named as a file cannot
// hang the session, then refused with DesktopNotRegular unless fstat finds a
// regular file; a regular file then loses O_NONBLOCK.  Opening without
// sharing takes an exclusive, non-blocking flock, so a second opener fails
// as it would on Windows.  Each file object keeps one buffer:
//
// - A file opened for reading is read through it, so the one-character reads
//   of the line reader cost no system call each.  The logical position is
//   the buffer's: just past the last byte handed out, which is what
//   rewinding and closing act on.
// - A file opened for writing collects its writes in it and writes them out
//   when it is full and before any call that looks at or moves the file
//   (size, rewind, set end of file, flush, close), so the line writer's one
//   write per line costs no system call each.  A failure of the operating
//   system's write is reported by the call that wrote the buffer out: the
//   next write, size, rewind, set end of file, flush or close of that file.
// - Closing a file written since its last flush forces it to the disk
//   first (fsync), because a write the disk refuses later is reported by
//   nothing else; a failed write-out, fsync or close makes the close fail.
//
// Replacing, copying and moving end with one routine, CommitRename: rename
// in one step, then flush the folder, so that the new name is on the disk.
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

#include "platform/posix/posix_syscalls.h"

enum { FileBufferSize = 16384 };

struct DesktopFile {
  int fd;
  int writable;
  int unflushed;        // written (or cut) since the last fsync
  uint32_t bufferPos;   // reading: next unread byte of `buffer`
  uint32_t bufferLen;   // reading: bytes of `buffer` filled; writing: bytes waiting
  unsigned char buffer[FileBufferSize];
};

// Writes `length` bytes straight to the file, retrying after signals.
static int WriteAll(int fd, const unsigned char* data, uint32_t length) {
  uint32_t written = 0;
  while (written < length) {
    ssize_t put = PosixSys.osWrite(fd, data + written, length - written);
    if (put < 0) {
      if (errno == EINTR) continue;
      return PosixStatusFromErrno(errno);
    }
    if (put == 0) return DesktopIoError;  // no progress: never loop forever
    written += static_cast<uint32_t>(put);
  }
  return DesktopOk;
}

// Writes out the bytes waiting in a writable file's buffer and returns the
// write's status; the waiting bytes are dropped either way, as a failed
// write drops them.
static int WriteOut(DesktopFile* file) {
  if (!file->writable || file->bufferLen == 0) return DesktopOk;
  file->unflushed = 1;
  int status = WriteAll(file->fd, file->buffer, file->bufferLen);
  file->bufferLen = 0;
  return status;
}

// Closes a descriptor whose failure to close changes nothing for the caller
// (a file being given up on, a folder read only to flush it).
static void Release(int fd) { PosixSys.osClose(fd); }

int PosixOpenFile(const char* path, int mode, DesktopFile** file) {
  if (file == nullptr) return DesktopBadArgument;
  *file = nullptr;
  if (path == nullptr) return DesktopBadArgument;
  int flags;
  switch (mode) {
    case OpenReadExisting: flags = O_RDONLY; break;
    case OpenWriteExisting: flags = O_WRONLY; break;
    case OpenWriteAlways: flags = O_WRONLY | O_CREAT; break;
    case OpenWriteCreateAlways: flags = O_WRONLY | O_CREAT; break;
    default: return DesktopBadArgument;
  }
  int fd = PosixSys.osOpen(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
  if (fd < 0) {
    int error = errno;
    // A folder opened for writing, a FIFO without a reader, a socket.
    if (error == EISDIR || error == ENXIO || error == ENODEV) return DesktopNotRegular;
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
    return DesktopNotRegular;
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
    return error == EWOULDBLOCK ? DesktopSharing : PosixStatusFromErrno(error);
  }
  // Emptying waits until the lock is held, so a file open elsewhere is not
  // cut under its owner.
  if (mode == OpenWriteCreateAlways && PosixSys.osFtruncate(fd, 0) != 0) {
    int error = errno;
    Release(fd);
    return PosixStatusFromErrno(error);
  }
  DesktopFile* opened = static_cast<DesktopFile*>(malloc(sizeof(DesktopFile)));
  if (opened == nullptr) {
    Release(fd);
    return DesktopIoError;
  }
  opened->fd = fd;
  opened->writable = mode != OpenReadExisting;
  opened->unflushed = mode == OpenWriteCreateAlways;
  opened->bufferPos = 0;
  opened->bufferLen = 0;
  *file = opened;
  return DesktopOk;
}

int PosixReadFile(DesktopFile* file, void* buffer, uint32_t length, uint32_t* done) {
  if (done != nullptr) *done = 0;
  if (file == nullptr || done == nullptr || (buffer == nullptr && length > 0)) return DesktopBadArgument;
  if (file->writable) return DesktopBadArgument;
  unsigned char* out = static_cast<unsigned char*>(buffer);
  // The line reader's case: one byte, already in the buffer.
  if (length == 1 && file->bufferPos < file->bufferLen) {
    out[0] = file->buffer[file->bufferPos++];
    *done = 1;
    return DesktopOk;
  }
  uint32_t copied = 0;
  while (copied < length) {
    if (file->bufferPos == file->bufferLen) {
      ssize_t got;
      do {
        got = PosixSys.osRead(file->fd, file->buffer, sizeof file->buffer);
      } while (got < 0 && errno == EINTR);
      if (got < 0) {
        if (copied > 0) break;  // report what was read; the error comes next call
        return PosixStatusFromErrno(errno);
      }
      if (got == 0) break;
      file->bufferPos = 0;
      file->bufferLen = static_cast<uint32_t>(got);
    }
    uint32_t take = file->bufferLen - file->bufferPos;
    if (take > length - copied) take = length - copied;
    memcpy(out + copied, file->buffer + file->bufferPos, take);
    file->bufferPos += take;
    copied += take;
  }
  *done = copied;
  return DesktopOk;
}

int PosixWriteFile(DesktopFile* file, const void* data, uint32_t length, uint32_t* done) {
  if (done != nullptr) *done = 0;
  if (file == nullptr || done == nullptr || (data == nullptr && length > 0)) return DesktopBadArgument;
  if (!file->writable) return DesktopBadArgument;
  const unsigned char* in = static_cast<const unsigned char*>(data);
  if (length > FileBufferSize - file->bufferLen) {
    int status = WriteOut(file);
    if (status != DesktopOk) return status;
  }
  if (length >= FileBufferSize) {
    file->unflushed = 1;
    int status = WriteAll(file->fd, in, length);
    if (status != DesktopOk) return status;
  } else if (length > 0) {
    memcpy(file->buffer + file->bufferLen, in, length);
    file->bufferLen += length;
  }
  *done = length;
  return DesktopOk;
}

int PosixFileSize(DesktopFile* file, uint32_t* size) {
  if (size != nullptr) *size = 0;
  if (file == nullptr || size == nullptr) return DesktopBadArgument;
  int waiting = WriteOut(file);
  if (waiting != DesktopOk) return waiting;
  struct stat info;
  if (PosixSys.osFstat(file->fd, &info) != 0) return PosixStatusFromErrno(errno);
  *size = info.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(info.st_size);
  return DesktopOk;
}

int PosixRewindFile(DesktopFile* file) {
  if (file == nullptr) return DesktopBadArgument;
  int waiting = WriteOut(file);
  if (waiting != DesktopOk) return waiting;
  if (PosixSys.osLseek(file->fd, 0, SEEK_SET) < 0) return PosixStatusFromErrno(errno);
  file->bufferPos = 0;
  file->bufferLen = 0;
  return DesktopOk;
}

int PosixSetEndOfFile(DesktopFile* file) {
  if (file == nullptr || !file->writable) return DesktopBadArgument;
  int waiting = WriteOut(file);
  if (waiting != DesktopOk) return waiting;
  off_t at = PosixSys.osLseek(file->fd, 0, SEEK_CUR);
  if (at < 0) return PosixStatusFromErrno(errno);
  file->unflushed = 1;
  if (PosixSys.osFtruncate(file->fd, at) != 0) return PosixStatusFromErrno(errno);
  return DesktopOk;
}

int PosixFlushFile(DesktopFile* file) {
  if (file == nullptr) return DesktopBadArgument;
  int waiting = WriteOut(file);
  if (waiting != DesktopOk) return waiting;
  if (PosixSys.osFsync(file->fd) != 0) return PosixStatusFromErrno(errno);
  file->unflushed = 0;
  return DesktopOk;
}

int PosixCloseFile(DesktopFile* file) {
  if (file == nullptr) return DesktopBadArgument;
  int result = WriteOut(file);
  if (result == DesktopOk && file->unflushed && PosixSys.osFsync(file->fd) != 0) {
    result = PosixStatusFromErrno(errno);
  }
  if (PosixSys.osClose(file->fd) != 0 && result == DesktopOk) result = PosixStatusFromErrno(errno);
  free(file);
  return result;
}

// Flushes the folder that holds `path`, so that a rename inside it is on
// the disk.  A failure to close the folder, opened only for reading, is not
// one: the flush has been made.
static int FlushFolderOf(const char* path) {
  char folder[PATH_MAX];
  size_t length = strlen(path);
  if (length >= sizeof folder) return DesktopBadArgument;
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
  int fd = PosixSys.osOpen(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return PosixStatusFromErrno(errno);
  int status = PosixSys.osFsync(fd) == 0 ? DesktopOk : PosixStatusFromErrno(errno);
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
static int CommitRename(const char* from, const char* to) {
  struct stat source;
  if (PosixSys.osStat(from, &source) != 0) return PosixStatusFromErrno(errno);
  if (!S_ISREG(source.st_mode)) return DesktopNotRegular;
  struct stat target;
  if (PosixSys.osStat(to, &target) == 0) {
    if (!S_ISREG(target.st_mode)) return DesktopNotRegular;
    mode_t keep = target.st_mode & 07777;
    if ((source.st_mode & 07777) != keep && PosixSys.osChmod(from, keep) != 0) {
      return PosixStatusFromErrno(errno);
    }
  } else if (errno != ENOENT) {
    return PosixStatusFromErrno(errno);
  }
  if (PosixSys.osRename(from, to) != 0) return PosixStatusFromErrno(errno);
  return FlushFolderOf(to);
}

int PosixCopyFile(const char* from, const char* to) {
  if (from == nullptr || to == nullptr) return DesktopBadArgument;
  char temporary[PATH_MAX];
  size_t toLength = strlen(to);
  if (toLength + sizeof PosixCopySuffix > sizeof temporary) return DesktopBadArgument;
  memcpy(temporary, to, toLength);
  memcpy(temporary + toLength, PosixCopySuffix, sizeof PosixCopySuffix);

  DesktopFile* source = nullptr;
  int status = PosixOpenFile(from, OpenReadExisting, &source);
  if (status != DesktopOk) return status;
  // A target held open elsewhere (or not a regular file) is refused, as the
  // Windows copy refuses it.
  DesktopFile* existing = nullptr;
  status = PosixOpenFile(to, OpenWriteExisting, &existing);
  if (status == DesktopOk) {
    PosixCloseFile(existing);
  } else if (status != DesktopNotFound) {
    PosixCloseFile(source);
    return status;
  }
  // Emptying also clears what a copy killed half-way left in the temporary.
  DesktopFile* target = nullptr;
  status = PosixOpenFile(temporary, OpenWriteCreateAlways, &target);
  if (status != DesktopOk) {
    PosixCloseFile(source);
    // The open may have made the file before a later step of it failed.
    if (status != DesktopSharing && status != DesktopNotRegular) PosixSys.osUnlink(temporary);
    return status;
  }
  static unsigned char chunk[FileBufferSize];  // one copy at a time on the host's thread
  for (;;) {
    uint32_t got = 0;
    status = PosixReadFile(source, chunk, sizeof chunk, &got);
    if (status != DesktopOk || got == 0) break;
    uint32_t put = 0;
    status = PosixWriteFile(target, chunk, got, &put);
    if (status != DesktopOk) break;
  }
  PosixCloseFile(source);
  if (status == DesktopOk) status = PosixFlushFile(target);
  int closed = PosixCloseFile(target);
  if (status == DesktopOk) status = closed;
  if (status == DesktopOk) {
    status = CommitRename(temporary, to);
    if (status != DesktopOk) PosixSys.osUnlink(temporary);  // gone when the rename was made
    return status;
  }
  PosixSys.osUnlink(temporary);
  return status;
}

int PosixMoveFile(const char* from, const char* to) {
  if (from == nullptr || to == nullptr) return DesktopBadArgument;
  struct stat info;
  if (PosixSys.osLstat(to, &info) == 0) return DesktopIoError;  // the target exists
  if (errno != ENOENT) return PosixStatusFromErrno(errno);
  if (PosixSys.osStat(from, &info) != 0) return PosixStatusFromErrno(errno);
  if (!S_ISREG(info.st_mode)) return DesktopNotRegular;
  if (PosixSys.osRename(from, to) != 0) return PosixStatusFromErrno(errno);
  int status = FlushFolderOf(to);
  if (status == DesktopOk && !SameFolder(from, to)) status = FlushFolderOf(from);
  return status;
}

int PosixReplaceFile(const char* from, const char* to) {
  if (from == nullptr || to == nullptr) return DesktopBadArgument;
  return CommitRename(from, to);
}

int PosixDeleteFile(const char* path) {
  if (path == nullptr) return DesktopBadArgument;
  if (PosixSys.osUnlink(path) != 0) return PosixStatusFromErrno(errno);
  return DesktopOk;
}
