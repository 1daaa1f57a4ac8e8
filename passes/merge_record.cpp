// The merge record.
//
//   line reading     ChecksumNextLine, OpenLines, CountLines, CopySection
//   head             FormatNumber, ReadMergeRecordHead
//   matching         ChecksumFile, MatchMergeRecord
//   subtraction      SubtractInOrder (one walk, the usual case), then
//                    SubtractByCount (every line counted) when a recorded
//                    line is no longer among the uploads
//   writing          WriteMergeRecord, ForgetMergeRecord
//
// Every file is opened without sharing, so each walk over a file opens it
// anew; no walk depends on how many lines another has.
#include "passes/merge_record.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "formats/decimal_scan.h"
#include "formats/transfer_file.h"
#include "passes/session.h"
#include "platform/owned_file.h"
#include "platform/temporary_file.h"

// The merge record and its temporary (in the user's folder).
constexpr char kMergeRecordFileName[] = "MergeRecord.dat";
constexpr char kMergeRecordTemporaryName[] = "MergeRecord.new";
// The first word of a merge record's head line.
constexpr char kMergeRecordTag[] = "KRVMerge";

// Reads the whole next line of `source` and sums it up into *checksum.
static LineRead ChecksumNextLine(LineReader* source, uint64_t* checksum) {
  ExactLineHead line;
  if (ReadExactLineHead(source, &line) != LineRead::Line) return source->failed ? LineRead::Failed : LineRead::End;
  LineSink sum;
  BeginLineSink(&sum, nullptr, true);
  if (FinishExactLine(source, &line, &sum) != LineRead::Line) return LineRead::Failed;
  *checksum = sum.checksum;
  return LineRead::Line;
}

// Opens `path` for reading into `file` and `source`, past `skipLines`
// lines.  Returns false when it cannot be opened or read.
static bool OpenLines(const char* path, uint32_t skipLines, OwnedFile* file, LineReader* source) {
  if (file->Open(path, OpenReadExisting) != DesktopStatus::Ok) return false;
  BeginExactLines(source, file->get());
  uint64_t ignored = 0;
  for (uint32_t i = 0; i < skipLines; ++i) {
    if (ChecksumNextLine(source, &ignored) != LineRead::Line) return false;
  }
  return true;
}

// How many lines `path` has after its first `skipLines`, at most `limit`.
// Returns false when the file cannot be read.
static bool CountLines(const char* path, uint32_t skipLines, uint64_t limit, uint64_t* count) {
  *count = 0;
  OwnedFile file;
  LineReader source;
  if (!OpenLines(path, skipLines, &file, &source)) return false;
  uint64_t checksum = 0;
  LineRead got = LineRead::End;
  while (*count < limit && (got = ChecksumNextLine(&source, &checksum)) == LineRead::Line) ++*count;
  return got != LineRead::Failed;
}

// Copies the lines of `section` of the file `path` to `out`.  Returns false
// when they could not be read.
static bool CopySection(const char* path, RecordSection section, LineSink* out) {
  OwnedFile file;
  LineReader source;
  if (!OpenLines(path, section.skip, &file, &source)) return false;
  ExactLineHead line;
  bool copied = true;
  for (uint64_t i = 0; copied && i < section.limit && ReadExactLineHead(&source, &line) == LineRead::Line; ++i) {
    copied = FinishExactLine(&source, &line, out) == LineRead::Line;
  }
  return copied && !source.failed;
}

// The length and checksum of the whole file `path`.  Returns false when it
// cannot be read.
static bool ChecksumFile(const char* path, uint64_t* length, uint64_t* checksum) {
  OwnedFile file;
  if (file.Open(path, OpenReadExisting) != DesktopStatus::Ok) return false;
  LineReader source;
  BeginExactLines(&source, file.get());
  LineSink sum;
  BeginLineSink(&sum, nullptr, true);
  ExactLineHead line;
  bool read = true;
  while (read && ReadExactLineHead(&source, &line) == LineRead::Line) read = FinishExactLine(&source, &line, &sum) == LineRead::Line;
  // A last line without a line end was summed with the CR LF FinishExactLine adds;
  // the merge record is compared with a log the merge wrote, which has it.
  *length = sum.length;
  *checksum = sum.checksum;
  return read && !source.failed;
}

