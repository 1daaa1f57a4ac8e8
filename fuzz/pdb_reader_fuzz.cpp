// Fuzzes the .pdb reader: any bytes are either refused with a reason or
// read into a database that the writer encodes and the reader reads back
// to the same encoding.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "host/pdb/pdb_reader.h"
#include "host/pdb/pdb_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PdbDatabase db;
  std::string error;
  if (ParsePdbBytes(data, size, "fuzz.pdb", &db, &error) != PdbOk) {
    if (error.empty()) abort();
    return 0;
  }
  std::vector<uint8_t> encoded;
  if (EncodePdb(db, &encoded, &error) != PdbOk) abort();
  PdbDatabase again;
  if (ParsePdbBytes(encoded.data(), encoded.size(), "fuzz.pdb", &again, &error) != PdbOk) abort();
  std::vector<uint8_t> reencoded;
  if (EncodePdb(again, &reencoded, &error) != PdbOk || reencoded != encoded) abort();
  return 0;
}
