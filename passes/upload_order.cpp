// The uploaded entries in date order.
//
//   ScanUploads     one pass: each line's key and length; whether in order
//   SortIndex       the index by key, then by place (stable)
//   CopyWindow      one pass per window: its lines into memory, then out
#include "passes/upload_order.h"

#include <stdlib.h>
#include <string.h>

#include "formats/entry_dates.h"
#include "formats/transfer_file.h"
#include "platform/desktop_services.h"

// One line of the upload.
struct UploadLine {
  uint32_t key;     // DateKey
  uint32_t place;   // 0-based line number in the upload
  uint32_t length;  // bytes with its line end (CR LF added when it had none)
  uint32_t at;      // during a window: where its bytes start in the window
};

struct UploadIndex {
  UploadLine* lines;   // by place, then sorted
  uint32_t* position;  // place -> position in date order
  uint32_t count;
  uint32_t room;
};

static void FreeIndex(UploadIndex* index) {
  free(index->lines);
  free(index->position);
  index->lines = nullptr;
  index->position = nullptr;
}

static bool AddLine(UploadIndex* index, uint32_t key, uint32_t length) {
  if (index->count == index->room) {
    uint32_t room = index->room == 0 ? 1024 : index->room * 2;
    if (room <= index->room) return false;
    void* grown = realloc(index->lines, static_cast<size_t>(room) * sizeof(UploadLine));
    if (grown == nullptr) return false;
    index->lines = static_cast<UploadLine*>(grown);
    index->room = room;
  }
  UploadLine* line = &index->lines[index->count];
  line->key = key;
  line->place = index->count;
  line->length = length;
  line->at = 0;
  ++index->count;
  return true;
}

static DesktopStatus OpenSource(const char* path, LineReader* source) {
  DesktopFile* file = nullptr;
  DesktopStatus status = DesktopOpenFile(path, OpenReadExisting, &file);
  if (status != DesktopStatus::Ok) return status;
  BeginExactLines(source, file);
  return DesktopStatus::Ok;
}

// One pass over the upload: whether the keys never go down, and, when
// `index` is not null, the index by place.  Without an index the pass ends
// at the first key that goes down, and holds nothing.  Returns a desktop
// status; *readFailed tells a failed read from memory that was short.
static DesktopStatus ScanUploads(const char* path, uint8_t dayFirstDates, UploadIndex* index, bool* inOrder,
                       bool* readFailed) {
  *inOrder = true;
  *readFailed = true;
  LineReader source;
  DesktopStatus status = OpenSource(path, &source);
  if (status != DesktopStatus::Ok) return status;
  ExactLineHead line;
  uint32_t previous = 0;
  uint32_t lines = 0;
  while (status == DesktopStatus::Ok && ReadExactLineHead(&source, &line) == LineRead::Line) {
    uint32_t key = static_cast<uint32_t>(MakeDateKey(dayFirstDates, line.text));
    // Only the index needs the line's length.
    LineSink length;
    length.length = 0;
    if (index != nullptr) BeginLineSink(&length, nullptr, false);
    if (FinishExactLine(&source, &line, index != nullptr ? &length : nullptr) != LineRead::Line) break;
    if (length.length > UploadOrderWindowBytes) {
      status = DesktopStatus::TooSmall;  // cannot be carried in a window
      break;
    }
    if (lines > 0 && key < previous) {
      *inOrder = false;
      if (index == nullptr) break;
    }
    previous = key;
    ++lines;
    if (index != nullptr && !AddLine(index, key, static_cast<uint32_t>(length.length))) {
      status = DesktopStatus::IoError;
      *readFailed = false;
    }
  }
  if (status == DesktopStatus::Ok && source.failed) status = DesktopStatus::IoError;
  if (status == DesktopStatus::Ok) *readFailed = false;
  static_cast<void>(DesktopCloseFile(source.file));
  return status;
}

static int CompareLines(const void* a, const void* b) {
  const UploadLine* left = static_cast<const UploadLine*>(a);
  const UploadLine* right = static_cast<const UploadLine*>(b);
  if (left->key != right->key) return left->key < right->key ? -1 : 1;
  return left->place < right->place ? -1 : left->place > right->place ? 1 : 0;
}

// Reads the whole line whose start is `line` into `out` (exactly `length`
// bytes, CR LF added when the file ended without a line end).  Returns 0,
// or 1 when a read failed or the line is not as long as the scan found.
static int TakeLine(LineReader* source, ExactLineHead* line, uint8_t* out, uint32_t length) {
  uint32_t taken = 0;
  ExactLineHead piece = *line;
  for (;;) {
    if (taken + piece.length > length) return 1;
    memcpy(out + taken, piece.bytes, piece.length);
    taken += piece.length;
    if (piece.whole) break;
    if (ReadExactLineHead(source, &piece) != LineRead::Line) break;  // the file ended inside the line
  }
  if (source->failed) return 1;
  if (!piece.ended) {
    if (taken + 2 > length) return 1;
    memcpy(out + taken, "\r\n", 2);
    taken += 2;
  }
  return taken == length ? 0 : 1;
}

