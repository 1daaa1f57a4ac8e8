#include "host/pdb/pdb_file_system.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

bool FlushToDisk(FILE* file) {
  if (fflush(file) != 0) return false;
#if defined(_WIN32)
  return _commit(_fileno(file)) == 0;
#else
  return fsync(fileno(file)) == 0;
#endif
}

bool RenameReplacing(const std::string& from, const std::string& to) {
#if defined(_WIN32)
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
  if (rename(from.c_str(), to.c_str()) != 0) return false;
  // Make the rename itself durable: flush the folder that holds the file.
  std::string folder = ".";
  size_t slash = to.find_last_of('/');
  if (slash != std::string::npos) folder = slash == 0 ? "/" : to.substr(0, slash);
  int fd = open(folder.c_str(), O_RDONLY);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
  return true;
#endif
}

}  // namespace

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
