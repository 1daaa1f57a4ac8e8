// The one way the conduit reports to the user: a line in the HotSync log,
// added through HSLOG20.dll (on Linux, libhslog20.so from host/hotsync_log).
#ifndef KRV_PLATFORM_HOTSYNC_LOG_H
#define KRV_PLATFORM_HOTSYNC_LOG_H

#include <stdint.h>

#if defined(_WIN32)
#  if defined(KRV_BUILDING_HSLOG20)
#    define KRV_HSLOG20_API __declspec(dllexport)
#  else
#    define KRV_HSLOG20_API __declspec(dllimport)
#  endif
#else
#  define KRV_HSLOG20_API __attribute__((visibility("default")))
#endif

// Activity codes (enumerators rather than macros, so that the names are the
// language's own in C and C++ alike).
enum {
  LogActivityText = 19,
  LogActivityDoNothing = -1
};

#ifdef __cplusplus
extern "C" {
#endif

// Adds `text` (NUL-terminated) to the session's log with `activity`;
// `reserved` is 0.  The result is not examined by the conduit.
KRV_HSLOG20_API int32_t AddHotSyncLogEntry(const char* text, int32_t activity, int32_t reserved);

#ifdef __cplusplus
}
#endif

#endif
