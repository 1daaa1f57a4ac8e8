#include "host/pdb/pdb_database.h"

#include <time.h>

// time() must go on past January 2038 (see host/CMakeLists.txt for i686
// Windows builds).
static_assert(sizeof(time_t) >= 8, "time_t must hold dates after January 2038");

uint32_t PdbTimeNow() {
  // Seconds since 1904 fit 32 bits until 2040; the header has no wider field.
  return static_cast<uint32_t>(static_cast<uint64_t>(time(nullptr)) + kPdbEpochOffset);
}

size_t PdbLiveRecordCount(const PdbDatabase& database) {
  size_t count = 0;
  for (const PdbRecord& record : database.records) count += (record.attributes & kPdbRecordDeleted) ? 0 : 1;
  return count;
}
