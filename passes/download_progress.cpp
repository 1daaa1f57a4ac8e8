// The progress file of a download: its one line, written durably, and the
// identity of the file it describes.
#include "passes/download_progress.h"

#include <stdio.h>
#include <string.h>

#include "formats/transfer_file.h"
#include "platform/owned_file.h"
#include "platform/temporary_file.h"

static const char kProgressTag[] = "KRVConduit download progress 1";

DownloadProgressRead ReadDownloadProgress(const char* path, DownloadProgress* progress) {
  memset(progress, 0, sizeof *progress);
  OwnedFile file;
  DesktopStatus status = file.Open(path, OpenReadExisting);
  if (status == DesktopStatus::NotFound) return DownloadProgressRead::Absent;
  if (status != DesktopStatus::Ok) return DownloadProgressRead::Unreadable;
  char text[160];
  uint32_t got = 0;
  status = DesktopReadFile(file.get(), text, sizeof text - 1, &got);
  file.Drop();
  if (status != DesktopStatus::Ok) return DownloadProgressRead::Unreadable;
  text[got] = '\0';

  size_t tagLength = sizeof kProgressTag - 1;
  if (got < tagLength + 1 || memcmp(text, kProgressTag, tagLength) != 0 || text[tagLength] != ' ') {
    return DownloadProgressRead::Absent;
  }
  char name[DownloadFileNameSize];
  unsigned long size = 0, checksum = 0, skip = 0, loaded = 0, count = 0, id = 0;
  char end[3] = {0, 0, 0};
  int fields = sscanf(text + tagLength + 1, "%31s %lu %lx %lu %lu %lu %lu%2c", name, &size, &checksum,
                      &skip, &loaded, &count, &id, end);
  if (fields != 8 || end[0] != '\r' || end[1] != '\n') return DownloadProgressRead::Absent;
  memcpy(progress->fileName, name, sizeof name);
  progress->fileSize = static_cast<uint32_t>(size);
  progress->checksum = static_cast<uint32_t>(checksum);
  progress->skipLines = static_cast<uint32_t>(skip);
  progress->loaded = static_cast<uint32_t>(loaded);
  progress->anchorCount = static_cast<uint32_t>(count);
  progress->anchorId = static_cast<uint32_t>(id);
  return DownloadProgressRead::Found;
}

DesktopStatus WriteDownloadProgress(const char* path, const char* temporaryPath, const DownloadProgress* progress) {
  char text[160];
  int length = snprintf(text, sizeof text, "%s %s %lu %08lx %lu %lu %lu %lu\r\n", kProgressTag,
                        progress->fileName, static_cast<unsigned long>(progress->fileSize),
                        static_cast<unsigned long>(progress->checksum),
                        static_cast<unsigned long>(progress->skipLines),
                        static_cast<unsigned long>(progress->loaded),
                        static_cast<unsigned long>(progress->anchorCount),
                        static_cast<unsigned long>(progress->anchorId));
  if (length < 0 || static_cast<size_t>(length) >= sizeof text) return DesktopStatus::BadArgument;

  TemporaryFile written(temporaryPath, path);
  DesktopStatus status = written.Create();
  if (status != DesktopStatus::Ok) return status;
  uint32_t done = 0;
  status = DesktopWriteFile(written.file(), text, static_cast<uint32_t>(length), &done);
  if (status != DesktopStatus::Ok) {
    written.Abandon();
    return status;
  }
  return written.Commit();
}

DesktopStatus DownloadFileIdentity(DesktopFile* file, uint8_t* buffer, uint32_t bufferSize, uint32_t* size,
                         uint32_t* checksum) {
  *size = 0;
  *checksum = 0;
  // The content's checksum does not depend on how the reads cut the file.
  uint64_t hash = ContentChecksumStart;
  uint32_t total = 0;
  for (;;) {
    uint32_t got = 0;
    DesktopStatus status = DesktopReadFile(file, buffer, bufferSize, &got);
    if (status != DesktopStatus::Ok) return status;
    if (got == 0) break;
    hash = ContentChecksum(hash, buffer, got);
    total += got;
  }
  DesktopStatus status = DesktopRewindFile(file);
  if (status != DesktopStatus::Ok) return status;
  *size = total;
  *checksum = static_cast<uint32_t>(hash ^ (hash >> 32));
  return DesktopStatus::Ok;
}
