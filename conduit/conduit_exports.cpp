// The exported entry points.
#include "conduit/conduit_exports.h"

#include "conduit/session_driver.h"

int32_t OpenConduit(void* progress, SyncProperties* properties) {
  if (properties == nullptr) return 0;
  return RunSyncSession(&ConduitPasses, properties);
}
