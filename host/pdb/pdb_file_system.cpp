/*
 * Implements the platform-dependent calls declared in pdb_file_system.h: whole-file reads, durable
 * replacement (write a temporary file, flush it, rename it over the target), and an append-only
 * file. On POSIX the append file maps a disk region it has first filled with zeros, in doubling
 * steps, so an append is a memcpy into the map and a flush is msync then fsync. On Windows each
 * append is one write, and a short write is cut back off. The flush helpers here hand the
 * descriptor to the process-wide watch set by SetFileFlushWatch just before asking the OS to write
 * to the disk.
 */
#include "host/pdb/pdb_file_system.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <chrono>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

// Namespace-scope variables start zeroed, so until SetFileFlushWatch is called, WatchFlush does
// nothing.
FileFlushWatch flushWatch;
void* flushWatchContext;

void WatchFlush(int fd) {
  if (flushWatch != nullptr) flushWatch(fd, flushWatchContext);
}

// stdio's buffer must reach the OS before the OS is asked to write to the disk, or the disk flush
// would miss the last bytes. Returns false if either step fails.
bool FlushToDisk(FILE* file) {
  if (fflush(file) != 0) return false;
#if defined(_WIN32)
  WatchFlush(_fileno(file));
  return _commit(_fileno(file)) == 0;
#else
  WatchFlush(fileno(file));
  return fsync(fileno(file)) == 0;
#endif
}

// The POSIX rename swaps the entry in one step. It becomes durable only once the folder is
// flushed. On Windows, MOVEFILE_WRITE_THROUGH makes the call return only after the move has been
// flushed.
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

// Times become nanoseconds since 1970. Windows stat gives whole seconds, so 5 s becomes 5000000000
// ns and the fraction is always zero, which selects the 2 s margin in IdentityShowsLaterChanges.
FileIdentity IdentityOf(const struct stat& info) {
  FileIdentity identity;
  identity.known = true;
  identity.size = static_cast<uint64_t>(info.st_size);
  identity.device = static_cast<uint64_t>(info.st_dev);
  identity.inode = static_cast<uint64_t>(info.st_ino);
  const int64_t kSecond = 1000000000;
#if defined(_WIN32)
  identity.modified = static_cast<int64_t>(info.st_mtime) * kSecond;
  identity.changed = static_cast<int64_t>(info.st_ctime) * kSecond;
#else
  identity.modified = static_cast<int64_t>(info.st_mtim.tv_sec) * kSecond + info.st_mtim.tv_nsec;
  identity.changed = static_cast<int64_t>(info.st_ctim.tv_sec) * kSecond + info.st_ctim.tv_nsec;
#endif
  return identity;
}

}  // namespace

bool FileIdentityOf(const std::string& path, FileIdentity* identity) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return false;
  *identity = IdentityOf(info);
  return true;
}

// An unknown identity matches nothing, not even another unknown one, so a failed stat is never
// taken for an unchanged file.
bool SameFileIdentity(const FileIdentity& a, const FileIdentity& b) {
  return a.known && b.known && a.size == b.size && a.device == b.device && a.inode == b.inode &&
         a.modified == b.modified && a.changed == b.changed;
}

// The later of the two times decides, and a zero fraction of a second selects the wide margin.
// With last = 10.0 s and readStart = 11.5 s, the margin is 2 s, 10 > 9.5, and the result is false.
// With last = 10.3 s, the margin is 50 ms, 10.3 <= 11.45, and the result is true.
bool IdentityShowsLaterChanges(const FileIdentity& identity, int64_t readStart) {
  const int64_t kSecond = 1000000000;
  const int64_t kFineTimesMargin = kSecond / 20;    // 50 ms: several ticks of the clock
  const int64_t kWholeSecondsMargin = 2 * kSecond;  // also for times kept in even seconds
  int64_t last = identity.modified > identity.changed ? identity.modified : identity.changed;
  int64_t margin = last % kSecond != 0 ? kFineTimesMargin : kWholeSecondsMargin;
  return identity.known && last <= readStart - margin;
}

