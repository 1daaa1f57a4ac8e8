// Fuzzes the device side: a desktop's requests (each one a length byte and
// its payload) answered from a small handheld folder.  Every request either
// fails to decode or gets an answer that encodes; nothing crashes, and the
// folder never gains a file outside itself.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/netsync/device/dlp_device.h"
#include "host/pdb/pdb_writer.h"

namespace {

// A folder on a memory file system when there is one: the device flushes
// what it writes back.
const std::string& Folder() {
  static const std::string folder = [] {
    std::filesystem::path base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    return (base / ("krv-dlp-device-fuzz-" + std::to_string(getpid()))).string();
  }();
  return folder;
}

void Seed() {
  std::filesystem::remove_all(Folder());
  std::filesystem::create_directories(Folder());
  PdbDatabase database;
  memcpy(database.name, "KRVLog", 6);
  database.appInfo = {1, 2, 3};
  for (uint32_t i = 0; i < 4; ++i) {
    PdbRecord record;
    record.uniqueId = 0x800001 + i;
    record.attributes = static_cast<uint8_t>(i % 2 ? 0x40 : (i == 2 ? 0x80 : 0));
    record.category = static_cast<uint8_t>(i);
    record.data.assign(i + 1, static_cast<uint8_t>('a' + i));
    database.records.push_back(record);
  }
  std::string error;
  SavePdbFileAtomically(Folder() + "/KRVLog.pdb", database, &error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Seed();
  DlpDevice device(Folder(), DlpUserInfo());
  size_t position = 0;
  std::vector<uint8_t> payload;
  while (position < size) {
    size_t length = data[position++];
    if (length > size - position) length = size - position;
    DlpRequest request;
    if (DecodeDlpRequest(data + position, length, &request) == NetSyncOk) {
      DlpResponse response;
      device.Answer(request, &response);
      if (EncodeDlpResponse(response, &payload) != NetSyncOk) abort();
    }
    position += length;
  }
  device.CloseAll();
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(Folder()).parent_path())) {
    std::string name = entry.path().filename().string();
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pdb") == 0) abort();  // escaped the folder
  }
  return 0;
}
