// A whole HotSync session on a temporary home: the virtual handheld's folder,
// the user folder, the Windows directory and the registry file, as the
// `hotsync` command lays them out.  The handheld is seeded and read back
// through the Sync Manager operations themselves, so tests see exactly what
// the conduit would.
#ifndef KRV_TESTS_SUPPORT_SESSION_HOME_H
#define KRV_TESTS_SUPPORT_SESSION_HOME_H

#include <stdint.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace krvtest {

struct HandheldRecord {
  int category = 0;
  uint8_t attributes = 0;    // 0x40 marks a record changed on the handheld
  std::string data;          // the record's bytes
  uint32_t uniqueId = 0;     // filled when read back
};

struct LogLine {
  std::string text;
  int32_t activity;
  bool operator==(const LogLine& other) const { return text == other.text && activity == other.activity; }
};

// The bytes of a record: the packed date word most significant byte first,
// then `line` with each TAB turned into NUL, then a NUL.
std::string RecordBytes(uint16_t packedDate, const std::string& line);

// A LogAppInfo block of 1,626 bytes built from nothing, with the sports
// given as "Name\tLMpace" lines (as in the transfer file), the date-order
// flag and keywords given as "kind\tname\ttext" lines.
std::string AppInfoBlock(const std::vector<std::string>& sportLines, uint8_t dayFirstDates,
                         const std::vector<std::string>& keywordLines);

// Runs OpenConduit as the HotSync Manager would for a session with the
// action and reset state on the user folder `userFolder` (ending with its
// separator), with the virtual handheld's flush barrier registered as
// `hotsync` registers it; the HotSync log and the journal are not cleared.
// Returns what OpenConduit returned.
int32_t RunConduitSession(const std::string& userFolder, int32_t syncType, uint32_t resetState);

class SessionHome {
 public:
  // Makes the home's folders and points the virtual handheld and the desktop
  // services ($KRVSYNC_HOME) at it.
  SessionHome();

  const std::string& home() const { return dir_.path(); }
  std::string handheld() const { return dir_ / "handheld"; }
  // The user folder with its trailing separator, as the conduit gets it.
  std::string user() const { return dir_ / "user/"; }
  std::string windows() const { return dir_ / "windows"; }
  std::string UserFile(const std::string& name) const { return user() + name; }

  // Creates KRVLog on the handheld with `appInfo` (none when empty) and the
  // records in order.  Replaces an existing KRVLog.
  void SeedLog(const std::string& appInfo, const std::vector<HandheldRecord>& records);
  bool HasLog() const;
  std::vector<HandheldRecord> ReadLog() const;
  std::string ReadLogAppInfo() const;

  // Runs OpenConduit with the action and reset state; the log lines and the
  // journal start empty for each session.  Returns what OpenConduit returned.
  int32_t Sync(int32_t syncType, uint32_t resetState = 0);

  // What the last session left.
  std::vector<LogLine> LogLines() const;
  std::vector<std::string> LogTexts() const;
  std::vector<std::string> Journal() const;            // full entries
  std::vector<std::string> JournalOperations() const;  // names only

 private:
  TempDir dir_;
};

}  // namespace krvtest

#endif
