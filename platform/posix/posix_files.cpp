// Files of the POSIX backend.
//
// Opening without sharing takes an exclusive, non-blocking flock, so a second
// opener fails as it would on Windows.  Each file object keeps one buffer:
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

enum { FileBufferSize = 16384 };

struct DesktopFile {
  int fd;
  int writable;
  uint32_t bufferPos;   // reading: next unread byte of `buffer`
  uint32_t bufferLen;   // reading: bytes of `buffer` filled; writing: bytes waiting
  unsigned char buffer[FileBufferSize];
};

// Writes `length` bytes straight to the file, retrying after signals.
static int WriteAll(int fd, const unsigned char* data, uint32_t length) {
  uint32_t written = 0;
  while (written < length) {
    ssize_t put = write(fd, data + written, length - written);
    if (put < 0) {
      if (errno == EINTR) continue;
      return PosixStatusFromErrno(errno);
    }
    written += static_cast<uint32_t>(put);
  }
  return DesktopOk;
}

// Writes out the bytes waiting in a writable file's buffer and returns the
// write's status; the waiting bytes are dropped either way, as a failed
// write drops them.
static int WriteOut(DesktopFile* file) {
  if (!file->writable || file->bufferLen == 0) return DesktopOk;
  int status = WriteAll(file->fd, file->buffer, file->bufferLen);
  file->bufferLen = 0;
  return status;
}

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
  int fd = open(path, flags | O_CLOEXEC, 0644);
  if (fd < 0) return PosixStatusFromErrno(errno);
  struct stat info;
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    close(fd);
    return DesktopNotFound;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int error = errno;
    close(fd);
    return error == EWOULDBLOCK ? DesktopSharing : PosixStatusFromErrno(error);
  }
  // Emptying waits until the lock is held, so a file open elsewhere is not
  // cut under its owner.
  if (mode == OpenWriteCreateAlways && ftruncate(fd, 0) != 0) {
    int error = errno;
    close(fd);
    return PosixStatusFromErrno(error);
  }
  DesktopFile* opened = static_cast<DesktopFile*>(malloc(sizeof(DesktopFile)));
  if (opened == nullptr) {
    close(fd);
    return DesktopIoError;
  }
  opened->fd = fd;
  opened->writable = mode != OpenReadExisting;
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
        got = read(file->fd, file->buffer, sizeof file->buffer);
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
  if (fstat(file->fd, &info) != 0) return PosixStatusFromErrno(errno);
  *size = info.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(info.st_size);
  return DesktopOk;
}

int PosixRewindFile(DesktopFile* file) {
  if (file == nullptr) return DesktopBadArgument;
  int waiting = WriteOut(file);
  if (waiting != DesktopOk) return waiting;
  if (lseek(file->fd, 0, SEEK_SET) < 0) return PosixStatusFromErrno(errno);
  file->bufferPos = 0;
  file->bufferLen = 0;
  return DesktopOk;
}

int PosixSetEndOfFile(DesktopFile* file) {
  if (file == nullptr || !file->writable) return DesktopBadArgument;
  int waiting = WriteOut(file);
  if (waiting != DesktopOk) return waiting;
  off_t at = lseek(file->fd, 0, SEEK_CUR);
  if (at < 0) return PosixStatusFromErrno(errno);
  if (ftruncate(file->fd, at) != 0) return PosixStatusFromErrno(errno);
  return DesktopOk;
}

int PosixFlushFile(DesktopFile* file) {
  if (file == nullptr) return DesktopBadArgument;
  int waiting = WriteOut(file);
  if (waiting != DesktopOk) return waiting;
  if (fsync(file->fd) != 0) return PosixStatusFromErrno(errno);
  return DesktopOk;
}

int PosixCloseFile(DesktopFile* file) {
  if (file == nullptr) return DesktopBadArgument;
  int waiting = WriteOut(file);
  int result = close(file->fd) == 0 ? DesktopOk : PosixStatusFromErrno(errno);
  if (waiting != DesktopOk) result = waiting;
  free(file);
  return result;
}

// Copies into a temporary file beside the target, forces it to the disk and
// renames it over the target, so a copy that fails half-way (a full disk)
// leaves the previous target whole instead of an empty or torn one.  A
// target held open elsewhere is refused, as the Windows copy refuses it.
int PosixCopyFile(const char* from, const char* to) {
  if (from == nullptr || to == nullptr) return DesktopBadArgument;
  static const char kSuffix[] = ".copying";
  char temporary[PATH_MAX];
  size_t toLength = strlen(to);
  if (toLength + sizeof kSuffix > sizeof temporary) return DesktopBadArgument;
  memcpy(temporary, to, toLength);
  memcpy(temporary + toLength, kSuffix, sizeof kSuffix);

  DesktopFile* source = nullptr;
  int status = PosixOpenFile(from, OpenReadExisting, &source);
  if (status != DesktopOk) return status;
  DesktopFile* existing = nullptr;
  status = PosixOpenFile(to, OpenWriteExisting, &existing);
  if (status == DesktopOk) {
    PosixCloseFile(existing);
  } else if (status != DesktopNotFound) {
    PosixCloseFile(source);
    return status;
  }
  DesktopFile* target = nullptr;
  status = PosixOpenFile(temporary, OpenWriteCreateAlways, &target);
  if (status != DesktopOk) {
    PosixCloseFile(source);
    return status;
  }
  unsigned char chunk[FileBufferSize];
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
  if (status == DesktopOk && rename(temporary, to) != 0) status = PosixStatusFromErrno(errno);
  if (status != DesktopOk) unlink(temporary);
  return status;
}

int PosixMoveFile(const char* from, const char* to) {
  if (from == nullptr || to == nullptr) return DesktopBadArgument;
  struct stat info;
  if (lstat(to, &info) == 0) return DesktopIoError;  // the target exists
  if (lstat(from, &info) != 0) return PosixStatusFromErrno(errno);
  if (rename(from, to) != 0) return PosixStatusFromErrno(errno);
  return DesktopOk;
}

// Flushes the folder that holds `path`, so that a rename inside it is on
// the disk.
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
  int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return PosixStatusFromErrno(errno);
  int status = fsync(fd) == 0 ? DesktopOk : PosixStatusFromErrno(errno);
  close(fd);
  return status;
}

int PosixReplaceFile(const char* from, const char* to) {
  if (from == nullptr || to == nullptr) return DesktopBadArgument;
  if (rename(from, to) != 0) return PosixStatusFromErrno(errno);
  return FlushFolderOf(to);
}

int PosixDeleteFile(const char* path) {
  if (path == nullptr) return DesktopBadArgument;
  if (unlink(path) != 0) return PosixStatusFromErrno(errno);
  return DesktopOk;
}
