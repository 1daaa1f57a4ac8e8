// The automerge: merges the entries just uploaded to "PalmLog.dat" into the
// desktop program's log, in date order, after backing that log up.
#ifndef KRV_PASSES_AUTOMERGE_H
#define KRV_PASSES_AUTOMERGE_H

#include <stdint.h>

// Finds the desktop log, then merges "PalmLog.dat" of `userFolder` into it,
// ordering dates by bit 0 of `dayFirstDates`.  Reports through the HotSync
// log only.
void RunAutomerge(uint32_t uploadedCount, uint8_t dayFirstDates, const char* userFolder);

#endif
