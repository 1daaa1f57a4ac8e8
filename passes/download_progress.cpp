// The progress file of a download: its one line, written durably, and the
// identity of the file it describes.
#include "passes/download_progress.h"

#include <stdio.h>
#include <string.h>

static const char kProgressTag[] = "KRVConduit download progress 1";

int ReadDownloadProgress(const char* path, DownloadProgress* progress) {
  memset(progress, 0, sizeof *progress);
  DesktopFile* file = nullptr;
  int status = DesktopOpenFile(path, OpenReadExisting, &file);
  if (status == DesktopNotFound) return DownloadProgressAbsent;
  if (status != DesktopOk) return DownloadProgressUnknown;
  char text[160];
  uint32_t got = 0;
  status = DesktopReadFile(file, text, sizeof text - 1, &got);
  DesktopCloseFile(file);
  if (status != DesktopOk) return DownloadProgressUnknown;
  text[got] = '\0';

  size_t tagLength = sizeof kProgressTag - 1;
  if (got < tagLength + 1 || memcmp(text, kProgressTag, tagLength) != 0 || text[tagLength] != ' ') {
    return DownloadProgressUnknown;
  }
  char name[DownloadFileNameSize];
  unsigned long size = 0, checksum = 0, skip = 0, loaded = 0, count = 0, id = 0;
  char end[3] = {0, 0, 0};
  int fields = sscanf(text + tagLength + 1, "%31s %lu %lx %lu %lu %lu %lu%2c", name, &size, &checksum,
                      &skip, &loaded, &count, &id, end);
  if (fields != 8 || end[0] != '\r' || end[1] != '\n') return DownloadProgressUnknown;
  memcpy(progress->fileName, name, sizeof name);
  progress->fileSize = static_cast<uint32_t>(size);
  progress->checksum = static_cast<uint32_t>(checksum);
  progress->skipLines = static_cast<uint32_t>(skip);
  progress->loaded = static_cast<uint32_t>(loaded);
  progress->anchorCount = static_cast<uint32_t>(count);
  progress->anchorId = static_cast<uint32_t>(id);
  return DownloadProgressFound;
}

int WriteDownloadProgress(const char* path, const char* temporaryPath, const DownloadProgress* progress) {
  char text[160];
  int length = snprintf(text, sizeof text, "%s %s %lu %08lx %lu %lu %lu %lu\r\n", kProgressTag,
                        progress->fileName, static_cast<unsigned long>(progress->fileSize),
                        static_cast<unsigned long>(progress->checksum),
                        static_cast<unsigned long>(progress->skipLines),
                        static_cast<unsigned long>(progress->loaded),
                        static_cast<unsigned long>(progress->anchorCount),
                        static_cast<unsigned long>(progress->anchorId));
  if (length < 0 || static_cast<size_t>(length) >= sizeof text) return DesktopBadArgument;

  DesktopFile* file = nullptr;
  int status = DesktopOpenFile(temporaryPath, OpenWriteCreateAlways, &file);
  if (status != DesktopOk) return status;
  uint32_t done = 0;
  status = DesktopWriteFile(file, text, static_cast<uint32_t>(length), &done);
  if (status == DesktopOk) status = DesktopSetEndOfFile(file);
  if (status == DesktopOk) status = DesktopFlushFile(file);
  int closed = DesktopCloseFile(file);
  if (status == DesktopOk) status = closed;
  if (status == DesktopOk) status = DesktopReplaceFile(temporaryPath, path);
  if (status != DesktopOk) DesktopDeleteFile(temporaryPath);
  return status;
}

int DownloadFileIdentity(DesktopFile* file, uint8_t* buffer, uint32_t bufferSize, uint32_t* size,
                         uint32_t* checksum) {
  *size = 0;
  *checksum = 0;
  uint32_t hash = 2166136261u;
  uint32_t total = 0;
  for (;;) {
    uint32_t got = 0;
    int status = DesktopReadFile(file, buffer, bufferSize, &got);
    if (status != DesktopOk) return status;
    if (got == 0) break;
    for (uint32_t i = 0; i < got; ++i) {
      hash ^= buffer[i];
      hash *= 16777619u;
    }
    total += got;
  }
  int status = DesktopRewindFile(file);
  if (status != DesktopOk) return status;
  *size = total;
  *checksum = hash;
  return DesktopOk;
}
