/*
 * Fixtures for conduit sessions: record and app-info bytes, a temporary home that KRVSYNC_HOME and
 * the virtual handheld point at, and wrappers that seed and read KRVLog through the handheld
 * operations. They also run OpenConduit and read back the HotSync log and the virtual handheld's
 * journal. Seeding and reading clear the journal afterwards, and Sync clears both the log and the
 * journal before the session, so what a test reads back comes from the session alone.
 */
#include "tests/support/session_home.h"

#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <stdexcept>

#include "conduit/conduit_exports.h"
#include "host/handheld_access/handheld_access.h"
#include "host/hotsync_log/hotsync_log_control.h"
#include "host/sync_manager/virtual_handheld.h"
#include "platform/sync_manager.h"
#if !defined(_WIN32)
#include "platform/posix/posix_flush_barrier.h"
#endif

namespace krvtest {
namespace {

const char kLogName[] = "KRVLog";

// Any nonzero result throws, with the virtual handheld's last error text appended.
void Check(int32_t result, const char* what) {
  if (result != 0) {
    throw std::runtime_error(std::string(what) + " failed with " + std::to_string(result) + ": " +
                             VirtualHandheldLastError());
  }
}

// The pieces of a sport field: letter, distance character, pace text.
uint8_t DistanceCode(char c) {
  // The characters M, K, Y and m give 1 to 4 in that order; any other character gives 0.
  switch (c) {
    case 'M': return 1;
    case 'K': return 2;
    case 'Y': return 3;
    case 'm': return 4;
    default: return 0;
  }
}
uint8_t PaceCode(const std::string& text) {
  const char* names[] = {"mpm", "mpk", "mph", "kph"};
  // Only an exact match counts: "mph" gives 3, while "MPH" or "mph " gives 0.
  for (int i = 0; i < 4; ++i) {
    if (text == names[i]) return static_cast<uint8_t>(i + 1);
  }
  return 0;
}

std::vector<std::string> Fields(const std::string& line) {
  // Starting with one empty field means the result is never empty, so f[0] always exists: "" gives
  // one empty field, and "a\t" gives "a" and "".
  std::vector<std::string> fields(1);
  for (char c : line) {
    if (c == '\t') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

}  // namespace

std::string RecordBytes(uint16_t packedDate, const std::string& line) {
  return TrainingLogRecord(packedDate, line);
}

std::string AppInfoBlock(const std::vector<std::string>& sportLines, uint8_t dayFirstDates,
                         const std::vector<std::string>& keywordLines) {
  // Slot 0 is fixed: its name "None" at offset 2 and a space at offsets 278 and 294. The sport
  // lines fill slots 1 to 15, and every byte not written stays zero.
  std::string block(1626, '\0');
  memcpy(&block[2], "None", 4);
  block[278] = ' ';
  block[294] = ' ';
  // Lines past the fifteenth are ignored. "Run\tRKmph" at i 0 fills slot 1: the name at 18, 'R' at
  // 279, DistanceCode('K') 2 at 295 and PaceCode("mph") 3 at 311. A name is cut to 15 bytes of its
  // 16.
  for (size_t i = 0; i < sportLines.size() && i < 15; ++i) {
    std::vector<std::string> f = Fields(sportLines[i]);
    size_t slot = i + 1;
    std::string name = f[0].substr(0, 15);
    memcpy(&block[2 + 16 * slot], name.data(), name.size());
    std::string field = f.size() > 1 ? f[1] : "";
    if (!field.empty()) block[278 + slot] = field[0];
    if (field.size() > 1) block[294 + slot] = static_cast<char>(DistanceCode(field[1]));
    if (field.size() > 2) block[310 + slot] = static_cast<char>(PaceCode(field.substr(2)));
  }
  block[275] = static_cast<char>(dayFirstDates);
  // Lines past the twentieth are ignored. Each kind is stored less one, so "1" gives 0; name and
  // text are cut to 31 bytes of their 32-byte slots, which keeps a zero after each.
  for (size_t k = 0; k < keywordLines.size() && k < 20; ++k) {
    std::vector<std::string> f = Fields(keywordLines[k]);
    block[1606 + k] = static_cast<char>(atoi(f[0].c_str()) - 1);
    std::string name = f.size() > 1 ? f[1].substr(0, 31) : "";
    std::string text = f.size() > 2 ? f[2].substr(0, 31) : "";
    memcpy(&block[326 + 32 * k], name.data(), name.size());
    memcpy(&block[966 + 32 * k], text.data(), text.size());
  }
  return block;
}

SessionHome::SessionHome() {
  MakeDirs(handheld());
  MakeDirs(dir_ / "user");
  MakeDirs(windows());
  // The variable is set before the virtual handheld's folder is set, and Check throws if that call
  // fails.
  setenv("KRVSYNC_HOME", dir_.path().c_str(), 1);
  Check(VirtualHandheldSetFolder(handheld().c_str()), "VirtualHandheldSetFolder");
  // A new home starts with an empty HotSync log, whatever earlier tests of
  // the process left in it.
  HotSyncLogClear();
}

void SessionHome::SeedLog(const std::string& appInfo, const std::vector<HandheldRecord>& records) {
  // Removing the file first makes CreateTrainingLog start from no database.
  std::filesystem::remove(handheld() + "/KRVLog.pdb");
  std::vector<HandheldRecordView> seeded;
  for (const HandheldRecord& record : records) {
    // uniqueId is not passed on; it is only filled when records are read back.
    HandheldRecordView view;
    view.attributes = record.attributes;
    view.category = record.category;
    view.data = record.data;
    seeded.push_back(view);
  }
  std::string error;
  bool made = CreateTrainingLog(appInfo, seeded, &error);
  // The journal is cleared whether or not creation succeeded, before any throw, so seeding never
  // shows in Journal().
  VirtualHandheldClearJournal();
  if (!made) throw std::runtime_error("seeding KRVLog: " + error);
}

bool SessionHome::HasLog() const { return FileExists(handheld() + "/KRVLog.pdb"); }

namespace {

HandheldDatabaseView ReadWholeLog() {
  HandheldDatabaseView log;
  std::string error;
  bool read = ReadHandheldDatabase(kLogName, &log, &error);
  // Clearing here keeps the reads out of the journal a test inspects.
  VirtualHandheldClearJournal();
  if (!read) throw std::runtime_error("reading KRVLog: " + error);
  return log;
}

}  // namespace

std::vector<HandheldRecord> SessionHome::ReadLog() const {
  std::vector<HandheldRecord> records;
  for (const HandheldRecordView& view : ReadWholeLog().records) {
    HandheldRecord record;
    record.category = view.category;
    record.attributes = view.attributes;
    record.uniqueId = view.uniqueId;
    record.data = view.data;
    records.push_back(record);
  }
  return records;
}

// The block as a 1,626-byte buffer reads it, or "" when the log has none.
std::string SessionHome::ReadLogAppInfo() const {
  HandheldDatabaseView log = ReadWholeLog();
  if (!log.hasAppInfo) return std::string();
  // resize pads a shorter block with zeros and cuts a longer one to 1,626 bytes.
  log.appInfo.resize(1626, '\0');
  return log.appInfo;
}

#if !defined(_WIN32)
namespace {
// Any nonzero result from the flush becomes 1.
int FlushVirtualHandheld(void*) { return VirtualHandheldFlushChanges() == 0 ? 0 : 1; }
}  // namespace
#endif

int32_t RunConduitSession(const std::string& userFolder, int32_t syncType, uint32_t resetState) {
#if !defined(_WIN32)
  // As `hotsync` does when it loads the conduit.
  PosixSetFlushBarrier(FlushVirtualHandheld, nullptr);
#endif
  SyncProperties properties;
  // Zeroing first leaves every field not set below at 0.
  memset(&properties, 0, sizeof properties);
  properties.syncType = syncType;
  // The test uses >= because the copy needs room for the terminating NUL, which memcpy copies with
  // the text.
  if (userFolder.size() >= sizeof properties.userFolder) throw std::runtime_error("user folder too long");
  memcpy(properties.userFolder, userFolder.c_str(), userFolder.size() + 1);
  properties.resetState = resetState;
  return OpenConduit(nullptr, &properties);
}

int32_t SessionHome::Sync(int32_t syncType, uint32_t resetState) {
  // Clearing before the session keeps LogLines, LogTexts and Journal to this session alone.
  HotSyncLogClear();
  VirtualHandheldClearJournal();
  return RunConduitSession(user(), syncType, resetState);
}

std::vector<LogLine> SessionHome::LogLines() const {
  std::vector<LogLine> lines;
  for (uint32_t i = 0; i < HotSyncLogCount(); ++i) {
    lines.push_back(LogLine{HotSyncLogText(i), HotSyncLogActivity(i)});
  }
  return lines;
}

std::vector<std::string> SessionHome::LogTexts() const {
  std::vector<std::string> texts;
  for (uint32_t i = 0; i < HotSyncLogCount(); ++i) texts.push_back(HotSyncLogText(i));
  return texts;
}

std::vector<std::string> SessionHome::Journal() const {
  std::vector<std::string> entries;
  for (uint32_t i = 0; i < VirtualHandheldJournalCount(); ++i) {
    entries.push_back(VirtualHandheldJournalText(i));
  }
  return entries;
}

std::vector<std::string> SessionHome::JournalOperations() const {
  std::vector<std::string> names;
  for (uint32_t i = 0; i < VirtualHandheldJournalCount(); ++i) {
    names.push_back(VirtualHandheldJournalOperation(i));
  }
  return names;
}

}  // namespace krvtest
