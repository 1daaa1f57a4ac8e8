// The functions the conduit library exports to the HotSync Manager, with
// undecorated names and C linkage.
#ifndef KRV_CONDUIT_EXPORTS_H
#define KRV_CONDUIT_EXPORTS_H

#include <stdint.h>

#include "conduit/conduit_info.h"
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

// Fills the `length` bytes of `buffer` with zeros and copies "Korvalo" into
// them, at most length - 1 characters (nothing when length is 0).  Returns 0.
KRV_EXPORT int32_t GetConduitName(char* buffer, uint16_t length);

// The library's version, 257 (1.1).
KRV_EXPORT uint32_t GetConduitVersion(void);

// Answers the host's information request `kind` (0 name, 1 fixed number,
// 2 default action) into `output`, whose size *outputSize is never changed.
// Returns 0 or one of the codes 4208-4215 of conduit_info.h.
KRV_EXPORT int32_t GetConduitInfo(int32_t kind, ConduitInfoRequest* request, void* output,
                                  uint32_t* outputSize);

// Shows the action dialog on preference->syncType.  OK writes the chosen
// action and scope into the record and returns 0; otherwise the record is
// unchanged and the result is -1.
KRV_EXPORT int32_t ConfigureConduit(SyncPreference* preference);

#ifdef __cplusplus
}
#endif

#endif
