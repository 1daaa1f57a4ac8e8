// The records the host hands to the conduit: SyncProperties with each
// OpenConduit call and SyncPreference with ConfigureConduit.  Both are
// byte-packed with the fields the conduit reads at fixed offsets; the rest of
// each record belongs to the host and is kept as opaque bytes.
#ifndef KRV_PLATFORM_HOST_RECORDS_H
#define KRV_PLATFORM_HOST_RECORDS_H

#include <stddef.h>
#include <stdint.h>

// Actions (SyncType values).  Enumerators rather than macros, so that the
// names are the language's own in C and C++ alike.
enum {
  SyncTypeSynchronize = 0,
  SyncTypeSynchronizeToo = 1,
  SyncTypeUploadAll = 2,
  SyncTypeDownloadAll = 3,
  SyncTypeDoNothing = 6
};
// resetState value that says the handheld has been hard reset.
enum { ResetStateHardReset = 2 };

// Room for the user folder: a path of at most 255 characters and its NUL, so
// that the longest file name the conduit appends still fits in 260 bytes.
enum { UserFolderSize = 256 };

#pragma pack(push, 1)

typedef struct SyncProperties {
  int32_t syncType;                   // 0: the session's action
  char userFolder[UserFolderSize];    // 4: ends with its path separator
  uint8_t hostFields[926 - 4 - UserFolderSize];
  uint32_t resetState;                // 926: 2 = hard reset
  uint8_t moreHostFields[94];
} SyncProperties;

typedef struct SyncPreference {
  uint8_t hostFields[516];
  uint32_t preferenceScope;  // 516: 1 default action, 2 next session only
  uint32_t syncType;         // 520: the action
  uint8_t moreHostFields[56];
} SyncPreference;

#pragma pack(pop)

#ifdef __cplusplus
static_assert(offsetof(SyncProperties, syncType) == 0, "SyncProperties layout");
static_assert(offsetof(SyncProperties, userFolder) == 4, "SyncProperties layout");
static_assert(offsetof(SyncProperties, resetState) == 926, "SyncProperties layout");
static_assert(sizeof(SyncProperties) == 1024, "SyncProperties size");
static_assert(offsetof(SyncPreference, preferenceScope) == 516, "SyncPreference layout");
static_assert(offsetof(SyncPreference, syncType) == 520, "SyncPreference layout");
static_assert(sizeof(SyncPreference) == 580, "SyncPreference size");
#endif

#endif