// Writes `value` in base `base` (10 or 16, lower-case digits) at `out`
// (room for 20 characters); returns the characters written.
static uint32_t FormatNumber(uint64_t value, uint32_t base, char* out) {
  char digits[20];
  uint32_t count = 0;
  do {
    uint32_t digit = static_cast<uint32_t>(value % base);
    digits[count++] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10);
    value /= base;
  } while (value != 0);
  for (uint32_t i = 0; i < count; ++i) out[i] = digits[count - 1 - i];
  return count;
}

// Reads the first line of a merge record.  Returns false when there is no
// record or it is not one.
static bool ReadMergeRecordHead(const char* path, MergeRecordHead* head) {
  OwnedFile file;
  if (file.Open(path, OpenReadExisting) != DesktopStatus::Ok) return false;
  LineReader source;
  BeginExactLines(&source, file.get());
  ExactLineHead line;
  bool read = ReadExactLineHead(&source, &line) == LineRead::Line && line.ended;
  file.Drop();
  if (!read) return false;
  const size_t tagLength = sizeof kMergeRecordTag - 1;
  if (strncmp(line.text, kMergeRecordTag, tagLength) != 0) return false;
  uint32_t at = static_cast<uint32_t>(tagLength);
  return ScanUnsigned(line.text, UINT32_MAX, &at, 10, &head->afterLength) &&
         ScanUnsigned(line.text, UINT32_MAX, &at, 16, &head->afterChecksum) &&
         ScanUnsigned(line.text, UINT32_MAX, &at, 10, &head->beforeLength) &&
         ScanUnsigned(line.text, UINT32_MAX, &at, 16, &head->beforeChecksum) &&
         ScanUnsigned(line.text, UINT32_MAX, &at, 10, &head->afterLines) && line.text[at] == '\0';
}

RecordMatch MatchMergeRecord(const char* recordPath, const char* logPath, MergeRecordHead* head,
                             RecordSection* section) {
  MergeRecordHead found;
  if (!ReadMergeRecordHead(recordPath, &found)) return RecordMatch::None;
  if (!ChecksumFile(logPath, &head->beforeLength, &head->beforeChecksum)) return RecordMatch::LogUnreadable;
  if (head->beforeLength == found.afterLength && head->beforeChecksum == found.afterChecksum) {
    section->skip = 1;
    section->limit = found.afterLines;
    return RecordMatch::Found;
  }
  if (head->beforeLength == found.beforeLength && head->beforeChecksum == found.beforeChecksum) {
    section->skip = static_cast<uint32_t>(1 + found.afterLines);
    section->limit = UINT64_MAX;
    return RecordMatch::Found;
  }
  static_cast<void>(DesktopDeleteFile(recordPath));
  return RecordMatch::None;
}

// Writes to `out` the lines of "PalmLog.dat" that are left when the lines
// of the record's section are taken out of it in order: each section line
// is matched with the next equal line of "PalmLog.dat".  *remaining
// receives the lines written, *matchedAll whether every section line found
// its match (then what was written is exactly what the section does not
// account for).  Returns false when a file could not be read.
//
// An upload that comes again after a stopped session delivers the same
// records in the same order, with any changed since among them, so this one
// walk settles the usual case.
static bool SubtractInOrder(const char* palmLogPath, const char* recordPath, RecordSection section,
                            LineSink* out, uint32_t* remaining, bool* matchedAll) {
  *remaining = 0;
  *matchedAll = false;
  OwnedFile uploadsFile;
  OwnedFile recordedFile;
  LineReader uploads;
  LineReader recorded;
  if (!OpenLines(palmLogPath, 0, &uploadsFile, &uploads)) return false;
  if (!OpenLines(recordPath, section.skip, &recordedFile, &recorded)) return false;
  uint64_t left = section.limit;
  uint64_t wanted = 0;
  LineRead got = left > 0 ? ChecksumNextLine(&recorded, &wanted) : LineRead::End;
  bool haveWanted = got == LineRead::Line;
  bool failed = got == LineRead::Failed;
  // Each uploaded line is taken whole into `line` (an upload's lines are
  // far shorter) so that it can still be written once its checksum is known.
  uint8_t line[LineBlockSize];
  bool tooLong = false;
  while (!failed && !tooLong) {
    ExactLineHead start;
    if (ReadExactLineHead(&uploads, &start) != LineRead::Line) break;
    LineSink whole;
    BeginLineSink(&whole, nullptr, true);
    uint32_t length = 0;
    memcpy(line, start.bytes, start.length);
    length = start.length;
    SinkPut(&whole, start.bytes, start.length);
    while (!start.whole) {
      ExactLineHead more;
      // The rest of the line, a kept start at a time.
      uint32_t room = LineBlockSize - length;
      if (room < ExactLineHeadSize + 3) {
        tooLong = true;
        break;
      }
      if (ReadExactLineHead(&uploads, &more) != LineRead::Line) break;
      memcpy(line + length, more.bytes, more.length);
      length += more.length;
      SinkPut(&whole, more.bytes, more.length);
      start.whole = more.whole;
      start.ended = more.ended;
    }
    if (uploads.failed) {
      failed = true;
      break;
    }
    if (tooLong) break;
    if (!start.ended) {
      memcpy(line + length, "\r\n", 2);
      length += 2;
      SinkPut(&whole, "\r\n", 2);
    }
    if (haveWanted && whole.checksum == wanted) {
      --left;
      got = left > 0 ? ChecksumNextLine(&recorded, &wanted) : LineRead::End;
      haveWanted = got == LineRead::Line;
      if (got == LineRead::Failed) failed = true;
      continue;
    }
    SinkPut(out, line, length);
    ++*remaining;
  }
  if (uploads.failed) failed = true;
  *matchedAll = !haveWanted && !tooLong;
  return !failed;
}

