// Internals shared by the files of the Win32 backend of the desktop
// services: the backend's operations and its one error mapping.
#ifndef KRV_PLATFORM_WIN32_BACKEND_H
#define KRV_PLATFORM_WIN32_BACKEND_H

#include <stdint.h>
#include "platform/buffered_file.h"
#include "platform/desktop_services.h"

// Maps a GetLastError / registry result code to a DesktopStatus (the one
// place that does).
DesktopStatus Win32StatusFromError(unsigned long error);

// The backend's operations, gathered into NativeDesktopServices with the
// buffered file operations of platform/buffered_file.h.
DesktopStatus Win32OpenFile(const char* path, DesktopOpenMode mode, DesktopFile** file);
DesktopStatus Win32CopyFile(const char* from, const char* to);
DesktopStatus Win32MoveFile(const char* from, const char* to);
DesktopStatus Win32DeleteFile(const char* path);
DesktopStatus Win32ReplaceFile(const char* from, const char* to);
DesktopStatus Win32OpenRegistryKey(const char* subKey, DesktopKey** key);
DesktopStatus Win32QueryRegistryValue(DesktopKey* key, const char* name, char* data, uint32_t* size);
DesktopStatus Win32SetRegistryValue(DesktopKey* key, const char* name, const char* data, uint32_t size);
DesktopStatus Win32CloseRegistryKey(DesktopKey* key);
DesktopStatus Win32ReadProfileString(const char* section, const char* key, const char* defaultValue,
                           char* out, uint32_t outSize, const char* fileName, uint32_t* length);
DesktopStatus Win32ReadLocaleDateOrder(char* out, uint32_t outSize);

#endif
