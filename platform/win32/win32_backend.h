// Internals shared by the files of the Win32 backend of the desktop
// services: the backend's operations and its one error mapping.
#ifndef KRV_PLATFORM_WIN32_BACKEND_H
#define KRV_PLATFORM_WIN32_BACKEND_H

#include <stdint.h>
#include "platform/buffered_file.h"
#include "platform/desktop_services.h"
#include "platform/native/native_operations.h"

// Maps a GetLastError / registry result code to a DesktopStatus (the one
// place that does).
DesktopStatus Win32StatusFromError(unsigned long error);

#endif
