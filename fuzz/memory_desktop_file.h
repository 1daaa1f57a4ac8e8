// An in-memory file behind the desktop services, for the fuzz targets: the
// fuzzer's bytes are read through the same seam the conduit uses, without
// touching the disk.  One file at a time; a read call can be made to fail.
#ifndef KRV_FUZZ_MEMORY_DESKTOP_FILE_H
#define KRV_FUZZ_MEMORY_DESKTOP_FILE_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "platform/desktop_services.h"

namespace memoryfile {

// The object behind a DesktopFile* handed to the seam.
struct MemoryFile {
  const uint8_t* data;
  size_t size;
  size_t position;
  uint32_t readCalls;
  uint32_t failingRead;  // 1-based read call that fails from then on; 0: none
};

inline DesktopFile* Handle(MemoryFile* file) { return reinterpret_cast<DesktopFile*>(file); }

inline DesktopStatus Read(DesktopFile* handle, void* buffer, uint32_t length, uint32_t* done) {
  MemoryFile* file = reinterpret_cast<MemoryFile*>(handle);
  *done = 0;
  ++file->readCalls;
  if (file->failingRead != 0 && file->readCalls >= file->failingRead) return DesktopStatus::IoError;
  size_t left = file->size - file->position;
  size_t take = length < left ? length : left;
  if (take > 0) memcpy(buffer, file->data + file->position, take);
  file->position += take;
  *done = static_cast<uint32_t>(take);
  return DesktopStatus::Ok;
}

// A view counts as a read call (and fails as one); skipping consumes.
inline DesktopStatus View(DesktopFile* handle, const uint8_t** bytes, uint32_t* available) {
  MemoryFile* file = reinterpret_cast<MemoryFile*>(handle);
  *bytes = nullptr;
  *available = 0;
  ++file->readCalls;
  if (file->failingRead != 0 && file->readCalls >= file->failingRead) return DesktopStatus::IoError;
  *bytes = file->data + file->position;
  *available = static_cast<uint32_t>(file->size - file->position);
  return DesktopStatus::Ok;
}

inline DesktopStatus Skip(DesktopFile* handle, uint32_t count) {
  MemoryFile* file = reinterpret_cast<MemoryFile*>(handle);
  if (count > file->size - file->position) return DesktopStatus::BadArgument;
  file->position += count;
  return DesktopStatus::Ok;
}

inline DesktopStatus Rewind(DesktopFile* handle) {
  reinterpret_cast<MemoryFile*>(handle)->position = 0;
  return DesktopStatus::Ok;
}

inline DesktopStatus Refuse() { return DesktopStatus::IoError; }

// The services table: reads and rewinds work; everything else fails.
inline DesktopServices Services() {
  DesktopServices services = NativeDesktopServices;
  services.openFile = [](const char*, DesktopOpenMode, DesktopFile** file) {
    *file = nullptr;
    return Refuse();
  };
  services.readFile = Read;
  services.viewFile = View;
  services.skipFile = Skip;
  services.rewindFile = Rewind;
  services.writeFile = [](DesktopFile*, const void*, uint32_t, uint32_t* done) {
    *done = 0;
    return Refuse();
  };
  services.setEndOfFile = [](DesktopFile*) { return Refuse(); };
  services.closeFile = [](DesktopFile*) { return DesktopStatus::Ok; };
  return services;
}

}  // namespace memoryfile

#endif
