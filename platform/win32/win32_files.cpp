// Files of the Win32 backend.
//
// Every file is opened with CreateFileA and share mode 0, so a second opener
// fails with a sharing violation.  The open handle becomes a DesktopFile of
// the one buffered layer (platform/buffered_file.h); the raw operations
// beneath it are defined here.
//
// Only disk files are opened: a "\\.\" device path is refused before it is
// opened, and a handle whose GetFileType is not FILE_TYPE_DISK (a console,
// the NUL device, a named pipe, a COM port) is closed and refused, as is a
// folder; all with DesktopStatus::NotRegular.
//
// Copying goes through a temporary file beside the target ("<to>.copying",
// flushed to the disk) that is then put in the target's place in one step,
// so that a copy that fails half-way leaves the old target whole; a
// temporary left by a killed copy is overwritten by the next.  Replacing
// keeps the target's attributes (ReplaceFileA, on full paths, the attributes
// put back where it does not keep them) when there is a target, else moves
// with write-through (MoveFileExA).
#include "platform/win32/win32_backend.h"

#include <stdlib.h>
#include <string.h>
#include <windows.h>

static DesktopStatus LastStatus(void) { return Win32StatusFromError(GetLastError()); }

// Whether `path` names a device: "\\.\NAME", or "\\?\" followed by anything
// but a drive ("\\?\C:\...") or a share ("\\?\UNC\...").
static bool IsDevicePath(const char* path) {
  auto separator = [](char c) { return c == '\\' || c == '/'; };
  if (!separator(path[0]) || !separator(path[1]) || (path[2] != '.' && path[2] != '?') ||
      !separator(path[3])) {
    return false;
  }
  if (path[2] == '.') return true;
  const char* rest = path + 4;
  bool drive = ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z')) && rest[1] == ':';
  bool share = (rest[0] == 'U' || rest[0] == 'u') && (rest[1] == 'N' || rest[1] == 'n') &&
               (rest[2] == 'C' || rest[2] == 'c') && separator(rest[3]);
  return !drive && !share;
}

// Whether `path` names an existing folder.
static bool IsFolder(const char* path) {
  DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

DesktopStatus NativeOpenFile(const char* path, DesktopOpenMode mode, DesktopFile** file) {
  if (file == nullptr) return DesktopStatus::BadArgument;
  *file = nullptr;
  if (path == nullptr) return DesktopStatus::BadArgument;
  DWORD access;
  DWORD disposition;
  switch (mode) {
    case OpenReadExisting: access = GENERIC_READ; disposition = OPEN_EXISTING; break;
    case OpenWriteExisting: access = GENERIC_WRITE; disposition = OPEN_EXISTING; break;
    case OpenWriteAlways: access = GENERIC_WRITE; disposition = OPEN_ALWAYS; break;
    case OpenWriteCreateAlways: access = GENERIC_WRITE; disposition = CREATE_ALWAYS; break;
    default: return DesktopStatus::BadArgument;
  }
  if (IsDevicePath(path)) return DesktopStatus::NotRegular;
  HANDLE handle = CreateFileA(path, access, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED && IsFolder(path)) return DesktopStatus::NotRegular;
    return Win32StatusFromError(error);
  }
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    return DesktopStatus::NotRegular;
  }
  return BufferedFileAdopt(reinterpret_cast<intptr_t>(handle), mode != OpenReadExisting,
                           mode == OpenWriteCreateAlways, file);
}

static HANDLE Handle(intptr_t raw) { return reinterpret_cast<HANDLE>(raw); }

DesktopStatus RawFileRead(intptr_t raw, void* buffer, uint32_t length, uint32_t* got) {
  *got = 0;
  DWORD read = 0;
  if (!ReadFile(Handle(raw), buffer, length, &read, nullptr)) return LastStatus();
  *got = read;
  return DesktopStatus::Ok;
}

DesktopStatus RawFileWrite(intptr_t raw, const void* data, uint32_t length) {
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  uint32_t written = 0;
  while (written < length) {
    DWORD put = 0;
    if (!WriteFile(Handle(raw), bytes + written, length - written, &put, nullptr)) return LastStatus();
    if (put == 0) return DesktopStatus::NoSpace;  // nothing taken: the disk is full
    written += put;
  }
  return DesktopStatus::Ok;
}

