// The current user's registry of the POSIX backend: the regedit-format file
// registry.reg in the host's home (see reg_file.h).  A key handle remembers
// the key's full path; every operation reads the file afresh, so changes made
// by hand between calls are seen.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/posix/posix_backend.h"
#include "platform/posix/reg_file.h"
#include "platform/registry_check.h"

constexpr char kRegistryRoot[] = "HKEY_CURRENT_USER";
// Room for the full path of an open key, its NUL included.
constexpr int kRegistryKeyPathSize = 1024;

// The handle is a heap copy of the key's full path and nothing else. It holds no open file and
// caches no values, so every call looks the path up in registry.reg again.
struct DesktopKey {
  char path[kRegistryKeyPathSize];
};

// Joins the home with registry.reg, so a home of /home/u/.krvsync gives
// /home/u/.krvsync/registry.reg. PosixDesktopHome drops trailing slashes, so no double slash
// appears. On any failure out is left empty rather than holding cut text.
DesktopStatus PosixRegistryFilePath(char* out, uint32_t outSize) {
  if (out == nullptr || outSize == 0) return DesktopStatus::BadArgument;
  char home[DesktopMaxPath * 4];
  DesktopStatus status = PosixDesktopHome(home, sizeof home);
  if (status != DesktopStatus::Ok) {
    out[0] = '\0';
    return status;
  }
  int n = snprintf(out, outSize, "%s/registry.reg", home);
  if (n < 0 || static_cast<uint32_t>(n) >= outSize) {
    out[0] = '\0';
    return DesktopStatus::TooSmall;
  }
  return DesktopStatus::Ok;
}

DesktopStatus DesktopCheckRegistryFile(const char* path, char* error, uint32_t size) {
  if (error != nullptr && size > 0) error[0] = '\0';
  if (path == nullptr) return DesktopStatus::BadArgument;
  RegFileProblem problem;
  DesktopStatus status = RegFileCheck(path, &problem);
  if (status == DesktopStatus::NotFound) return DesktopStatus::Ok;  // no registry file: no keys
  if (status != DesktopStatus::Ok && error != nullptr && size > 0) {
    if (problem.line > 0) {
      snprintf(error, size, "%s: line %u %s", path, problem.line, problem.reason);
    } else {
      snprintf(error, size, "%s %s", path, problem.reason);
    }
  }
  return status;
}

DesktopStatus PosixCheckRegistryFile(char* error, uint32_t size) {
  if (error != nullptr && size > 0) error[0] = '\0';
  char path[DesktopMaxPath * 4 + 16];
  DesktopStatus status = PosixRegistryFilePath(path, sizeof path);
  if (status != DesktopStatus::Ok) {
    if (error != nullptr && size > 0) snprintf(error, size, "the home folder's path is too long");
    return status;
  }
  return DesktopCheckRegistryFile(path, error, size);
}

DesktopStatus NativeOpenRegistryKey(const char* subKey, DesktopKey** key) {
  if (key == nullptr) return DesktopStatus::BadArgument;
  *key = nullptr;
  char path[DesktopMaxPath * 4 + 16];
  DesktopStatus status = PosixRegistryFilePath(path, sizeof path);
  if (status != DesktopStatus::Ok) return status;
  char keyPath[kRegistryKeyPathSize];
  int n = subKey != nullptr && subKey[0] != '\0'
              ? snprintf(keyPath, sizeof keyPath, "%s\\%s", kRegistryRoot, subKey)
              : snprintf(keyPath, sizeof keyPath, "%s", kRegistryRoot);
  // A key path too long for the handle is reported as NotFound, so no handle ever holds a cut
  // path.
  if (n < 0 || static_cast<uint32_t>(n) >= sizeof keyPath) return DesktopStatus::NotFound;
  // A subkey must be found in the file. The root needs only a sound file, or no file at all.
  if (subKey != nullptr && subKey[0] != '\0') {
    status = RegFileFindKey(path, keyPath);
  } else {
    status = RegFileCheck(path, nullptr);  // the root is there when the file is sound
    if (status == DesktopStatus::NotFound) status = DesktopStatus::Ok;
  }
  if (status != DesktopStatus::Ok) return status;
  // The caller owns the handle and gives it back through NativeCloseRegistryKey.
  DesktopKey* opened = static_cast<DesktopKey*>(malloc(sizeof(DesktopKey)));
  if (opened == nullptr) return DesktopStatus::IoError;
  // n leaves out the NUL, so n + 1 bytes copy the whole path. It fits because n was checked to be
  // below kRegistryKeyPathSize.
  memcpy(opened->path, keyPath, static_cast<size_t>(n) + 1);
  *key = opened;
  return DesktopStatus::Ok;
}

// Every early failure sets *size to 0, so the caller never reads a stale size. Otherwise
// RegFileQueryValue fills data and size from the file as it is now.
DesktopStatus NativeQueryRegistryValue(DesktopKey* key, const char* name, char* data, uint32_t* size) {
  if (key == nullptr || size == nullptr) {
    if (size != nullptr) *size = 0;
    return DesktopStatus::BadArgument;
  }
  char path[DesktopMaxPath * 4 + 16];
  DesktopStatus status = PosixRegistryFilePath(path, sizeof path);
  if (status != DesktopStatus::Ok) {
    *size = 0;
    return status;
  }
  return RegFileQueryValue(path, key->path, name, data, size);
}

DesktopStatus NativeSetRegistryValue(DesktopKey* key, const char* name, const char* data, uint32_t size) {
  if (key == nullptr) return DesktopStatus::BadArgument;
  char path[DesktopMaxPath * 4 + 16];
  DesktopStatus status = PosixRegistryFilePath(path, sizeof path);
  if (status != DesktopStatus::Ok) return status;
  // The string goes to the file through RegFileSetString, and the handle keeps no copy of it.
  return RegFileSetString(path, key->path, name, data, size);
}

DesktopStatus NativeCloseRegistryKey(DesktopKey* key) {
  if (key == nullptr) return DesktopStatus::BadArgument;
  // Only frees the path copy; nothing is written back.
  free(key);
  return DesktopStatus::Ok;
}
