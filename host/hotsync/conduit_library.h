// Loading the conduit library at run time, as the HotSync Manager does, and
// reaching its five exports.
#ifndef KRV_HOST_HOTSYNC_CONDUIT_LIBRARY_H
#define KRV_HOST_HOTSYNC_CONDUIT_LIBRARY_H

#include <stdint.h>

#include <string>

#include "platform/host_records.h"

struct ConduitLibrary {
  void* handle = nullptr;
  int32_t (*openConduit)(void* progress, SyncProperties* properties) = nullptr;
  int32_t (*getConduitName)(char* buffer, uint16_t length) = nullptr;
  uint32_t (*getConduitVersion)() = nullptr;
  int32_t (*getConduitInfo)(int32_t kind, void* request, void* output, uint32_t* outputSize) = nullptr;
  int32_t (*configureConduit)(SyncPreference* preference) = nullptr;
};

// The folder of the running program (`argv0` helps where the system cannot
// tell).
std::string ProgramFolder(const char* argv0);

// Loads `path`, or when it is empty the conduit library beside the running
// program ("libKRVConduit.so", or "KRVConduit.dll" on Windows), else in the
// installed library folder PREFIX/lib beside the program's PREFIX/bin.  `argv0`
// helps find the program's folder.  On failure returns false with a
// one-line reason in *error.  Missing exports other than OpenConduit are
// left null.
bool LoadConduitLibrary(const std::string& path, const char* argv0, ConduitLibrary* out,
                        std::string* error);

#endif
