// The Sync Manager descriptors of the training log KRVLog, set up in one
// place for the conduit's passes and the host's tools: the descriptor that
// creates the database and the one that reads or writes its LogAppInfo
// block.
#ifndef KRV_FORMATS_LOG_DESCRIPTORS_H
#define KRV_FORMATS_LOG_DESCRIPTORS_H

#include <stdint.h>

#include "platform/sync_manager.h"

// Zeroes `create` and sets what CreateDatabase needs for KRVLog: creator,
// type, flags, card, name and version.
void SetUpLogCreateDescriptor(CreateDbDescriptor* create);

// Zeroes `info` and sets it for KRVLog's block in `block` of `bufferSize`
// bytes: the name, the buffer and its size.  A write sets info->dataSize
// as well.
void SetUpLogAppInfoDescriptor(AppInfoDescriptor* info, uint8_t* block, uint16_t bufferSize);

#endif
