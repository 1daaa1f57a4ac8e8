// The host's side of the HotSync log library (libhslog20 / HSLOG20.dll):
// the lines the conduit added in this process with AddHotSyncLogEntry, in
// order, with their activity codes, and an optional listener called as each
// line arrives.  Not used by the conduit.
#ifndef KRV_HOST_HOTSYNC_LOG_CONTROL_H
#define KRV_HOST_HOTSYNC_LOG_CONTROL_H

#include <stdint.h>

#include "platform/hotsync_log.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*HotSyncLogListener)(const char* text, int32_t activity, void* context);

// Forgets every line collected so far.
KRV_HSLOG20_API void HotSyncLogClear(void);
// Number of lines collected.
KRV_HSLOG20_API uint32_t HotSyncLogCount(void);
// Line `index` as the conduit added it, or null past the end.
KRV_HSLOG20_API const char* HotSyncLogText(uint32_t index);
// Activity code of line `index`, or 0 past the end.
KRV_HSLOG20_API int32_t HotSyncLogActivity(uint32_t index);
// Calls `listener` for every line added from now on (null: none).
KRV_HSLOG20_API void HotSyncLogSetListener(HotSyncLogListener listener, void* context);

#ifdef __cplusplus
}
#endif

#endif
