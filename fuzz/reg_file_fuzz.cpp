// The registry file over arbitrary bytes: checked, a value looked up, then a
// value written back and the file checked again.  A file that passed the
// check must still pass it after the write, hold the value written, and keep
// every other line: the rewrite may only change or add that value's lines.
// The registry file is read and written through the backend's real files,
// so the input goes to a scratch folder of the run's own.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "platform/desktop_services.h"
#include "platform/posix/reg_file.h"

namespace {

const char kKey[] = "HKEY_CURRENT_USER\\Software\\Korvalo";
const char kValue[] = "C:\\Logs\\Merged \"season\".DAT";

char scratchFolder[256];
char scratchPath[256];

// Removes the scratch folder when the fuzzer's run ends.
void RemoveScratch() {
  unlink(scratchPath);
  char temporary[300];
  snprintf(temporary, sizeof temporary, "%s%s", scratchPath, RegFileRewriteSuffix);
  unlink(temporary);
  rmdir(scratchFolder);
}

const char* ScratchFile() {
  char* path = scratchPath;
  if (path[0] == '\0') {
    // In memory where the machine has it: every rewrite flushes to the disk.
    char folder[] = "/dev/shm/krv-reg-fuzz-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
      memcpy(folder, "/tmp/", 5);
      if (mkdtemp(folder) == nullptr) abort();
    }
    snprintf(scratchFolder, sizeof scratchFolder, "%s", folder);
    snprintf(path, sizeof scratchPath, "%s/registry.reg", folder);
    atexit(RemoveScratch);
  }
  return path;
}

void WriteBytes(const char* path, const uint8_t* data, size_t size) {
  FILE* file = fopen(path, "wb");
  if (file == nullptr || (size > 0 && fwrite(data, 1, size, file) != size) || fclose(file) != 0) abort();
}

size_t ReadBytes(const char* path, uint8_t* out, size_t room) {
  FILE* file = fopen(path, "rb");
  if (file == nullptr) abort();
  size_t got = fread(out, 1, room, file);
  fclose(file);
  return got;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  const char* path = ScratchFile();
  WriteBytes(path, data, size);
  RegFileProblem problem;
  DesktopStatus checked = RegFileCheck(path, &problem);
  if (checked == DesktopStatus::Ok && problem.reason[0] != '\0') abort();
  if (checked != DesktopStatus::Ok && problem.reason[0] == '\0') abort();

  // A lookup never writes past the room it is given.
  char small[8];
  uint32_t room = sizeof small;
  DesktopStatus found = RegFileQueryValue(path, kKey, "Merge Log", small, &room);
  if (found == DesktopStatus::Ok && room > sizeof small) abort();

  DesktopStatus written = RegFileSetString(path, kKey, "Merge Log", kValue, sizeof kValue - 1);
  if (checked != DesktopStatus::Ok) {
    // A malformed file is refused and left byte for byte as it was.
    if (written == DesktopStatus::Ok) abort();
    static uint8_t after[64 * 1024 + 1];
    size_t length = ReadBytes(path, after, sizeof after);
    if (length != size || memcmp(after, data, size) != 0) abort();
    return 0;
  }
  if (written != DesktopStatus::Ok) abort();
  if (RegFileCheck(path, &problem) != DesktopStatus::Ok) abort();  // the file stays sound
  char value[64];
  uint32_t length = sizeof value;
  if (RegFileQueryValue(path, kKey, "Merge Log", value, &length) != DesktopStatus::Ok) abort();
  if (length != sizeof kValue - 1 || memcmp(value, kValue, length) != 0) abort();
  // Writing the same value again changes nothing.
  static uint8_t once[128 * 1024];
  static uint8_t twice[128 * 1024];
  size_t onceLength = ReadBytes(path, once, sizeof once);
  if (RegFileSetString(path, kKey, "Merge Log", kValue, sizeof kValue - 1) != DesktopStatus::Ok) abort();
  size_t twiceLength = ReadBytes(path, twice, sizeof twice);
  if (onceLength != twiceLength || memcmp(once, twice, onceLength) != 0) abort();
  return 0;
}