// Writes the lines of positions [from, to) in date order: one pass over the
// upload takes their bytes into `window`, then they go out in order.
static DesktopStatus CopyWindow(const char* path, const UploadIndex* index, uint32_t from, uint32_t to, uint8_t* window,
                      LineSink* out, bool* readFailed) {
  LineReader source;
  DesktopStatus status = OpenSource(path, &source);
  if (status != DesktopStatus::Ok) {
    *readFailed = true;
    return status;
  }
  ExactLineHead line;
  for (uint32_t place = 0; status == DesktopStatus::Ok && place < index->count; ++place) {
    if (ReadExactLineHead(&source, &line) != LineRead::Line) {
      status = DesktopStatus::IoError;  // shorter than when it was scanned
      break;
    }
    uint32_t position = index->position[place];
    if (position < from || position >= to) {
      if (FinishExactLine(&source, &line, nullptr) != LineRead::Line) status = DesktopStatus::IoError;
      continue;
    }
    const UploadLine* wanted = &index->lines[position];
    if (TakeLine(&source, &line, window + wanted->at, wanted->length) != 0) status = DesktopStatus::IoError;
  }
  static_cast<void>(DesktopCloseFile(source.file));
  if (status != DesktopStatus::Ok) *readFailed = true;
  for (uint32_t position = from; status == DesktopStatus::Ok && position < to; ++position) {
    const UploadLine* wanted = &index->lines[position];
    SinkPut(out, window + wanted->at, wanted->length);
    status = out->status;
  }
  return status;
}

static DesktopStatus WriteOrdered(const char* uploadsPath, const char* orderedPath, UploadIndex* index,
                                  bool* readFailed) {
  index->position = static_cast<uint32_t*>(malloc(static_cast<size_t>(index->count) * sizeof(uint32_t) + 1));
  uint64_t total = 0;
  for (uint32_t i = 0; i < index->count; ++i) total += index->lines[i].length;
  uint32_t windowSize = total < UploadOrderWindowBytes ? static_cast<uint32_t>(total) : UploadOrderWindowBytes;
  uint8_t* window = static_cast<uint8_t*>(malloc(static_cast<size_t>(windowSize) + 1));
  if (index->position == nullptr || window == nullptr) {
    free(window);
    return DesktopStatus::IoError;
  }
  qsort(index->lines, index->count, sizeof(UploadLine), CompareLines);
  for (uint32_t i = 0; i < index->count; ++i) index->position[index->lines[i].place] = i;

  DesktopFile* file = nullptr;
  DesktopStatus status = DesktopOpenFile(orderedPath, OpenWriteCreateAlways, &file);
  if (status != DesktopStatus::Ok) {
    free(window);
    return status;
  }
  LineSink* out = static_cast<LineSink*>(malloc(sizeof(LineSink)));
  if (out == nullptr) status = DesktopStatus::IoError;
  if (out != nullptr) BeginLineSink(out, file, false);
  for (uint32_t from = 0; status == DesktopStatus::Ok && from < index->count;) {
    // As many lines as the window holds, at least one.
    uint32_t to = from;
    uint32_t used = 0;
    while (to < index->count && (to == from || used + index->lines[to].length <= windowSize)) {
      index->lines[to].at = used;
      used += index->lines[to].length;
      ++to;
    }
    status = CopyWindow(uploadsPath, index, from, to, window, out, readFailed);
    from = to;
  }
  if (status == DesktopStatus::Ok) status = SinkDrain(out);
  if (status == DesktopStatus::Ok) status = DesktopFlushFile(file);
  DesktopStatus closed = DesktopCloseFile(file);
  if (status == DesktopStatus::Ok) status = closed;
  free(out);
  free(window);
  return status;
}

UploadOrder OrderUploadsByDate(const char* uploadsPath, const char* orderedPath, uint8_t dayFirstDates,
                               DesktopStatus* status) {
  UploadIndex index;
  memset(&index, 0, sizeof index);
  bool inOrder = true;
  bool readFailed = false;
  // First only whether it is in order, holding nothing: the usual case.
  *status = ScanUploads(uploadsPath, dayFirstDates, nullptr, &inOrder, &readFailed);
  if (*status == DesktopStatus::Ok && inOrder) return UploadOrder::InOrder;
  if (*status == DesktopStatus::Ok) *status = ScanUploads(uploadsPath, dayFirstDates, &index, &inOrder, &readFailed);
  if (*status == DesktopStatus::Ok) *status = WriteOrdered(uploadsPath, orderedPath, &index, &readFailed);
  FreeIndex(&index);
  if (*status == DesktopStatus::Ok) return UploadOrder::Ordered;
  static_cast<void>(DesktopDeleteFile(orderedPath));
  return readFailed ? UploadOrder::ReadFailed : UploadOrder::WriteFailed;
}
