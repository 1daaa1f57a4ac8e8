// Reading .pdb files into a PdbDatabase.  The reader checks every offset
// against the file before it touches a byte, and refuses (with a one-line
// reason naming the file and the fault) truncated files, offsets outside the
// file, blocks and records out of order or overlapping, a record list that
// does not fit, and offsets inside the header or record list.
#ifndef KRV_HOST_PDB_PDB_READER_H
#define KRV_HOST_PDB_PDB_READER_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "host/pdb/pdb_database.h"

// Decodes the `size` bytes of a .pdb file named `name` (used only in error
// texts) into *db.  Returns PdbOk, or PdbCorrupt / PdbUnsupported with
// *error set to "NAME: reason"; *db is then left empty.
int ParsePdbBytes(const uint8_t* bytes, size_t size, const char* name, PdbDatabase* db,
                  std::string* error);

// Checks the `size` bytes of a .pdb file as ParsePdbBytes does and decodes
// them without copying a record: *head gets the header fields and the two
// blocks (its records left empty), *records one span per record, its offset
// an offset into `bytes`.  Returns what ParsePdbBytes returns; on failure
// *head and *records are left empty.
int ParsePdbSpans(const uint8_t* bytes, size_t size, const char* name, PdbDatabase* head,
                  std::vector<PdbRecordSpan>* records, std::string* error);

// Reads and decodes the file at `path`.  Returns PdbOk, PdbIoError when the
// file cannot be read, or what ParsePdbBytes returns; *error names the file.
int LoadPdbFile(const std::string& path, PdbDatabase* db, std::string* error);

#endif
