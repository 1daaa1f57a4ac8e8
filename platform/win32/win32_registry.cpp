// Registry of the current user and private-profile (INI) strings of the
// Win32 backend.  A DesktopKey is the HKEY itself.
#include "platform/win32/win32_backend.h"
#include "platform/registry_check.h"

#include <windows.h>

int DesktopCheckRegistryFile(const char* path, char* error, uint32_t size) {
  if (error != nullptr && size > 0) error[0] = '\0';
  return DesktopOk;  // the real registry: nothing to check
}

static HKEY KeyOf(DesktopKey* key) { return reinterpret_cast<HKEY>(key); }

int Win32OpenRegistryKey(const char* subKey, DesktopKey** key) {
  if (key == nullptr) return DesktopBadArgument;
  *key = nullptr;
  if (subKey == nullptr) return DesktopBadArgument;
  HKEY opened = nullptr;
  LONG result = RegOpenKeyA(HKEY_CURRENT_USER, subKey, &opened);
  if (result != ERROR_SUCCESS) return Win32StatusFromError(static_cast<unsigned long>(result));
  *key = reinterpret_cast<DesktopKey*>(opened);
  return DesktopOk;
}

int Win32QueryRegistryValue(DesktopKey* key, const char* name, char* data, uint32_t* size) {
  if (key == nullptr || size == nullptr || (data == nullptr && *size > 0)) {
    if (size != nullptr) *size = 0;
    return DesktopBadArgument;
  }
  DWORD room = *size;
  DWORD type = 0;
  LONG result = RegQueryValueExA(KeyOf(key), name, nullptr, &type, reinterpret_cast<BYTE*>(data), &room);
  if (result != ERROR_SUCCESS) {
    *size = 0;
    return Win32StatusFromError(static_cast<unsigned long>(result));
  }
  *size = room;
  return DesktopOk;
}

int Win32SetRegistryValue(DesktopKey* key, const char* name, const char* data, uint32_t size) {
  if (key == nullptr || (data == nullptr && size > 0)) return DesktopBadArgument;
  LONG result = RegSetValueExA(KeyOf(key), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data), size);
  return Win32StatusFromError(static_cast<unsigned long>(result));
}

int Win32CloseRegistryKey(DesktopKey* key) {
  if (key == nullptr) return DesktopBadArgument;
  return Win32StatusFromError(static_cast<unsigned long>(RegCloseKey(KeyOf(key))));
}

int Win32ReadProfileString(const char* section, const char* key, const char* defaultValue,
                           char* out, uint32_t outSize, const char* fileName, uint32_t* length) {
  if (length != nullptr) *length = 0;
  if (out == nullptr || outSize == 0 || length == nullptr) return DesktopBadArgument;
  DWORD copied = GetPrivateProfileStringA(section, key, defaultValue != nullptr ? defaultValue : "",
                                          out, outSize, fileName);
  if (copied >= outSize) copied = outSize - 1;
  out[copied] = '\0';
  *length = copied;
  return DesktopOk;
}
