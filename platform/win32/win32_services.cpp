// The Win32 backend's table and its error mapping.
#include "platform/win32/win32_backend.h"

#include <windows.h>

const DesktopServices NativeDesktopServices = {
    Win32OpenFile,          BufferedFileRead,       BufferedFileView,
    BufferedFileSkip,       BufferedFileWrite,      BufferedFileSizeOf,
    BufferedFileRewind,     BufferedFileSetEnd,     BufferedFileFlush,
    BufferedFileClose,      Win32CopyFile,
    Win32MoveFile,          Win32DeleteFile,        Win32ReplaceFile,        Win32OpenRegistryKey,
    Win32QueryRegistryValue, Win32SetRegistryValue, Win32CloseRegistryKey,
    Win32ReadProfileString, Win32ReadLocaleDateOrder,
};

int Win32StatusFromError(unsigned long error) {
  switch (error) {
    case ERROR_SUCCESS:
      return DesktopOk;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
      return DesktopNotFound;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_UNABLE_TO_REMOVE_REPLACED:  // a replace whose target is open elsewhere
      return DesktopSharing;
    case ERROR_PIPE_BUSY:
      return DesktopNotRegular;
    case ERROR_WRITE_PROTECT:
      return DesktopReadOnly;
    case ERROR_ACCESS_DENIED:
      return DesktopDenied;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return DesktopNoSpace;
    case ERROR_MORE_DATA:
    case ERROR_INSUFFICIENT_BUFFER:
      return DesktopTooSmall;
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_HANDLE:
      return DesktopBadArgument;
    default:
      return DesktopIoError;
  }
}
