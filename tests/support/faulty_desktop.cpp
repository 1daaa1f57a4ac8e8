#include "tests/support/faulty_desktop.h"

#include <map>
#include <utility>
#include <vector>

namespace krvtest {
namespace {

struct PlannedFault {
  DesktopFault fault;
  uint32_t seen = 0;  // matching calls so far
};

std::vector<PlannedFault> plan;
struct PlannedAction {
  DesktopOp operation;
  uint32_t nth;
  std::function<void()> action;
};
std::vector<PlannedAction> actions;
uint32_t calls[static_cast<int>(DesktopOp::Count)];
std::map<const void*, std::string> openPaths;  // file or key -> path it was opened by
const DesktopServices* real = &NativeDesktopServices;

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Counts the call and returns the injected status, or 0 to let it through.
int Check(DesktopOp operation, const std::string& path) {
  ++calls[static_cast<int>(operation)];
  for (const PlannedAction& planned : actions) {
    if (planned.operation == operation && planned.nth == calls[static_cast<int>(operation)]) planned.action();
  }
  for (PlannedFault& planned : plan) {
    if (planned.fault.operation != operation) continue;
    if (!planned.fault.pathSuffix.empty() && !EndsWith(path, planned.fault.pathSuffix)) continue;
    ++planned.seen;
    if (planned.seen == planned.fault.nth ||
        (planned.fault.fromThenOn && planned.seen > planned.fault.nth)) {
      return planned.fault.status;
    }
  }
  return 0;
}

std::string PathOf(const void* handle) {
  auto found = openPaths.find(handle);
  return found != openPaths.end() ? found->second : std::string();
}

std::string Text(const char* text) { return text != nullptr ? text : ""; }

int OpenFile(const char* path, int mode, DesktopFile** file) {
  if (int injected = Check(DesktopOp::OpenFile, Text(path))) {
    if (file != nullptr) *file = nullptr;
    return injected;
  }
  int status = real->openFile(path, mode, file);
  if (status == DesktopOk) openPaths[*file] = Text(path);
  return status;
}
int ReadFile(DesktopFile* file, void* buffer, uint32_t length, uint32_t* done) {
  if (int injected = Check(DesktopOp::ReadFile, PathOf(file))) {
    if (done != nullptr) *done = 0;
    return injected;
  }
  return real->readFile(file, buffer, length, done);
}
// A view of a file's bytes is a read: it is counted and failed as ReadFile,
// so a plan that fails the n-th read reaches the line reader too.
int ViewFile(DesktopFile* file, const uint8_t** bytes, uint32_t* available) {
  if (int injected = Check(DesktopOp::ReadFile, PathOf(file))) {
    if (bytes != nullptr) *bytes = nullptr;
    if (available != nullptr) *available = 0;
    return injected;
  }
  return real->viewFile(file, bytes, available);
}
// Consuming viewed bytes makes no call of the operating system: passed on.
int SkipFile(DesktopFile* file, uint32_t count) { return real->skipFile(file, count); }
int WriteFile(DesktopFile* file, const void* data, uint32_t length, uint32_t* done) {
  if (int injected = Check(DesktopOp::WriteFile, PathOf(file))) {
    if (done != nullptr) *done = 0;
    return injected;
  }
  return real->writeFile(file, data, length, done);
}
int FileSize(DesktopFile* file, uint32_t* size) {
  if (int injected = Check(DesktopOp::FileSize, PathOf(file))) {
    if (size != nullptr) *size = 0;
    return injected;
  }
  return real->fileSize(file, size);
}
int RewindFile(DesktopFile* file) {
  if (int injected = Check(DesktopOp::RewindFile, PathOf(file))) return injected;
  return real->rewindFile(file);
}
int SetEndOfFile(DesktopFile* file) {
  if (int injected = Check(DesktopOp::SetEndOfFile, PathOf(file))) return injected;
  return real->setEndOfFile(file);
}
int FlushFile(DesktopFile* file) {
  if (int injected = Check(DesktopOp::FlushFile, PathOf(file))) return injected;
  return real->flushFile(file);
}
int CloseFile(DesktopFile* file) {
  int injected = Check(DesktopOp::CloseFile, PathOf(file));
  openPaths.erase(file);
  int status = real->closeFile(file);
  return injected != 0 ? injected : status;
}
int CopyFile(const char* from, const char* to) {
  if (int injected = Check(DesktopOp::CopyFile, Text(to))) return injected;
  return real->copyFile(from, to);
}
int MoveFile(const char* from, const char* to) {
  if (int injected = Check(DesktopOp::MoveFile, Text(from))) return injected;
  return real->moveFile(from, to);
}
int DeleteFile(const char* path) {
  if (int injected = Check(DesktopOp::DeleteFile, Text(path))) return injected;
  return real->deleteFile(path);
}
int ReplaceFile(const char* from, const char* to) {
  if (int injected = Check(DesktopOp::ReplaceFile, Text(to))) return injected;
  return real->replaceFile(from, to);
}
int OpenRegistryKey(const char* subKey, DesktopKey** key) {
  if (int injected = Check(DesktopOp::OpenRegistryKey, Text(subKey))) {
    if (key != nullptr) *key = nullptr;
    return injected;
  }
  return real->openRegistryKey(subKey, key);
}
int QueryRegistryValue(DesktopKey* key, const char* name, char* data, uint32_t* size) {
  if (int injected = Check(DesktopOp::QueryRegistryValue, Text(name))) return injected;
  return real->queryRegistryValue(key, name, data, size);
}
int SetRegistryValue(DesktopKey* key, const char* name, const char* data, uint32_t size) {
  if (int injected = Check(DesktopOp::SetRegistryValue, Text(name))) return injected;
  return real->setRegistryValue(key, name, data, size);
}
int CloseRegistryKey(DesktopKey* key) {
  int injected = Check(DesktopOp::CloseRegistryKey, "");
  int status = real->closeRegistryKey(key);
  return injected != 0 ? injected : status;
}
int ReadProfileString(const char* section, const char* key, const char* defaultValue, char* out,
                      uint32_t outSize, const char* fileName, uint32_t* length) {
  if (int injected = Check(DesktopOp::ReadProfileString, Text(fileName))) {
    if (out != nullptr && outSize > 0) out[0] = '\0';
    if (length != nullptr) *length = 0;
    return injected;
  }
  return real->readProfileString(section, key, defaultValue, out, outSize, fileName, length);
}
int ReadLocaleDateOrder(char* out, uint32_t outSize) {
  if (int injected = Check(DesktopOp::ReadLocaleDateOrder, "")) {
    if (out != nullptr && outSize > 0) out[0] = '\0';
    return injected;
  }
  return real->readLocaleDateOrder(out, outSize);
}

const DesktopServices faultyServices = {
    OpenFile,        ReadFile,           ViewFile,         SkipFile,
    WriteFile,       FileSize,           RewindFile,
    SetEndOfFile,    FlushFile,          CloseFile,        CopyFile,         MoveFile,
    DeleteFile,      ReplaceFile,        OpenRegistryKey,    QueryRegistryValue, SetRegistryValue, CloseRegistryKey,
    ReadProfileString, ReadLocaleDateOrder,
};

}  // namespace

const char* DesktopOpName(DesktopOp operation) {
  static const char* const names[] = {
      "OpenFile",        "ReadFile",           "WriteFile",        "FileSize",         "RewindFile",
      "SetEndOfFile",    "FlushFile",          "CloseFile",        "CopyFile",         "MoveFile",
      "DeleteFile",      "ReplaceFile",        "OpenRegistryKey",  "QueryRegistryValue", "SetRegistryValue",
      "CloseRegistryKey", "ReadProfileString", "ReadLocaleDateOrder",
  };
  static_assert(sizeof names / sizeof names[0] == static_cast<size_t>(DesktopOp::Count), "one name per operation");
  int index = static_cast<int>(operation);
  return index >= 0 && index < static_cast<int>(DesktopOp::Count) ? names[index] : "?";
}

FaultyDesktop::FaultyDesktop() {
  plan.clear();
  actions.clear();
  openPaths.clear();
  for (uint32_t& count : calls) count = 0;
  UseDesktopServices(&faultyServices);
}

FaultyDesktop::~FaultyDesktop() {
  UseDesktopServices(nullptr);
  plan.clear();
  actions.clear();
  openPaths.clear();
}

void FaultyDesktop::Add(const DesktopFault& fault) { plan.push_back(PlannedFault{fault, 0}); }

void FaultyDesktop::RunAtCall(DesktopOp operation, uint32_t nth, std::function<void()> action) {
  actions.push_back(PlannedAction{operation, nth, std::move(action)});
}

uint32_t FaultyDesktop::Calls(DesktopOp operation) const { return calls[static_cast<int>(operation)]; }

}  // namespace krvtest
