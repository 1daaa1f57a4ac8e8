// The automerge (not written yet).
#include "passes/automerge.h"

void RunAutomerge(uint32_t uploadedCount, uint8_t dayFirstDates, const char* userFolder) {}
