// The host's own access to the virtual handheld, through the same Sync
// Manager operations the conduit uses: reading a database whole (to show
// it) and creating the training log with given contents (for the demo).
#ifndef KRV_HOST_HANDHELD_ACCESS_HANDHELD_ACCESS_H
#define KRV_HOST_HANDHELD_ACCESS_HANDHELD_ACCESS_H

#include <stdint.h>

#include <string>
#include <vector>

struct HandheldRecordView {
  uint32_t uniqueId = 0;
  uint8_t attributes = 0;
  int category = 0;
  std::string data;
};

struct HandheldDatabaseView {
  std::string name;
  bool hasAppInfo = false;
  std::string appInfo;
  std::vector<HandheldRecordView> records;
};

// The bytes of a training-log record: the packed date word, most
// significant byte first, then `line` with each TAB turned into NUL, then a
// NUL.
std::string TrainingLogRecord(uint16_t packedDate, const std::string& line);

// The names of the databases in the handheld folder (NAME.pdb), sorted.
std::vector<std::string> ListHandheldDatabases(const std::string& folder);

// Reads database `name` whole.  The virtual handheld must already point at
// the folder.  On failure returns false with a one-line reason.
bool ReadHandheldDatabase(const std::string& name, HandheldDatabaseView* out, std::string* error);

// Creates the training log KRVLog (replacing nothing: it must not exist)
// with `appInfo` and the records in order.  On failure returns false with a
// one-line reason.
bool CreateTrainingLog(const std::string& appInfo, const std::vector<HandheldRecordView>& records,
                       std::string* error);

// Changes the training log KRVLog in one connection: writes `appInfo` as
// its application info block when not null, then, when `replaceRecords`,
// deletes every record and appends `records` as new ones; else writes each
// record in order (uniqueId 0 appends a new record; another replaces the record with that
// id; attributes and category as given, so 0x80 hides a record as
// deleted).  The database is written back once, atomically, on close; when
// any step fails the connection is abandoned and the file stays as it was.
// Returns false with a one-line reason on failure.
bool ChangeTrainingLog(const std::string* appInfo, bool replaceRecords,
                       const std::vector<HandheldRecordView>& records, std::string* error);

#endif