// Uses the same 1970-based nanosecond count that IdentityOf gives file times, so the two can be
// compared directly.
int64_t FileClockNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* reason, bool* missing,
                   FileIdentity* identity) {
  bytes->clear();
  if (missing) *missing = false;
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) {
    // Only a missing file sets *missing; a file that exists but cannot be opened (for example, no
    // permission) leaves it false.
    if (missing) *missing = errno == ENOENT;
    *reason = "cannot be opened for reading";
    return false;
  }
  // One read of the size the file has now, then on to the end in case it
  // has grown since.
  struct stat info;
  bool stated = fstat(fileno(file), &info) == 0;
  size_t expected = stated && info.st_size > 0 ? static_cast<size_t>(info.st_size) : 0;
  // The identity comes from the open descriptor, so it describes the bytes read even if the path
  // is replaced while reading.
  if (identity) *identity = stated ? IdentityOf(info) : FileIdentity();
  // The buffer is one byte larger than the stated size. For a 100-byte file: 101 bytes, the first
  // fread returns 100, the next returns 0, and no resize happens. Only a file that has grown fills
  // the buffer and makes it double. When stat fails or reports 0, the buffer starts at 1 byte.
  bytes->resize(expected + 1);
  size_t have = 0;
  size_t got = 0;
  while ((got = fread(bytes->data() + have, 1, bytes->size() - have, file)) > 0) {
    have += got;
    if (have == bytes->size()) bytes->resize(bytes->size() * 2);
  }
  bytes->resize(have);
  bool failed = ferror(file) != 0;
  fclose(file);
  if (failed) {
    *reason = "read error";
    return false;
  }
  return true;
}

bool ReplaceFileAtomically(const std::string& path, const uint8_t* bytes, size_t size, std::string* reason) {
  FilePiece piece = {bytes, size};
  return ReplaceFileAtomicallyInPieces(path, &piece, 1, reason);
}

bool ReplaceFileAtomicallyInPieces(const std::string& path, const FilePiece* pieces, size_t count,
                                   std::string* reason) {
  std::string temporary = path + ".tmp";
  FILE* file = fopen(temporary.c_str(), "wb");
  if (file == nullptr) {
    *reason = std::string("cannot create the temporary file: ") + strerror(errno);
    return false;
  }
  bool written = true;
  for (size_t i = 0; i < count && written; ++i) {
    // Empty pieces skip fwrite, so their pointer may be null.
    written = pieces[i].size == 0 || fwrite(pieces[i].bytes, 1, pieces[i].size, file) == pieces[i].size;
  }
  bool flushed = written && FlushToDisk(file);
  // errno is saved before fclose can overwrite it.
  int saved = errno;
  bool closed = fclose(file) == 0;
  if (!written || !flushed || !closed) {
    // On any failure the temporary file is removed and `path` is never touched.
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

#if defined(_WIN32)

bool OpenAppendFile(const std::string& path, bool truncate, uint64_t length, AppendFile* file, std::string* reason) {
  *file = AppendFile();
  int flags = _O_WRONLY | _O_CREAT | _O_BINARY | (truncate ? _O_TRUNC : 0);
  file->fd = _open(path.c_str(), flags, _S_IREAD | _S_IWRITE);
  // The descriptor is positioned at `length`, so appends go after the kept bytes. Without
  // `truncate`, any bytes beyond `length` remain until overwritten.
  if (file->fd < 0 || _lseeki64(file->fd, static_cast<__int64>(length), SEEK_SET) < 0) {
    *reason = path + ": cannot be opened for appending: " + strerror(errno);
    CloseAppendFile(file);
    return false;
  }
  file->length = length;
  return true;
}

bool AppendToFile(AppendFile* file, const uint8_t* bytes, size_t size, std::string* reason, bool* intact) {
  *intact = true;
  int written = _write(file->fd, bytes, static_cast<unsigned>(size));
  if (written >= 0 && static_cast<size_t>(written) == size) {
    file->length += size;
    return true;
  }
  *reason = std::string("cannot append: ") + strerror(written < 0 ? errno : ENOSPC);
  *intact = _chsize_s(file->fd, static_cast<__int64>(file->length)) == 0 &&
            _lseeki64(file->fd, static_cast<__int64>(file->length), SEEK_SET) >= 0;
  return false;
}

bool FlushAppendFile(AppendFile* file) {
  // A file never opened, or already closed, has nothing to flush and counts as flushed.
  if (file->fd < 0) return true;
  WatchFlush(file->fd);
  return _commit(file->fd) == 0;
}

void CloseAppendFile(AppendFile* file) {
  if (file->fd >= 0) _close(file->fd);
  *file = AppendFile();
}

bool TruncatePath(const std::string& path, uint64_t length) {
  int fd = _open(path.c_str(), _O_WRONLY | _O_BINARY);
  if (fd < 0) return false;
  bool cut = _chsize_s(fd, static_cast<__int64>(length)) == 0;
  _close(fd);
  return cut;
}

#else

namespace {

// The first reservation; each later one doubles the space.
const uint64_t kFirstReservation = 64 * 1024;

// Reserves and maps at least `needed` bytes.
bool Reserve(AppendFile* file, uint64_t needed, std::string* reason) {
  // Starts at 64 KiB, then doubles the current capacity until it covers `needed`. With 64 KiB
  // reserved and 200 KiB needed: 128 KiB, then 256 KiB.
  uint64_t capacity = file->capacity > 0 ? file->capacity * 2 : kFirstReservation;
  while (capacity < needed) capacity *= 2;
  // Zero bytes written, not a hole or preallocated extents: the disk's space
  // is taken now (a full disk fails here), and the pages are in the cache
  // already, so that storing into them later costs no block allocation.
  // The bytes before `length` are the file's data and stay.
  static const uint8_t kZeros[64 * 1024] = {};
  // Writing starts at the larger of the old capacity and `length`. A file reopened at length 10000
  // thus keeps its data and gets zeros from 10000 up to 65536.
  for (uint64_t at = file->capacity > file->length ? file->capacity : file->length; at < capacity;) {
    size_t chunk = capacity - at < sizeof kZeros ? static_cast<size_t>(capacity - at) : sizeof kZeros;
    ssize_t written = pwrite(file->fd, kZeros, chunk, static_cast<off_t>(at));
    at += chunk;
    if (written != static_cast<ssize_t>(chunk)) {
      *reason = std::string("cannot reserve space: ") + strerror(written < 0 ? errno : ENOSPC);
      return false;
    }
  }
  // The larger map is made before the old one is unmapped, so if mmap fails the old map and
  // capacity remain usable.
  void* map = mmap(nullptr, static_cast<size_t>(capacity), PROT_READ | PROT_WRITE, MAP_SHARED, file->fd, 0);
  if (map == MAP_FAILED) {
    *reason = std::string("cannot map: ") + strerror(errno);
    return false;
  }
  if (file->map != nullptr) munmap(file->map, static_cast<size_t>(file->capacity));
  file->map = static_cast<uint8_t*>(map);
  file->capacity = capacity;
  return true;
}

}  // namespace

bool OpenAppendFile(const std::string& path, bool truncate, uint64_t length, AppendFile* file, std::string* reason) {
  *file = AppendFile();
  // O_RDWR is needed for a shared writable mapping. Nothing is reserved or mapped until the first
  // append, and `length` only records where the data ends.
  file->fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : 0), 0644);
  if (file->fd < 0) {
    *reason = path + ": cannot be opened for appending: " + strerror(errno);
    return false;
  }
  file->length = length;
  return true;
}

