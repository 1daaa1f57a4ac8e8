// The few file-system calls the .pdb writer needs that differ between POSIX
// and Windows: writing a whole file durably and putting it in place in one
// step.
#ifndef KRV_HOST_PDB_PDB_FILE_SYSTEM_H
#define KRV_HOST_PDB_PDB_FILE_SYSTEM_H

#include <stddef.h>
#include <stdint.h>

#include <string>

// Writes `size` bytes to path + ".tmp", flushes them to the disk, and
// renames the temporary file over `path` (replacing it).  Returns true on
// success; on failure removes the temporary file, leaves `path` as it was,
// and sets *reason.
bool ReplaceFileAtomically(const std::string& path, const uint8_t* bytes, size_t size, std::string* reason);

#endif
