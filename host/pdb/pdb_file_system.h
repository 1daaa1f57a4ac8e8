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

// Reads the whole file at `path` into *bytes.  Returns true on success; on
// failure sets *reason ("cannot be opened for reading" or "read error") and
// *missing when the file does not exist.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* reason,
                   bool* missing = nullptr);

// Writes `size` bytes to path + ".tmp", flushes them to the disk, and
// renames the temporary file over `path` (replacing it).  Returns true on
// success; on failure removes the temporary file, leaves `path` as it was,
// and sets *reason.
bool ReplaceFileAtomically(const std::string& path, const uint8_t* bytes, size_t size, std::string* reason);

// Opens `path` for appending (created when missing; emptied first when
// `truncate`).  Returns a descriptor, or -1 with *reason set.
int OpenAppendFile(const std::string& path, bool truncate, std::string* reason);
// Appends `size` bytes with one write.  A write that fails or stops short is
// cut back off (the file ends at `length`, its size before the call) so that
// nothing of it remains.  Returns true when all bytes were written; on
// failure sets *reason and *cutBack (false when the file could not be cut
// back and may end in part of the bytes).
bool AppendToFile(int fd, uint64_t length, const uint8_t* bytes, size_t size, std::string* reason, bool* cutBack);
// Cuts the file open as `fd` to `length` bytes.
bool TruncateFile(int fd, uint64_t length);
// Flushes the file's written bytes to the disk.
bool FlushFile(int fd);
// Closes a descriptor from OpenAppendFile (nothing for -1).
void CloseFile(int fd);
// Flushes the folder that holds `path`, so that a file created or removed in
// it stays so (nothing on Windows, where the file system does this itself).
void FlushFolderOf(const std::string& path);

#endif
