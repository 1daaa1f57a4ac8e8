// The functions the conduit library exports to the HotSync Manager, with
// undecorated names and C linkage.
#ifndef KRV_CONDUIT_EXPORTS_H
#define KRV_CONDUIT_EXPORTS_H

#include <stdint.h>

#include "platform/host_records.h"

#if defined(_WIN32)
#define KRV_EXPORT
#else
#define KRV_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Runs one HotSync session.  `progress` is not read.  Returns 0 for every
// session that got as far as the connection, else the connection's failure.
KRV_EXPORT int32_t OpenConduit(void* progress, SyncProperties* properties);

#ifdef __cplusplus
}
#endif

#endif
