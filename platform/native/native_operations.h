// The operations each backend of the desktop services (platform/posix,
// platform/win32) defines under these names.  native_services.cpp gathers
// them with the buffered file operations (platform/buffered_file.h) into
// NativeDesktopServices, the one table of the build; only the backends and
// that table see this header.
#ifndef KRV_PLATFORM_NATIVE_OPERATIONS_H
#define KRV_PLATFORM_NATIVE_OPERATIONS_H

#include <stdint.h>

#include "platform/desktop_services.h"

DesktopStatus NativeOpenFile(const char* path, DesktopOpenMode mode, DesktopFile** file);
DesktopStatus NativeCopyFile(const char* from, const char* to);
DesktopStatus NativeMoveFile(const char* from, const char* to);
DesktopStatus NativeDeleteFile(const char* path);
DesktopStatus NativeReplaceFile(const char* from, const char* to);
DesktopStatus NativeOpenRegistryKey(const char* subKey, DesktopKey** key);
DesktopStatus NativeQueryRegistryValue(DesktopKey* key, const char* name, char* data, uint32_t* size);
DesktopStatus NativeSetRegistryValue(DesktopKey* key, const char* name, const char* data, uint32_t size);
DesktopStatus NativeCloseRegistryKey(DesktopKey* key);
DesktopStatus NativeReadProfileString(const char* section, const char* key, const char* defaultValue, char* out,
                                      uint32_t outSize, const char* fileName, uint32_t* length);
DesktopStatus NativeReadLocaleDateOrder(char* out, uint32_t outSize);

#endif
