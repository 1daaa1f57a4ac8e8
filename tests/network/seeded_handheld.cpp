/*
 * Builds records from text and writes a fixed four-record training log with a five-byte
 * application info block into a given folder as KRVLog.pdb. The records differ in id, attributes
 * and category. The save is atomic, and a write error fails the calling test fatally.
 */
#include "tests/network/seeded_handheld.h"

#include <gtest/gtest.h>

#include <string.h>

#include "host/pdb/pdb_writer.h"

namespace nettest {

PdbRecord MakeRecord(uint32_t id, uint8_t attributes, uint8_t category, const std::string& text) {
  PdbRecord record;
  record.uniqueId = id;
  record.attributes = attributes;
  record.category = category;
  record.data.assign(text.begin(), text.end());
  return record;
}

void SeedTrainingLog(const std::string& folder) {
  PdbDatabase database;
  memcpy(database.name, "KRVLog", 6);
  database.type = 0x44415441;     // DATA
  database.creator = 0x4B52564C;  // KRVL
  database.creationDate = database.modificationDate = 3000000000u;
  database.appInfo = {1, 2, 3, 4, 5};
  database.records = {MakeRecord(0x100, 0x40, 1, "run 5km"), MakeRecord(0x101, 0x00, 2, "swim"),
                      MakeRecord(0x102, 0xC0, 1, "deleted"), MakeRecord(0x103, 0x40, 3, "bike 20km")};
  std::string error;
  ASSERT_EQ(PdbOk, SavePdbFileAtomically(folder + "/KRVLog.pdb", database, &error)) << error;
}

}  // namespace nettest
