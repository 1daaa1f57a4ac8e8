// Registry of the current user and private-profile (INI) strings of the
// Win32 backend.  A DesktopKey is the HKEY itself.
#include "platform/win32/win32_backend.h"
#include "platform/registry_check.h"

#include <windows.h>

#include <string.h>

DesktopStatus DesktopCheckRegistryFile(const char* path, char* error, uint32_t size) {
  if (error != nullptr && size > 0) error[0] = '\0';
  return DesktopStatus::Ok;  // the real registry: nothing to check
}

static HKEY KeyOf(DesktopKey* key) { return reinterpret_cast<HKEY>(key); }

DesktopStatus NativeOpenRegistryKey(const char* subKey, DesktopKey** key) {
  if (key == nullptr) return DesktopStatus::BadArgument;
  *key = nullptr;
  if (subKey == nullptr) return DesktopStatus::BadArgument;
  HKEY opened = nullptr;
  LONG result = RegOpenKeyA(HKEY_CURRENT_USER, subKey, &opened);
  if (result != ERROR_SUCCESS) return Win32StatusFromError(static_cast<unsigned long>(result));
  *key = reinterpret_cast<DesktopKey*>(opened);
  return DesktopStatus::Ok;
}

DesktopStatus NativeQueryRegistryValue(DesktopKey* key, const char* name, char* data, uint32_t* size) {
  if (key == nullptr || size == nullptr || (data == nullptr && *size > 0)) {
    if (size != nullptr) *size = 0;
    return DesktopStatus::BadArgument;
  }
  DWORD room = *size;
  DWORD type = 0;
  LONG result = RegQueryValueExA(KeyOf(key), name, nullptr, &type, reinterpret_cast<BYTE*>(data), &room);
  if (result != ERROR_SUCCESS) {
    *size = 0;
    return Win32StatusFromError(static_cast<unsigned long>(result));
  }
  *size = room;
  return DesktopStatus::Ok;
}

DesktopStatus NativeSetRegistryValue(DesktopKey* key, const char* name, const char* data, uint32_t size) {
  if (key == nullptr || (data == nullptr && size > 0)) return DesktopStatus::BadArgument;
  LONG result = RegSetValueExA(KeyOf(key), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data), size);
  return Win32StatusFromError(static_cast<unsigned long>(result));
}

DesktopStatus NativeCloseRegistryKey(DesktopKey* key) {
  if (key == nullptr) return DesktopStatus::BadArgument;
  return Win32StatusFromError(static_cast<unsigned long>(RegCloseKey(KeyOf(key))));
}

DesktopStatus NativeReadProfileString(const char* section, const char* key, const char* defaultValue,
                           char* out, uint32_t outSize, const char* fileName, uint32_t* length) {
  if (length != nullptr) *length = 0;
  if (out == nullptr || outSize == 0 || length == nullptr) return DesktopStatus::BadArgument;
  out[0] = '\0';
  // GetPrivateProfileStringA gives the default both for a missing file and
  // for one it could not read.  So the file is opened first, as the profile
  // functions find it (a bare name in the Windows directory): one that is
  // there but cannot be opened (no permission, locked, a folder) is a
  // failure, not an absent setting.  A read error after that open is not
  // visible through the profile functions; that window is left open.
  char path[MAX_PATH + 1];
  const char* probe = fileName;
  if (fileName != nullptr && strpbrk(fileName, "\\/:") == nullptr) {
    UINT folder = GetWindowsDirectoryA(path, MAX_PATH);
    if (folder == 0 || folder + 1 + strlen(fileName) >= sizeof path) return DesktopStatus::TooSmall;
    path[folder] = '\\';
    memcpy(path + folder + 1, fileName, strlen(fileName) + 1);
    probe = path;
  }
  if (probe != nullptr) {
    HANDLE file = CreateFileA(probe, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      DWORD error = GetLastError();
      DesktopStatus status = Win32StatusFromError(error);
      if (status != DesktopStatus::NotFound) return status == DesktopStatus::Ok ? DesktopStatus::IoError : status;
    } else {
      CloseHandle(file);
    }
  }
  DWORD copied = GetPrivateProfileStringA(section, key, defaultValue != nullptr ? defaultValue : "",
                                          out, outSize, fileName);
  if (copied >= outSize) copied = outSize - 1;
  out[copied] = '\0';
  *length = copied;
  return DesktopStatus::Ok;
}
