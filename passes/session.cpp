// What one HotSync session carries from pass to pass.
#include "passes/session.h"

#include <string.h>

void BeginSyncSession(SyncSession* session, const SyncProperties* properties) {
  memset(session, 0, sizeof *session);
  session->properties = properties;
}

int UserFilePath(char path[DesktopMaxPath], const char* userFolder, const char* name) {
  path[0] = '\0';
  size_t folderLength = strnlen(userFolder, UserFolderSize);
  size_t nameLength = strlen(name);
  // strnlen stops at the field's size, so a length equal to UserFolderSize means the folder had no
  // NUL there; the +1 is room for the NUL, and `path` stays empty on failure.
  if (folderLength == UserFolderSize || folderLength + nameLength + 1 > DesktopMaxPath) return 1;
  memcpy(path, userFolder, folderLength);
  // Copying nameLength + 1 bytes brings the name's own NUL, which ends the path.
  memcpy(path + folderLength, name, nameLength + 1);
  return 0;
}

void SetUpRecordDescriptor(RecordDescriptor* descriptor, uint8_t dbHandle, uint8_t* buffer) {
  // Zeroing first leaves every field but the handle, buffer and size at zero for the reads.
  memset(descriptor, 0, sizeof *descriptor);
  descriptor->dbHandle = dbHandle;
  descriptor->buffer = buffer;
  descriptor->bufferSize = RecordBufferSize;
}