DesktopStatus RawFileSize(intptr_t raw, uint32_t* size) {
  *size = 0;
  DWORD high = 0;
  DWORD low = GetFileSize(Handle(raw), &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return LastStatus();
  *size = high != 0 ? 0xFFFFFFFFu : low;
  return DesktopStatus::Ok;
}

DesktopStatus RawFileSeekStart(intptr_t raw) {
  SetLastError(NO_ERROR);
  if (SetFilePointer(Handle(raw), 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
      GetLastError() != NO_ERROR) {
    return LastStatus();
  }
  return DesktopStatus::Ok;
}

DesktopStatus RawFileCut(intptr_t raw) { return SetEndOfFile(Handle(raw)) ? DesktopStatus::Ok : LastStatus(); }

DesktopStatus RawFileSync(intptr_t raw) { return FlushFileBuffers(Handle(raw)) ? DesktopStatus::Ok : LastStatus(); }

DesktopStatus RawFileClose(intptr_t raw) { return CloseHandle(Handle(raw)) ? DesktopStatus::Ok : LastStatus(); }

// Forces a closed file onto the disk.
static DesktopStatus FlushPath(const char* path) {
  HANDLE handle = CreateFileA(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastStatus();
  DesktopStatus status = FlushFileBuffers(handle) ? DesktopStatus::Ok : LastStatus();
  if (!CloseHandle(handle) && status == DesktopStatus::Ok) status = LastStatus();
  return status;
}

// Whether `path` can be a source: an existing disk file, not a device
// name (NUL, COM1 ...), a pipe or a folder.  It is opened for its
// attributes only, which neither blocks nor conflicts with a holder.
static DesktopStatus CheckSource(const char* path) {
  if (IsDevicePath(path)) return DesktopStatus::NotRegular;
  HANDLE handle = CreateFileA(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastStatus();
  DesktopStatus status = DesktopStatus::Ok;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    status = DesktopStatus::NotRegular;
  } else if (!GetFileInformationByHandle(handle, &info)) {
    status = LastStatus();
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    status = DesktopStatus::NotRegular;
  }
  CloseHandle(handle);
  return status;
}

DesktopStatus NativeCopyFile(const char* from, const char* to) {
  if (from == nullptr || to == nullptr) return DesktopStatus::BadArgument;
  static const char kSuffix[] = ".copying";
  char temporary[MAX_PATH + sizeof kSuffix];
  size_t toLength = strlen(to);
  if (toLength + sizeof kSuffix > sizeof temporary) return DesktopStatus::BadArgument;
  memcpy(temporary, to, toLength);
  memcpy(temporary + toLength, kSuffix, sizeof kSuffix);
  DesktopStatus status = CheckSource(from);
  if (status != DesktopStatus::Ok) return status;
  if (IsDevicePath(to) || IsFolder(to)) return DesktopStatus::NotRegular;
  // A temporary left by a copy that was killed is overwritten.  A copy that
  // fails part-way (a full disk) can leave part of one behind (Wine's
  // CopyFileA does): it is removed like any other failed copy's.
  if (!CopyFileA(from, temporary, FALSE)) {
    status = LastStatus();
    DeleteFileA(temporary);
    return status;
  }
  // The copy takes the source's attributes; a read-only one could be neither
  // flushed nor replaced.
  DWORD attributes = GetFileAttributesA(temporary);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    SetFileAttributesA(temporary, attributes & ~FILE_ATTRIBUTE_READONLY);
  }
  status = FlushPath(temporary);
  if (status == DesktopStatus::Ok) status = NativeReplaceFile(temporary, to);
  if (status != DesktopStatus::Ok) DeleteFileA(temporary);
  return status;
}

DesktopStatus NativeMoveFile(const char* from, const char* to) {
  if (from == nullptr || to == nullptr) return DesktopStatus::BadArgument;
  DesktopStatus status = CheckSource(from);
  if (status != DesktopStatus::Ok) return status;
  if (IsDevicePath(to)) return DesktopStatus::NotRegular;
  return MoveFileExA(from, to, MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH) ? DesktopStatus::Ok : LastStatus();
}

DesktopStatus NativeDeleteFile(const char* path) {
  if (path == nullptr) return DesktopStatus::BadArgument;
  return DeleteFileA(path) ? DesktopStatus::Ok : LastStatus();
}

DesktopStatus NativeReplaceFile(const char* from, const char* to) {
  if (from == nullptr || to == nullptr) return DesktopStatus::BadArgument;
  DesktopStatus status = CheckSource(from);
  if (status != DesktopStatus::Ok) return status;
  if (IsDevicePath(to)) return DesktopStatus::NotRegular;
  DWORD attributes = GetFileAttributesA(to);
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return DesktopStatus::NotRegular;
    // The target keeps its attributes, its security and its creation time.
    // Full paths: some implementations cannot place their work file beside
    // a name without a folder.
    char fullFrom[MAX_PATH];
    char fullTo[MAX_PATH];
    DWORD fromLength = GetFullPathNameA(from, sizeof fullFrom, fullFrom, nullptr);
    DWORD toLength = GetFullPathNameA(to, sizeof fullTo, fullTo, nullptr);
    if (fromLength == 0 || fromLength >= sizeof fullFrom || toLength == 0 || toLength >= sizeof fullTo) {
      return DesktopStatus::BadArgument;
    }
    if (!ReplaceFileA(fullTo, fullFrom, nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
      return LastStatus();
    }
    // Where the replace does not carry the attributes over itself (Wine),
    // they are put back; the content is in place either way.
    if (GetFileAttributesA(fullTo) != attributes) SetFileAttributesA(fullTo, attributes);
    return DesktopStatus::Ok;
  }
  const DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
  return MoveFileExA(from, to, flags) ? DesktopStatus::Ok : LastStatus();
}