// Memory that frees itself.
template <typename T>
class OwnedArray {
 public:
  explicit OwnedArray(uint64_t count)
      : items_(count < UINT32_MAX ? static_cast<T*>(calloc(static_cast<size_t>(count) + 1, sizeof(T)))
                                           : nullptr) {}
  ~OwnedArray() { free(items_); }
  OwnedArray(const OwnedArray&) = delete;
  OwnedArray& operator=(const OwnedArray&) = delete;
  T* get() const { return items_; }

 private:
  T* items_;
};

// Writes to `out` the lines of "PalmLog.dat" that occur more often in it up
// to and including them than in `section` of the record, counting every
// line: the checksums of the section are sorted, each upload line takes the
// next unclaimed equal one if there is one (then it is in the log already),
// and the lines that found none are copied in a second walk.  *remaining
// receives the lines written.  Returns the status of what failed.
static DesktopStatus SubtractByCount(const char* palmLogPath, const char* recordPath, RecordSection section,
                                     LineSink* out, uint32_t* remaining) {
  *remaining = 0;
  uint64_t uploadCount = 0;
  uint64_t recordCount = 0;
  if (!CountLines(palmLogPath, 0, UINT64_MAX, &uploadCount) ||
      !CountLines(recordPath, section.skip, section.limit, &recordCount)) {
    return DesktopStatus::IoError;
  }
  OwnedArray<uint64_t> recorded(recordCount);
  OwnedArray<uint32_t> claimed(recordCount);  // by the first of each run of equal checksums
  OwnedArray<bool> goesOn(uploadCount);
  if (recorded.get() == nullptr || claimed.get() == nullptr || goesOn.get() == nullptr) return DesktopStatus::IoError;
  {
    OwnedFile file;
    LineReader source;
    if (!OpenLines(recordPath, section.skip, &file, &source)) return DesktopStatus::IoError;
    for (uint64_t i = 0; i < recordCount; ++i) {
      if (ChecksumNextLine(&source, &recorded.get()[i]) != LineRead::Line) return DesktopStatus::IoError;
    }
  }
  uint64_t* first = recorded.get();
  uint64_t* last = first + recordCount;
  std::sort(first, last);
  {
    OwnedFile file;
    LineReader source;
    if (!OpenLines(palmLogPath, 0, &file, &source)) return DesktopStatus::IoError;
    for (uint64_t i = 0; i < uploadCount; ++i) {
      uint64_t checksum = 0;
      if (ChecksumNextLine(&source, &checksum) != LineRead::Line) return DesktopStatus::IoError;
      uint64_t* run = std::lower_bound(first, last, checksum);
      uint64_t runLength = static_cast<uint64_t>(std::upper_bound(run, last, checksum) - run);
      uint32_t* taken = &claimed.get()[run - first];
      if (*taken < runLength) {
        ++*taken;  // in the log already
      } else {
        goesOn.get()[i] = true;
      }
    }
  }
  OwnedFile file;
  LineReader source;
  if (!OpenLines(palmLogPath, 0, &file, &source)) return DesktopStatus::IoError;
  ExactLineHead line;
  for (uint64_t i = 0; i < uploadCount; ++i) {
    if (ReadExactLineHead(&source, &line) != LineRead::Line || FinishExactLine(&source, &line, goesOn.get()[i] ? out : nullptr) != LineRead::Line) {
      return DesktopStatus::IoError;
    }
    if (goesOn.get()[i]) ++*remaining;
  }
  return out->status;
}

