// The handheld the network tests start from: a training log on file with
// two records changed on the handheld, one deleted, one untouched, and an
// application info block; and records made from text.
#ifndef KRV_TESTS_NETWORK_SEEDED_HANDHELD_H
#define KRV_TESTS_NETWORK_SEEDED_HANDHELD_H

#include <stdint.h>

#include <string>

#include "host/pdb/pdb_database.h"

namespace nettest {

// A record of `text` with the id, attributes and category given.
PdbRecord MakeRecord(uint32_t id, uint8_t attributes, uint8_t category, const std::string& text);

// Writes the training log KRVLog.pdb described above into `folder`; a
// failure is a fatal test failure.
void SeedTrainingLog(const std::string& folder);

}  // namespace nettest

#endif