bool AppendToFile(AppendFile* file, const uint8_t* bytes, size_t size, std::string* reason, bool* intact) {
  *intact = true;
  // If reserving fails, nothing is copied and `length` is unchanged, so the data stays as it was
  // and *intact stays true.
  if (file->length + size > file->capacity && !Reserve(file, file->length + size, reason)) return false;
  memcpy(file->map + file->length, bytes, size);
  file->length += size;
  return true;
}

bool FlushAppendFile(AppendFile* file) {
  if (file->fd < 0) return true;
  WatchFlush(file->fd);
  // msync pushes the mapped pages; fsync then flushes the file's remaining state.
  if (file->map != nullptr && msync(file->map, static_cast<size_t>(file->capacity), MS_SYNC) != 0) return false;
  return fsync(file->fd) == 0;
}

void CloseAppendFile(AppendFile* file) {
  // The file's size on disk stays at the reserved capacity, not `length`.
  if (file->map != nullptr) munmap(file->map, static_cast<size_t>(file->capacity));
  if (file->fd >= 0) close(file->fd);
  *file = AppendFile();
}

bool TruncatePath(const std::string& path, uint64_t length) {
  return truncate(path.c_str(), static_cast<off_t>(length)) == 0;
}

#endif

void FlushFolderOf(const std::string& path) {
#if !defined(_WIN32)
  std::string folder = ".";
  size_t slash = path.find_last_of('/');
  // The folder is everything before the last slash: "/x" gives "/", "x" gives ".", "a/b/x" gives
  // "a/b". Failures to open or fsync it are ignored.
  if (slash != std::string::npos) folder = slash == 0 ? "/" : path.substr(0, slash);
  int fd = open(folder.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    WatchFlush(fd);
    fsync(fd);
    close(fd);
  }
#else
  (void)path;
#endif
}

void SetFileFlushWatch(FileFlushWatch watch, void* context) {
  // Replaces the watch and context for every later flush in the process; passing null turns
  // watching off.
  flushWatch = watch;
  flushWatchContext = context;
}
