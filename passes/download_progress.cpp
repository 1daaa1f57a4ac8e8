// The progress file of a download: its one line, written durably, and the
// identity of the file it describes.
#include "passes/download_progress.h"

#include <stdio.h>
#include <string.h>

#include "formats/decimal_scan.h"
#include "formats/transfer_file.h"
#include "platform/owned_file.h"
#include "platform/temporary_file.h"

// A file that does not begin with this tag followed by a space reads as Absent rather than
// Unreadable, so the next WriteDownloadProgress replaces it like any out-of-date line.
static const char kProgressTag[] = "KRVConduit download progress 1";

DownloadProgressRead ReadDownloadProgress(const char* path, DownloadProgress* progress) {
  // Zeroing first means the caller sees an all-zero record on every path that does not return
  // Found.
  memset(progress, 0, sizeof *progress);
  OwnedFile file;
  DesktopStatus status = file.Open(path, OpenReadExisting);
  if (status == DesktopStatus::NotFound) return DownloadProgressRead::Absent;
  if (status != DesktopStatus::Ok) return DownloadProgressRead::Unreadable;
  // One read of at most 159 bytes leaves room for the terminator; a longer file is cut, and its
  // line then lacks the CR LF that is checked below, so it reads as Absent.
  char text[160];
  uint32_t got = 0;
  status = DesktopReadFile(file.get(), text, sizeof text - 1, &got);
  file.Drop();
  if (status != DesktopStatus::Ok) return DownloadProgressRead::Unreadable;
  text[got] = '\0';

  size_t tagLength = sizeof kProgressTag - 1;
  // A file shorter than the tag plus one space is Absent before any byte is compared.
  if (got < tagLength + 1 || memcmp(text, kProgressTag, tagLength) != 0 || text[tagLength] != ' ') {
    return DownloadProgressRead::Absent;
  }
  // After the tag: the file's name, its size, checksum (hexadecimal), the
  // lines skipped, the entries loaded, the anchor's count and id, and CR LF
  // right after the last number.
  uint32_t at = static_cast<uint32_t>(tagLength + 1);
  while (at < got && IsScanSpace(text[at])) ++at;
  // The name is the run of non-space characters after the tag; its bytes are copied only after the
  // whole line has parsed, so *progress stays zeroed on any failure.
  uint32_t nameStart = at;
  while (at < got && text[at] != '\0' && !IsScanSpace(text[at])) ++at;
  uint32_t nameLength = at - nameStart;
  // The name needs one byte of fileName for its terminator: 31 characters fit, 32 read as Absent.
  if (nameLength == 0 || nameLength >= DownloadFileNameSize) return DownloadProgressRead::Absent;
  // These bases follow the writer's format: size decimal, checksum hexadecimal, then skip, loaded,
  // anchor count and anchor id in decimal.
  const uint32_t bases[6] = {10, 16, 10, 10, 10, 10};
  uint64_t values[6];
  for (int i = 0; i < 6; ++i) {
    // Each scan resumes at `at`, where the previous one stopped; a missing or malformed number
    // makes the whole line Absent.
    if (!ScanUnsigned(text, got, &at, bases[i], &values[i])) return DownloadProgressRead::Absent;
  }
  // The CR LF must follow the last number directly, so a line whose write stopped partway never
  // reads as Found.
  if (at + 2 > got || text[at] != '\r' || text[at + 1] != '\n') return DownloadProgressRead::Absent;
  memcpy(progress->fileName, text + nameStart, nameLength);
  progress->fileName[nameLength] = '\0';
  progress->fileSize = static_cast<uint32_t>(values[0]);
  progress->checksum = static_cast<uint32_t>(values[1]);
  progress->skipLines = static_cast<uint32_t>(values[2]);
  progress->loaded = static_cast<uint32_t>(values[3]);
  progress->anchorCount = static_cast<uint32_t>(values[4]);
  progress->anchorId = static_cast<uint32_t>(values[5]);
  return DownloadProgressRead::Found;
}

DesktopStatus WriteDownloadProgress(const char* path, const char* temporaryPath, const DownloadProgress* progress) {
  char text[160];
  // The format mirrors the reader's: the checksum is printed as eight hexadecimal digits, for
  // example 0x1A2B as 00001a2b.
  int length = snprintf(text, sizeof text, "%s %s %lu %08lx %lu %lu %lu %lu\r\n", kProgressTag,
                        progress->fileName, static_cast<unsigned long>(progress->fileSize),
                        static_cast<unsigned long>(progress->checksum),
                        static_cast<unsigned long>(progress->skipLines),
                        static_cast<unsigned long>(progress->loaded),
                        static_cast<unsigned long>(progress->anchorCount),
                        static_cast<unsigned long>(progress->anchorId));
  // With a 31-character name and the largest 32-bit values the line is 128 bytes, so it fits both
  // this buffer and the reader's 159-byte read. A failure here returns before any file is touched,
  // so the old line stays.
  if (length < 0 || static_cast<size_t>(length) >= sizeof text) return DesktopStatus::BadArgument;

  TemporaryFile written(temporaryPath, path);
  // If the temporary copy cannot be created, nothing has replaced `path`.
  DesktopStatus status = written.Create();
  if (status != DesktopStatus::Ok) return status;
  uint32_t done = 0;
  status = DesktopWriteFile(written.file(), text, static_cast<uint32_t>(length), &done);
  if (status != DesktopStatus::Ok) {
    // A failed write discards the temporary copy, so `path` keeps its previous line.
    written.Abandon();
    return status;
  }
  return written.Commit();
}

// Reads the file until a read returns zero bytes. On any failed read or rewind, *size and
// *checksum stay 0.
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
  // Rewinding leaves the file at its start for the caller, which can then read the same content
  // that was just measured.
  DesktopStatus status = DesktopRewindFile(file);
  if (status != DesktopStatus::Ok) return status;
  *size = total;
  *checksum = static_cast<uint32_t>(hash ^ (hash >> 32));
  return DesktopStatus::Ok;
}
