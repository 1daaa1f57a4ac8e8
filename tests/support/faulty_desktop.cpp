/*
 * Wraps the native desktop services in a test double that counts every call by operation and can
 * fail chosen calls or run a callback at the n-th call. Each wrapper calls Check first. An
 * injected non-Ok status is returned in place of the real call, with the outputs cleared.
 * Otherwise the call goes to the real services. Opened file handles are mapped to their paths, so
 * a fault keyed by a path suffix also matches later reads, writes and closes on that handle. All
 * state sits in file-scope variables, so constructing a FaultyDesktop resets the counts and plans
 * of any earlier one.
 */
#include "tests/support/faulty_desktop.h"

#include <map>
#include <utility>
#include <vector>

namespace krvtest {
namespace {

// The seen counter counts only calls that pass both the operation filter and the path-suffix
// filter, so nth is 1-based within those calls.
struct PlannedFault {
  DesktopFault fault;
  uint32_t seen = 0;  // matching calls so far
};

// Faults are kept in the order they were added. Check returns at the first fault that fires, so a
// fault listed after it never counts that call.
std::vector<PlannedFault> plan;
// Unlike a fault, an action is matched against the shared per-operation counter, whatever the
// path.
struct PlannedAction {
  DesktopOp operation;
  uint32_t nth;
  std::function<void()> action;
};
std::vector<PlannedAction> actions;
// Indexed by the operation's enum value. The constructor zeroes these counters and the destructor
// does not.
uint32_t calls[static_cast<int>(DesktopOp::Count)];
// Keys are handle pointers.
std::map<const void*, std::string> openPaths;  // file or key -> path it was opened by
const DesktopServices* real = &NativeDesktopServices;

// For example, with "a/b.ini" and ".ini", the size check passes (7 >= 4) and the comparison starts
// at index 3.
bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Counts the call and returns the injected status, or Ok to let it through.
DesktopStatus Check(DesktopOp operation, const std::string& path) {
  // The counter is raised before matching, so the first call matches nth == 1. Actions run before
  // faults, so an action still runs on a call that then fails.
  ++calls[static_cast<int>(operation)];
  for (const PlannedAction& planned : actions) {
    if (planned.operation == operation && planned.nth == calls[static_cast<int>(operation)]) planned.action();
  }
  for (PlannedFault& planned : plan) {
    if (planned.fault.operation != operation) continue;
    if (!planned.fault.pathSuffix.empty() && !EndsWith(path, planned.fault.pathSuffix)) continue;
    ++planned.seen;
    // For example, with nth = 2 and fromThenOn set, the first match passes, the second fails, and
    // the third and every later one fail too.
    if (planned.seen == planned.fault.nth ||
        (planned.fault.fromThenOn && planned.seen > planned.fault.nth)) {
      return planned.fault.status;
    }
  }
  return DesktopStatus::Ok;
}

// An unknown handle yields an empty path, which a fault with a suffix never matches but a fault
// without a suffix does.
std::string PathOf(const void* handle) {
  auto found = openPaths.find(handle);
  return found != openPaths.end() ? found->second : std::string();
}

// A null string is treated as an empty path.
std::string Text(const char* text) { return text != nullptr ? text : ""; }

DesktopStatus OpenFile(const char* path, DesktopOpenMode mode, DesktopFile** file) {
  if (DesktopStatus injected = Check(DesktopOp::OpenFile, Text(path)); injected != DesktopStatus::Ok) {
    // The handle is nulled, so a caller that ignores the status cannot use a stale value.
    if (file != nullptr) *file = nullptr;
    return injected;
  }
  DesktopStatus status = real->openFile(path, mode, file);
  // The path is recorded only on success, which is when *file holds a real handle.
  if (status == DesktopStatus::Ok) openPaths[*file] = Text(path);
  return status;
}
DesktopStatus ReadFile(DesktopFile* file, void* buffer, uint32_t length, uint32_t* done) {
  if (DesktopStatus injected = Check(DesktopOp::ReadFile, PathOf(file)); injected != DesktopStatus::Ok) {
    if (done != nullptr) *done = 0;
    return injected;
  }
  return real->readFile(file, buffer, length, done);
}
// A view of a file's bytes is a read: it is counted and failed as ReadFile,
// so a plan that fails the n-th read reaches the line reader too.
DesktopStatus ViewFile(DesktopFile* file, const uint8_t** bytes, uint32_t* available) {
  // The view is reported empty, with no bytes and zero available, when a fault fires.
  if (DesktopStatus injected = Check(DesktopOp::ReadFile, PathOf(file)); injected != DesktopStatus::Ok) {
    if (bytes != nullptr) *bytes = nullptr;
    if (available != nullptr) *available = 0;
    return injected;
  }
  return real->viewFile(file, bytes, available);
}
// Consuming viewed bytes makes no call of the operating system: passed on.
DesktopStatus SkipFile(DesktopFile* file, uint32_t count) { return real->skipFile(file, count); }
DesktopStatus WriteFile(DesktopFile* file, const void* data, uint32_t length, uint32_t* done) {
  if (DesktopStatus injected = Check(DesktopOp::WriteFile, PathOf(file)); injected != DesktopStatus::Ok) {
    if (done != nullptr) *done = 0;
    return injected;
  }
  return real->writeFile(file, data, length, done);
}
DesktopStatus FileSize(DesktopFile* file, uint32_t* size) {
  if (DesktopStatus injected = Check(DesktopOp::FileSize, PathOf(file)); injected != DesktopStatus::Ok) {
    if (size != nullptr) *size = 0;
    return injected;
  }
  return real->fileSize(file, size);
}
DesktopStatus RewindFile(DesktopFile* file) {
  if (DesktopStatus injected = Check(DesktopOp::RewindFile, PathOf(file)); injected != DesktopStatus::Ok) return injected;
  return real->rewindFile(file);
}
DesktopStatus SetEndOfFile(DesktopFile* file) {
  if (DesktopStatus injected = Check(DesktopOp::SetEndOfFile, PathOf(file)); injected != DesktopStatus::Ok) return injected;
  return real->setEndOfFile(file);
}
DesktopStatus FlushFile(DesktopFile* file) {
  if (DesktopStatus injected = Check(DesktopOp::FlushFile, PathOf(file)); injected != DesktopStatus::Ok) return injected;
  return real->flushFile(file);
}
DesktopStatus CloseFile(DesktopFile* file) {
  // The real close and the map erase run even when a failure is injected, so the handle is still
  // released. The injected status overrides the real one.
  DesktopStatus injected = Check(DesktopOp::CloseFile, PathOf(file));
  openPaths.erase(file);
  DesktopStatus status = real->closeFile(file);
  return injected != DesktopStatus::Ok ? injected : status;
}
DesktopStatus CopyFile(const char* from, const char* to) {
  // Copy faults match against the destination path.
  if (DesktopStatus injected = Check(DesktopOp::CopyFile, Text(to)); injected != DesktopStatus::Ok) return injected;
  return real->copyFile(from, to);
}
DesktopStatus MoveFile(const char* from, const char* to) {
  // Move faults match against the source path, unlike copy and replace.
  if (DesktopStatus injected = Check(DesktopOp::MoveFile, Text(from)); injected != DesktopStatus::Ok) return injected;
  return real->moveFile(from, to);
}
DesktopStatus DeleteFile(const char* path) {
  if (DesktopStatus injected = Check(DesktopOp::DeleteFile, Text(path)); injected != DesktopStatus::Ok) return injected;
  return real->deleteFile(path);
}
DesktopStatus ReplaceFile(const char* from, const char* to) {
  // Replace faults match against the destination path.
  if (DesktopStatus injected = Check(DesktopOp::ReplaceFile, Text(to)); injected != DesktopStatus::Ok) return injected;
  return real->replaceFile(from, to);
}
DesktopStatus OpenRegistryKey(const char* subKey, DesktopKey** key) {
  if (DesktopStatus injected = Check(DesktopOp::OpenRegistryKey, Text(subKey)); injected != DesktopStatus::Ok) {
    if (key != nullptr) *key = nullptr;
    return injected;
  }
  return real->openRegistryKey(subKey, key);
}
DesktopStatus QueryRegistryValue(DesktopKey* key, const char* name, char* data, uint32_t* size) {
  // Registry faults match against the value name, not the key.
  if (DesktopStatus injected = Check(DesktopOp::QueryRegistryValue, Text(name)); injected != DesktopStatus::Ok) return injected;
  return real->queryRegistryValue(key, name, data, size);
}
DesktopStatus SetRegistryValue(DesktopKey* key, const char* name, const char* data, uint32_t size) {
  if (DesktopStatus injected = Check(DesktopOp::SetRegistryValue, Text(name)); injected != DesktopStatus::Ok) return injected;
  return real->setRegistryValue(key, name, data, size);
}
DesktopStatus CloseRegistryKey(DesktopKey* key) {
  // With an empty path, only faults without a suffix can match. The real close still runs, as for
  // files.
  DesktopStatus injected = Check(DesktopOp::CloseRegistryKey, "");
  DesktopStatus status = real->closeRegistryKey(key);
  return injected != DesktopStatus::Ok ? injected : status;
}
DesktopStatus ReadProfileString(const char* section, const char* key, const char* defaultValue, char* out,
                      uint32_t outSize, const char* fileName, uint32_t* length) {
  // Profile faults match against the file name. On failure the output becomes an empty string, if
  // there is room for one.
  if (DesktopStatus injected = Check(DesktopOp::ReadProfileString, Text(fileName)); injected != DesktopStatus::Ok) {
    if (out != nullptr && outSize > 0) out[0] = '\0';
    if (length != nullptr) *length = 0;
    return injected;
  }
  return real->readProfileString(section, key, defaultValue, out, outSize, fileName, length);
}
DesktopStatus ReadLocaleDateOrder(char* out, uint32_t outSize) {
  if (DesktopStatus injected = Check(DesktopOp::ReadLocaleDateOrder, ""); injected != DesktopStatus::Ok) {
    if (out != nullptr && outSize > 0) out[0] = '\0';
    return injected;
  }
  return real->readLocaleDateOrder(out, outSize);
}

// The pointers are positional, so this order must follow the field order of DesktopServices.
const DesktopServices faultyServices = {
    OpenFile,        ReadFile,           ViewFile,         SkipFile,
    WriteFile,       FileSize,           RewindFile,
    SetEndOfFile,    FlushFile,          CloseFile,        CopyFile,         MoveFile,
    DeleteFile,      ReplaceFile,        OpenRegistryKey,    QueryRegistryValue, SetRegistryValue, CloseRegistryKey,
    ReadProfileString, ReadLocaleDateOrder,
};

}  // namespace

// ViewFile is counted as ReadFile and SkipFile is not counted, so neither has a name here.
const char* DesktopOpName(DesktopOp operation) {
  static const char* const names[] = {
      "OpenFile",        "ReadFile",           "WriteFile",        "FileSize",         "RewindFile",
      "SetEndOfFile",    "FlushFile",          "CloseFile",        "CopyFile",         "MoveFile",
      "DeleteFile",      "ReplaceFile",        "OpenRegistryKey",  "QueryRegistryValue", "SetRegistryValue",
      "CloseRegistryKey", "ReadProfileString", "ReadLocaleDateOrder",
  };
  static_assert(sizeof names / sizeof names[0] == static_cast<size_t>(DesktopOp::Count), "one name per operation");
  int index = static_cast<int>(operation);
  // An out-of-range value yields "?" instead of reading past the table.
  return index >= 0 && index < static_cast<int>(DesktopOp::Count) ? names[index] : "?";
}

// The state is cleared before the table is installed, so no call from this instance sees plans
// left by an earlier one.
FaultyDesktop::FaultyDesktop() {
  plan.clear();
  actions.clear();
  openPaths.clear();
  for (uint32_t& count : calls) count = 0;
  UseDesktopServices(&faultyServices);
}

FaultyDesktop::~FaultyDesktop() {
  // nullptr goes to UseDesktopServices before the state is cleared. The call counters are left as
  // they are.
  UseDesktopServices(nullptr);
  plan.clear();
  actions.clear();
  openPaths.clear();
}

// Each added fault starts with its own counter at zero.
void FaultyDesktop::Add(const DesktopFault& fault) { plan.push_back(PlannedFault{fault, 0}); }

void FaultyDesktop::RunAtCall(DesktopOp operation, uint32_t nth, std::function<void()> action) {
  actions.push_back(PlannedAction{operation, nth, std::move(action)});
}

uint32_t FaultyDesktop::Calls(DesktopOp operation) const { return calls[static_cast<int>(operation)]; }

}  // namespace krvtest
