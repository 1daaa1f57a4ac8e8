#include "host/pdb/pdb_file_system.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

bool FlushToDisk(FILE* file) {
  if (fflush(file) != 0) return false;
  return FlushFile(fileno(file));
}

bool RenameReplacing(const std::string& from, const std::string& to) {
#if defined(_WIN32)
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
  if (rename(from.c_str(), to.c_str()) != 0) return false;
  // Make the rename itself durable.
  FlushFolderOf(to);
  return true;
#endif
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* reason, bool* missing) {
  bytes->clear();
  if (missing) *missing = false;
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) {
    if (missing) *missing = errno == ENOENT;
    *reason = "cannot be opened for reading";
    return false;
  }
  uint8_t chunk[65536];
  size_t got = 0;
  while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) bytes->insert(bytes->end(), chunk, chunk + got);
  bool failed = ferror(file) != 0;
  fclose(file);
  if (failed) {
    *reason = "read error";
    return false;
  }
  return true;
}

bool ReplaceFileAtomically(const std::string& path, const uint8_t* bytes, size_t size, std::string* reason) {
  std::string temporary = path + ".tmp";
  FILE* file = fopen(temporary.c_str(), "wb");
  if (file == nullptr) {
    *reason = std::string("cannot create the temporary file: ") + strerror(errno);
    return false;
  }
  bool written = size == 0 || fwrite(bytes, 1, size, file) == size;
  bool flushed = written && FlushToDisk(file);
  int saved = errno;
  bool closed = fclose(file) == 0;
  if (!written || !flushed || !closed) {
    remove(temporary.c_str());
    *reason = std::string("cannot write the temporary file: ") + strerror(saved);
    return false;
  }
  if (!RenameReplacing(temporary, path)) {
    saved = errno;
    remove(temporary.c_str());
    *reason = std::string("cannot rename the temporary file into place: ") + strerror(saved);
    return false;
  }
  return true;
}

int OpenAppendFile(const std::string& path, bool truncate, std::string* reason) {
  int flags = O_WRONLY | O_CREAT | O_APPEND | (truncate ? O_TRUNC : 0);
#if defined(_WIN32)
  int fd = _open(path.c_str(), flags | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
  int fd = open(path.c_str(), flags | O_CLOEXEC, 0644);
#endif
  if (fd < 0) *reason = path + ": cannot be opened for appending: " + strerror(errno);
  return fd;
}

bool AppendToFile(int fd, uint64_t length, const uint8_t* bytes, size_t size, std::string* reason, bool* cutBack) {
  *cutBack = true;
#if defined(_WIN32)
  long written = _write(fd, bytes, static_cast<unsigned>(size));
#else
  ssize_t written = write(fd, bytes, size);
#endif
  if (written >= 0 && static_cast<size_t>(written) == size) return true;
  int saved = written < 0 ? errno : ENOSPC;
  *reason = std::string("cannot append to the change log: ") + strerror(saved);
  *cutBack = TruncateFile(fd, length);
  return false;
}

bool TruncateFile(int fd, uint64_t length) {
#if defined(_WIN32)
  return _chsize_s(fd, static_cast<__int64>(length)) == 0;
#else
  return ftruncate(fd, static_cast<off_t>(length)) == 0;
#endif
}

bool FlushFile(int fd) {
#if defined(_WIN32)
  return _commit(fd) == 0;
#else
  return fsync(fd) == 0;
#endif
}

void CloseFile(int fd) {
  if (fd < 0) return;
#if defined(_WIN32)
  _close(fd);
#else
  close(fd);
#endif
}

void FlushFolderOf(const std::string& path) {
#if !defined(_WIN32)
  std::string folder = ".";
  size_t slash = path.find_last_of('/');
  if (slash != std::string::npos) folder = slash == 0 ? "/" : path.substr(0, slash);
  int fd = open(folder.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
#else
  (void)path;
#endif
}