DesktopStatus SubtractRecordedLines(const char* palmLogPath, const char* recordPath, RecordSection section,
                                    const char* pendingPath, uint32_t* remaining) {
  *remaining = 0;
  OwnedFile pending;
  DesktopStatus status = pending.Open(pendingPath, OpenWriteCreateAlways);
  if (status != DesktopStatus::Ok) return status;
  LineSink out;
  BeginLineSink(&out, pending.get(), false);
  bool matchedAll = false;
  if (!SubtractInOrder(palmLogPath, recordPath, section, &out, remaining, &matchedAll)) {
    status = DesktopStatus::IoError;
  }
  if (status == DesktopStatus::Ok && !matchedAll) {
    // Some recorded line is no longer uploaded (its entry changed again):
    // count each line instead, from an empty file.
    pending.Drop();
    status = pending.Open(pendingPath, OpenWriteCreateAlways);
    if (status != DesktopStatus::Ok) return status;
    BeginLineSink(&out, pending.get(), false);
    status = SubtractByCount(palmLogPath, recordPath, section, &out, remaining);
  }
  if (status == DesktopStatus::Ok) status = SinkDrain(&out);
  DesktopStatus closed = pending.Close();
  return status != DesktopStatus::Ok ? status : closed;
}

DesktopStatus WriteMergeRecord(const char* userFolder, const char* palmLogPath, const char* recordPath,
                               MergeRecordHead head, const RecordSection* before) {
  char temporaryPath[DesktopMaxPath];
  if (UserFilePath(temporaryPath, userFolder, kMergeRecordTemporaryName) != 0) return DesktopStatus::BadArgument;
  if (!CountLines(palmLogPath, 0, UINT64_MAX, &head.afterLines)) return DesktopStatus::IoError;
  TemporaryFile record(temporaryPath, recordPath);
  DesktopStatus status = record.Create();
  if (status != DesktopStatus::Ok) return status;
  LineSink out;
  BeginLineSink(&out, record.file(), false);
  char text[160];
  uint32_t length = 0;
  memcpy(text, kMergeRecordTag, sizeof kMergeRecordTag - 1);
  length = sizeof kMergeRecordTag - 1;
  const uint64_t values[5] = {head.afterLength, head.afterChecksum, head.beforeLength, head.beforeChecksum,
                              head.afterLines};
  for (int i = 0; i < 5; ++i) {
    text[length++] = ' ';
    length += FormatNumber(values[i], (i == 1 || i == 3) ? 16 : 10, text + length);
  }
  text[length++] = '\r';
  text[length++] = '\n';
  SinkPut(&out, text, length);
  RecordSection all = {0, UINT64_MAX};
  if (!CopySection(palmLogPath, all, &out)) status = DesktopStatus::IoError;
  if (status == DesktopStatus::Ok && before != nullptr && !CopySection(recordPath, *before, &out)) {
    status = DesktopStatus::IoError;
  }
  if (status == DesktopStatus::Ok) status = SinkDrain(&out);
  if (status != DesktopStatus::Ok) {
    record.Abandon();
    return status;
  }
  return record.Commit();
}

bool MergeRecordPath(char path[DesktopMaxPath], const char* userFolder) {
  return UserFilePath(path, userFolder, kMergeRecordFileName) == 0;
}

// Removes the file `name` of the user folder; a missing one is expected.
static void RemoveUserFile(const char* userFolder, const char* name) {
  char path[DesktopMaxPath];
  if (UserFilePath(path, userFolder, name) == 0) static_cast<void>(DesktopDeleteFile(path));
}

void RemoveMergeRecordLeftover(const char* userFolder) { RemoveUserFile(userFolder, kMergeRecordTemporaryName); }

void ForgetMergeRecord(const char* userFolder) {
  if (userFolder != nullptr) RemoveUserFile(userFolder, kMergeRecordFileName);
}
