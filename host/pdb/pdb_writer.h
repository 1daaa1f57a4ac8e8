// Writing a PdbDatabase as a .pdb file: the conventional layout (header,
// record list, two zero bytes, application info, sort info, records), so a
// file read with ParsePdbBytes and written again comes out byte for byte the
// same when it was laid out that way.  Files are replaced atomically.
#ifndef KRV_HOST_PDB_PDB_WRITER_H
#define KRV_HOST_PDB_PDB_WRITER_H

#include <stdint.h>

#include <string>
#include <vector>

#include "host/pdb/pdb_database.h"

// Encodes `db` into *bytes.  The application info and sort info offsets are
// computed (0 for an empty block).  Returns PdbOk, or PdbTooLarge with
// *error set when there are more than 65,535 records, a unique id or
// category does not fit its field, or the file would pass 4 GB.
int EncodePdb(const PdbDatabase& db, std::vector<uint8_t>* bytes, std::string* error);

// Encodes everything of a .pdb file that comes before its records' bytes:
// the header (its fields from `head`), the record list of the `count`
// records (their entry fields and sizes from `records`, their offsets laid
// out in order), the two zero bytes and the blocks of `head`.  The records'
// bytes follow it in the file, in order; *total is the whole file's size.
// Returns what EncodePdb returns.
int EncodePdbPrefix(const PdbDatabase& head, const PdbRecordSpan* records, size_t count,
                    std::vector<uint8_t>* prefix, uint64_t* total, std::string* error);

// Writes `db` to `path` through a temporary file beside it (path + ".tmp"),
// flushed to disk and then renamed over `path`, so that `path` holds either
// the old file or the whole new one.  Returns PdbOk, PdbTooLarge or
// PdbIoError (the temporary file removed, `path` untouched), with *error
// naming the file and the fault.
int SavePdbFileAtomically(const std::string& path, const PdbDatabase& db, std::string* error);

#endif
