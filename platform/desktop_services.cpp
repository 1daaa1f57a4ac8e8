// The table of desktop services in use and the wrappers that call it.
#include "platform/desktop_services.h"

// A single process-wide pointer read by every wrapper on each call. It starts at the native table,
// so the wrappers work before UseDesktopServices is ever called.
static const DesktopServices* servicesInUse = &NativeDesktopServices;

const DesktopServices* DesktopServicesInUse(void) { return servicesInUse; }

void UseDesktopServices(const DesktopServices* services) {
  // Null restores the native table, so servicesInUse is never null and the wrappers never check
  // it. Only the pointer is stored, so a replacement table must stay alive while it is in use.
  servicesInUse = services != nullptr ? services : &NativeDesktopServices;
}

// Each wrapper passes its arguments and status through unchanged to the table in use at the time
// of the call. A swap of the table therefore applies from the next call, including calls on files
// and keys opened through the previous table.
DesktopStatus DesktopOpenFile(const char* path, DesktopOpenMode mode, DesktopFile** file) {
  return servicesInUse->openFile(path, mode, file);
}
DesktopStatus DesktopReadFile(DesktopFile* file, void* buffer, uint32_t length, uint32_t* done) {
  return servicesInUse->readFile(file, buffer, length, done);
}
DesktopStatus DesktopViewFile(DesktopFile* file, const uint8_t** bytes, uint32_t* available) {
  return servicesInUse->viewFile(file, bytes, available);
}
DesktopStatus DesktopSkipFile(DesktopFile* file, uint32_t count) { return servicesInUse->skipFile(file, count); }
DesktopStatus DesktopWriteFile(DesktopFile* file, const void* data, uint32_t length, uint32_t* done) {
  return servicesInUse->writeFile(file, data, length, done);
}
DesktopStatus DesktopFileSize(DesktopFile* file, uint32_t* size) { return servicesInUse->fileSize(file, size); }
DesktopStatus DesktopRewindFile(DesktopFile* file) { return servicesInUse->rewindFile(file); }
DesktopStatus DesktopSetEndOfFile(DesktopFile* file) { return servicesInUse->setEndOfFile(file); }
DesktopStatus DesktopFlushFile(DesktopFile* file) { return servicesInUse->flushFile(file); }
DesktopStatus DesktopCloseFile(DesktopFile* file) { return servicesInUse->closeFile(file); }
DesktopStatus DesktopCopyFile(const char* from, const char* to) { return servicesInUse->copyFile(from, to); }
DesktopStatus DesktopMoveFile(const char* from, const char* to) { return servicesInUse->moveFile(from, to); }
DesktopStatus DesktopReplaceFile(const char* from, const char* to) { return servicesInUse->replaceFile(from, to); }
DesktopStatus DesktopDeleteFile(const char* path) { return servicesInUse->deleteFile(path); }
DesktopStatus DesktopOpenRegistryKey(const char* subKey, DesktopKey** key) {
  return servicesInUse->openRegistryKey(subKey, key);
}
DesktopStatus DesktopQueryRegistryValue(DesktopKey* key, const char* name, char* data, uint32_t* size) {
  return servicesInUse->queryRegistryValue(key, name, data, size);
}
DesktopStatus DesktopSetRegistryValue(DesktopKey* key, const char* name, const char* data, uint32_t size) {
  return servicesInUse->setRegistryValue(key, name, data, size);
}
DesktopStatus DesktopCloseRegistryKey(DesktopKey* key) { return servicesInUse->closeRegistryKey(key); }
// The arguments keep the table's order, with defaultValue before the output buffer and fileName
// after outSize.
DesktopStatus DesktopReadProfileString(const char* section, const char* key, const char* defaultValue,
                             char* out, uint32_t outSize, const char* fileName, uint32_t* length) {
  return servicesInUse->readProfileString(section, key, defaultValue, out, outSize, fileName, length);
}
DesktopStatus DesktopReadLocaleDateOrder(char* out, uint32_t outSize) {
  return servicesInUse->readLocaleDateOrder(out, outSize);
}
