// The exported entry points, and on Windows the library entry point.
#include "conduit/conduit_exports.h"

#include "conduit/configure_conduit.h"
#include "conduit/session_driver.h"

#if defined(_WIN32)
#include <windows.h>

// Saves the module instance handle when the library is attached, for the
// action dialog's template and pictures.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) instanceHandle = instance;
  return TRUE;
}
#endif

int32_t OpenConduit(void* progress, SyncProperties* properties) {
  if (properties == nullptr) return 0;
  return RunSyncSession(&ConduitPasses, properties);
}

int32_t GetConduitName(char* buffer, uint16_t length) { return FillConduitName(buffer, length); }

uint32_t GetConduitVersion(void) { return ConduitVersion; }

int32_t GetConduitInfo(int32_t kind, ConduitInfoRequest* request, void* output, uint32_t* outputSize) {
  return AnswerConduitInfo(kind, request, output, outputSize);
}

int32_t ConfigureConduit(SyncPreference* preference) { return RunConfigureConduit(preference); }
