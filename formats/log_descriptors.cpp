// The Sync Manager descriptors of KRVLog.
#include "formats/log_descriptors.h"

#include <string.h>

#include "formats/log_app_info.h"

// Copies the database name into a 32-byte name field, NUL-terminated.
static void SetLogDatabaseName(char name[32]) {
  strncpy(name, LogDatabaseName, 31);
  name[31] = '\0';
}

void SetUpLogCreateDescriptor(CreateDbDescriptor* create) {
  memset(create, 0, sizeof *create);
  create->creator = LogDatabaseCreator;
  create->flags = LogDatabaseCreateFlags;
  create->cardNo = LogDatabaseCardNo;
  SetLogDatabaseName(create->dbName);
  create->dbType = LogDatabaseType;
  create->version = LogDatabaseVersion;
}

void SetUpLogAppInfoDescriptor(AppInfoDescriptor* info, uint8_t* block, uint16_t bufferSize) {
  memset(info, 0, sizeof *info);
  SetLogDatabaseName(info->dbName);
  info->bufferSize = bufferSize;
  info->buffer = block;
}
