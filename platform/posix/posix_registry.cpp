// Registry and private-profile strings of the POSIX backend.
// Not written yet: every key and INI file is absent.
#include "platform/posix/posix_backend.h"

int PosixOpenRegistryKey(const char* subKey, DesktopKey** key) {
  if (key != nullptr) *key = nullptr;
  return DesktopNotFound;
}
int PosixQueryRegistryValue(DesktopKey* key, const char* name, char* data, uint32_t* size) {
  if (size != nullptr) *size = 0;
  return DesktopNotFound;
}
int PosixSetRegistryValue(DesktopKey* key, const char* name, const char* data, uint32_t size) {
  return DesktopNotFound;
}
int PosixCloseRegistryKey(DesktopKey* key) { return DesktopOk; }
int PosixReadProfileString(const char* section, const char* key, const char* defaultValue,
                           char* out, uint32_t outSize, const char* fileName, uint32_t* length) {
  uint32_t n = 0;
  if (out != nullptr && outSize > 0) {
    const char* text = defaultValue != nullptr ? defaultValue : "";
    while (text[n] != '\0' && n + 1 < outSize) {
      out[n] = text[n];
      ++n;
    }
    out[n] = '\0';
  }
  if (length != nullptr) *length = n;
  return DesktopOk;
}
