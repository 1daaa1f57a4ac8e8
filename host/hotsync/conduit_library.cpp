/*
 * Finds the conduit library, opens it with the platform's loader and binds its exports by name.
 * Exports that are missing stay null, except OpenConduit, without which the load fails. On POSIX
 * the conduit, if it exports the setter, is also given a barrier that flushes the virtual
 * handheld's changes. The program's folder comes from the system where possible and from argv0
 * otherwise.
 */
#include "host/hotsync/conduit_library.h"

#include <filesystem>

#include "host/sync_manager/virtual_handheld.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

#if defined(_WIN32)
const char kLibraryName[] = "KRVConduit.dll";
const char kInstalledLibraryFolder[] = "bin";

std::string ProgramFolderOf(const char* argv0) {
  char path[MAX_PATH] = {};
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  // GetModuleFileNameA returns MAX_PATH when it truncates, so that counts as failure too. The
  // fallback is argv0's folder, or "." when argv0 is null.
  if (n == 0 || n >= MAX_PATH) return std::filesystem::path(argv0 != nullptr ? argv0 : ".").parent_path().string();
  return std::filesystem::path(path).parent_path().string();
}

void* Open(const std::string& path, std::string* error) {
  HMODULE module = LoadLibraryA(path.c_str());
  if (module == nullptr) *error = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
  return reinterpret_cast<void*>(module);
}

void* Symbol(void* handle, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(handle), name));
}
#else
const char kLibraryName[] = "libKRVConduit.so";
const char kInstalledLibraryFolder[] = "lib";

std::string ProgramFolderOf(const char* argv0) {
  std::error_code ignored;
  // On failure read_symlink leaves the path empty with its error ignored, which selects the argv0
  // fallback.
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ignored);
  if (self.empty()) self = std::filesystem::absolute(argv0 != nullptr ? argv0 : ".", ignored);
  return self.parent_path().string();
}

void* Open(const std::string& path, std::string* error) {
  // RTLD_NOW resolves every symbol at load, so a missing dependency fails here rather than
  // mid-session. RTLD_LOCAL keeps the library's symbols from resolving those of later loads.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = dlerror();
    *error = "cannot load " + path + (reason != nullptr ? std::string(": ") + reason : "");
  }
  return handle;
}

void* Symbol(void* handle, const char* name) { return dlsym(handle, name); }
#endif

#if !defined(_WIN32)
// The virtual handheld's answered changes reach the disk before any step of
// the desktop's files that counts on them: the POSIX conduit exports
// PosixSetFlushBarrier (platform/posix/posix_flush_barrier.h), taking a
// barrier of this type.  A handheld on the network keeps its own changes;
// this flushes nothing then.
typedef int (*FlushBarrier)(void* context);
// Maps any non-zero flush result to 1; the context is not used.
int FlushVirtualHandheld(void*) { return VirtualHandheldFlushChanges() == 0 ? 0 : 1; }
#endif

// Turns the looked-up address into the export's function-pointer type; a name not found leaves
// *out null.
template <typename F>
void Bind(void* handle, const char* name, F* out) {
  *out = reinterpret_cast<F>(Symbol(handle, name));
}

}  // namespace

std::string ProgramFolder(const char* argv0) { return ProgramFolderOf(argv0); }

bool LoadConduitLibrary(const std::string& path, const char* argv0, ConduitLibrary* out,
                        std::string* error) {
  std::string file = path;
  if (file.empty()) {
    // Beside the command (a build tree), else in the installed library folder.
    std::filesystem::path folder(ProgramFolder(argv0));
    file = (folder / kLibraryName).string();
    std::error_code ignored;
    std::filesystem::path installed = folder.parent_path() / kInstalledLibraryFolder / kLibraryName;
    // The copy beside the program wins. If neither file exists, the beside path is still tried, so
    // the error names it.
    if (!std::filesystem::exists(file, ignored) && std::filesystem::exists(installed, ignored)) {
      file = installed.string();
    }
  }
  void* handle = Open(file, error);
  if (handle == nullptr) return false;
  ConduitLibrary library;
  library.handle = handle;
  Bind(handle, "OpenConduit", &library.openConduit);
  Bind(handle, "GetConduitName", &library.getConduitName);
  Bind(handle, "GetConduitVersion", &library.getConduitVersion);
  Bind(handle, "GetConduitInfo", &library.getConduitInfo);
  Bind(handle, "ConfigureConduit", &library.configureConduit);
  if (library.openConduit == nullptr) {
    *error = file + " does not export OpenConduit";
    return false;
  }
#if !defined(_WIN32)
  // The POSIX conduit takes the barrier (the Windows one has no such export).
  void (*setFlushBarrier)(FlushBarrier, void*) = nullptr;
  Bind(handle, "PosixSetFlushBarrier", &setFlushBarrier);
  // The barrier is set before the library is handed back, so it is in place before the caller
  // opens the conduit.
  if (setFlushBarrier != nullptr) setFlushBarrier(FlushVirtualHandheld, nullptr);
#endif
  *out = library;
  return true;
}
