// The few file-system calls the .pdb files and their change logs need that
// differ between POSIX and Windows: reading a whole file, writing a whole
// file durably and putting it in place in one step, and an append-only file
// written one entry per call.
#ifndef KRV_HOST_PDB_PDB_FILE_SYSTEM_H
#define KRV_HOST_PDB_PDB_FILE_SYSTEM_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// What tells one version of a file from another without reading it: its
// size, where it lies (device and file number; 0 on Windows) and its times
// (modified and changed, in nanoseconds since 1970; on Windows whole seconds,
// and "changed" is the creation time).  A rewrite in place or a file put in
// its place shows in one of them, unless it falls in the same tick of the
// file system's clock as the change before it: see IdentityShowsLaterChanges.
struct FileIdentity {
  bool known = false;  // false: none could be had; it matches no other
  uint64_t size = 0;
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t modified = 0;
  int64_t changed = 0;
};

// Reads the whole file at `path` into *bytes.  Returns true on success; on
// failure sets *reason ("cannot be opened for reading" or "read error") and
// *missing when the file does not exist.  *identity, when given, gets the
// identity of the file opened, taken before its bytes are read.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* reason,
                   bool* missing = nullptr, FileIdentity* identity = nullptr);

// The identity of the file at `path` now.  Returns false when it cannot be
// had (no such file).
bool FileIdentityOf(const std::string& path, FileIdentity* identity);
// Whether two identities are known and those of the same version of a file.
bool SameFileIdentity(const FileIdentity& a, const FileIdentity& b);
// Whether any change made to the file after a read that began at
// `readStart` (nanoseconds since 1970) will show in its identity.  Not when
// the file was modified or changed (its later time) so shortly before that
// a change in place, even one that sets the modified time back, could get
// the same times again: within 50 ms for a time with a fraction of a second
// (the file system's clock ticks at most every few milliseconds), within
// 2 s for a whole-second time (file systems that keep whole or even
// seconds, and Windows' stat).
bool IdentityShowsLaterChanges(const FileIdentity& identity, int64_t readStart);
// The current time in nanoseconds since 1970, as IdentityShowsLaterChanges
// takes it.
int64_t FileClockNow();

// Writes `size` bytes to path + ".tmp", flushes them to the disk, and
// renames the temporary file over `path` (replacing it).  Returns true on
// success; on failure removes the temporary file, leaves `path` as it was,
// and sets *reason.
bool ReplaceFileAtomically(const std::string& path, const uint8_t* bytes, size_t size, std::string* reason);

// Bytes to write, one piece of a file written in pieces.
struct FilePiece {
  const uint8_t* bytes;
  size_t size;
};
// ReplaceFileAtomically for a file written as `count` pieces, in order,
// without joining them first.
bool ReplaceFileAtomicallyInPieces(const std::string& path, const FilePiece* pieces, size_t count,
                                   std::string* reason);

// An append-only file whose appends reach the operating system's cache, and
// so outlive the process, when each call returns.  On POSIX the file is
// mapped into memory over space reserved on the disk in growing steps: an
// append is a copy, with no system call, and a full disk shows when space
// is reserved, never as a fault on a mapped page.  The reserved tail reads
// as zero bytes.  On Windows each append is one write.
struct AppendFile {
  int fd = -1;
  uint64_t length = 0;     // bytes appended: the data ends here
  uint8_t* map = nullptr;  // POSIX: the file's first `capacity` bytes
  uint64_t capacity = 0;
};

// Opens `path` (created when missing, emptied first when `truncate`) to
// append after its first `length` bytes.  Returns true, or false with
// *reason set.
bool OpenAppendFile(const std::string& path, bool truncate, uint64_t length, AppendFile* file, std::string* reason);
// Appends `size` bytes.  Returns true when all were appended; on failure
// sets *reason and leaves the file's data as it was, unless *intact is
// cleared (a write cut short that could not be cut back off).
bool AppendToFile(AppendFile* file, const uint8_t* bytes, size_t size, std::string* reason, bool* intact);
// Flushes the appended bytes to the disk.
bool FlushAppendFile(AppendFile* file);
// Closes the file (nothing when it is not open); a reserved tail stays.
void CloseAppendFile(AppendFile* file);
// Cuts the file at `path` to `length` bytes.
bool TruncatePath(const std::string& path, uint64_t length);
// Flushes the folder that holds `path`, so that a file created or removed in
// it stays so (nothing on Windows, where the file system does this itself).
void FlushFolderOf(const std::string& path);

// For tests that model a power cut: `watch` is called with the descriptor
// of every file or folder just before it is flushed to the disk (by the
// calls above), with `context`.  Null (the default) watches nothing.
typedef void (*FileFlushWatch)(int fd, void* context);
void SetFileFlushWatch(FileFlushWatch watch, void* context);

#endif
