// The handheld access library moved to host/handheld_access/; this name
// stays only for the benchmarks' fixtures until they include it from there.
#ifndef KRV_HOST_HOTSYNC_HANDHELD_ACCESS_H
#define KRV_HOST_HOTSYNC_HANDHELD_ACCESS_H

#include "host/handheld_access/handheld_access.h"

#endif
