// The desktop services of this build: the backend's operations
// (native_operations.h) with the buffered file operations, in the order of
// DesktopServices.
#include "platform/buffered_file.h"
#include "platform/desktop_services.h"
#include "platform/native/native_operations.h"

const DesktopServices NativeDesktopServices = {
    NativeOpenFile,          BufferedFileRead,       BufferedFileView,
    BufferedFileSkip,        BufferedFileWrite,      BufferedFileSizeOf,
    BufferedFileRewind,      BufferedFileSetEnd,     BufferedFileFlush,
    BufferedFileClose,       NativeCopyFile,         NativeMoveFile,
    NativeDeleteFile,        NativeReplaceFile,      NativeOpenRegistryKey,
    NativeQueryRegistryValue, NativeSetRegistryValue, NativeCloseRegistryKey,
    NativeReadProfileString, NativeReadLocaleDateOrder,
};
