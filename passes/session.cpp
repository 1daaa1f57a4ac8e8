// The objects of one HotSync session and their buffers.
#include "passes/session.h"

#include <stdlib.h>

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
    session->appInfo = static_cast<uint8_t*>(calloc(1, AppInfoBufferSize));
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
