// The objects of one HotSync session and their buffers.
#include "passes/session.h"

#include <stdlib.h>
#include <string.h>

void BeginSessionObjects(SessionObjects* session, const SyncProperties* properties) {
  session->properties = properties;
  session->dbHandle = 0;
  session->haveDbHandle = false;
  session->appInfo = nullptr;
  session->recordBuffer = nullptr;
  session->uploadedCount = 0;
}

int EnsureAppInfoBuffer(SessionObjects* session) {
  if (session->appInfo == nullptr) {
    session->appInfo = static_cast<uint8_t*>(calloc(1, LogAppInfoSize));
  }
  return session->appInfo != nullptr ? 0 : 1;
}

int EnsureRecordBuffer(SessionObjects* session) {
  if (session->recordBuffer == nullptr) {
    session->recordBuffer = static_cast<uint8_t*>(calloc(1, RecordBufferSize));
  }
  return session->recordBuffer != nullptr ? 0 : 1;
}

void ReleaseSessionBuffers(SessionObjects* session) {
  free(session->recordBuffer);
  session->recordBuffer = nullptr;
  free(session->appInfo);
  session->appInfo = nullptr;
}

int UserFilePath(char path[DesktopMaxPath], const char* userFolder, const char* name) {
  path[0] = '\0';
  size_t folderLength = strnlen(userFolder, UserFolderSize);
  size_t nameLength = strlen(name);
  if (folderLength == UserFolderSize || folderLength + nameLength + 1 > DesktopMaxPath) return 1;
  memcpy(path, userFolder, folderLength);
  memcpy(path + folderLength, name, nameLength + 1);
  return 0;
}

void SetUpRecordDescriptor(RecordDescriptor* descriptor, uint8_t dbHandle, uint8_t* buffer) {
  memset(descriptor, 0, sizeof *descriptor);
  descriptor->dbHandle = dbHandle;
  descriptor->buffer = buffer;
  descriptor->bufferSize = RecordBufferSize;
}
