// The table of desktop services in use and the wrappers that call it.
#include "platform/desktop_services.h"

static const DesktopServices* servicesInUse = &NativeDesktopServices;

const DesktopServices* DesktopServicesInUse(void) { return servicesInUse; }

void UseDesktopServices(const DesktopServices* services) {
  servicesInUse = services != nullptr ? services : &NativeDesktopServices;
}

int DesktopOpenFile(const char* path, int mode, DesktopFile** file) {
  return servicesInUse->openFile(path, mode, file);
}
int DesktopReadFile(DesktopFile* file, void* buffer, uint32_t length, uint32_t* done) {
  return servicesInUse->readFile(file, buffer, length, done);
}
int DesktopViewFile(DesktopFile* file, const uint8_t** bytes, uint32_t* available) {
  return servicesInUse->viewFile(file, bytes, available);
}
int DesktopSkipFile(DesktopFile* file, uint32_t count) { return servicesInUse->skipFile(file, count); }
int DesktopWriteFile(DesktopFile* file, const void* data, uint32_t length, uint32_t* done) {
  return servicesInUse->writeFile(file, data, length, done);
}
int DesktopFileSize(DesktopFile* file, uint32_t* size) { return servicesInUse->fileSize(file, size); }
int DesktopRewindFile(DesktopFile* file) { return servicesInUse->rewindFile(file); }
int DesktopSetEndOfFile(DesktopFile* file) { return servicesInUse->setEndOfFile(file); }
int DesktopFlushFile(DesktopFile* file) { return servicesInUse->flushFile(file); }
int DesktopCloseFile(DesktopFile* file) { return servicesInUse->closeFile(file); }
int DesktopCopyFile(const char* from, const char* to) { return servicesInUse->copyFile(from, to); }
int DesktopMoveFile(const char* from, const char* to) { return servicesInUse->moveFile(from, to); }
int DesktopReplaceFile(const char* from, const char* to) { return servicesInUse->replaceFile(from, to); }
int DesktopDeleteFile(const char* path) { return servicesInUse->deleteFile(path); }
int DesktopOpenRegistryKey(const char* subKey, DesktopKey** key) {
  return servicesInUse->openRegistryKey(subKey, key);
}
int DesktopQueryRegistryValue(DesktopKey* key, const char* name, char* data, uint32_t* size) {
  return servicesInUse->queryRegistryValue(key, name, data, size);
}
int DesktopSetRegistryValue(DesktopKey* key, const char* name, const char* data, uint32_t size) {
  return servicesInUse->setRegistryValue(key, name, data, size);
}
int DesktopCloseRegistryKey(DesktopKey* key) { return servicesInUse->closeRegistryKey(key); }
int DesktopReadProfileString(const char* section, const char* key, const char* defaultValue,
                             char* out, uint32_t outSize, const char* fileName, uint32_t* length) {
  return servicesInUse->readProfileString(section, key, defaultValue, out, outSize, fileName, length);
}
int DesktopReadLocaleDateOrder(char* out, uint32_t outSize) {
  return servicesInUse->readLocaleDateOrder(out, outSize);
}
