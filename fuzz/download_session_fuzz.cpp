// A whole download pass on the virtual handheld, fed arbitrary
// "Download.dat" contents: an ordinary download or a full one, with the n-th
// record write failing or not, then ordinary sessions until the file is
// retired.  Nothing may crash, and every entry line of the file whose date
// names a day must end up on the handheld exactly once: for an ordinary download (and a full
// download of a file without a header) the records added are exactly the
// file's entry lines, in order, each cut to what a record holds.
//
// Input: byte 0 chooses the action (bit 0: full download), byte 1 the
// failing write (0: none), the rest is the file.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "formats/entry_dates.h"
#include "host/handheld_access/handheld_access.h"
#include "host/hotsync_log/hotsync_log_control.h"
#include "host/sync_manager/virtual_handheld.h"
#include "passes/download_pass.h"
#include "passes/session.h"
#include "platform/host_records.h"
#include "platform/sync_manager.h"

namespace {

const size_t kLineCapacity = 2045;

struct Home {
  std::string root;
  std::string handheld;
  std::string user;
};

const Home& TheHome() {
  static Home home = [] {
    Home made;
    std::string pattern = (std::filesystem::temp_directory_path() / "krvfuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) abort();
    made.root = pattern;
    made.handheld = made.root + "/handheld";
    made.user = made.root + "/user/";
    std::filesystem::create_directories(made.handheld);
    std::filesystem::create_directories(made.user);
    setenv("KRVSYNC_HOME", made.root.c_str(), 1);
    setenv("KRVSYNC_DATE_ORDER", "0", 1);
    if (VirtualHandheldSetFolder(made.handheld.c_str()) != 0) abort();
    return made;
  }();
  return home;
}

// The lines a download reads: ended by CR or NUL, control characters other
// than TAB dropped, cut to what a record holds, the last one even without an
// end.
std::vector<std::string> Lines(const uint8_t* data, size_t size) {
  std::vector<std::string> lines;
  std::string line;
  bool any = false;
  for (size_t i = 0; i < size; ++i) {
    uint8_t c = data[i];
    if (c == '\r' || c == 0) {
      lines.push_back(line);
      line.clear();
      any = false;
      continue;
    }
    if (c < 32 && c != '\t') continue;
    any = true;
    if (line.size() < kLineCapacity) line += static_cast<char>(c);
  }
  if (any) lines.push_back(line);
  return lines;
}

// An entry line that is loaded: its date names a day (month first, as the
// harness sets the desktop's order); a line whose date names none stays in
// the file.
bool IsEntry(const std::string& line) {
  return line.size() > 10 && line[2] == '/' && line[5] == '/' && EntryDateNamesADay(line.c_str(), 0);
}

// The record text of a line: TABs as NULs, then a NUL.
std::string RecordText(const std::string& line) {
  std::string text = line;
  for (char& c : text) {
    if (c == '\t') c = '\0';
  }
  text += '\0';
  return text;
}

void RunPass(int32_t syncType) {
  SyncProperties properties;
  memset(&properties, 0, sizeof properties);
  properties.syncType = syncType;
  memcpy(properties.userFolder, TheHome().user.c_str(), TheHome().user.size() + 1);
  uint32_t connection = 0;
  if (ConnectConduit(&connection) != 0) abort();
  SyncSession session;
  BeginSyncSession(&session, &properties);
  static_cast<void>(RunDownloadPass(&session));
  if (session.haveDbHandle) SyncCloseDBEx(session.dbHandle, CloseDbFlags);
  DisconnectConduit(connection);
  HotSyncLogClear();
  VirtualHandheldClearJournal();
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 64 * 1024) return 0;
  const Home& home = TheHome();
  const bool full = (data[0] & 1) != 0;
  const uint32_t failingWrite = data[1] % 16;
  const uint8_t* file = data + 2;
  const size_t fileSize = size - 2;

  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(home.user)) std::filesystem::remove(entry.path(), ignored);
  std::filesystem::remove(home.handheld + "/KRVLog.pdb", ignored);
  VirtualHandheldSetFolder(home.handheld.c_str());

  // A handheld with the sports R, B and S and one entry.
  std::string block(1626, '\0');
  memcpy(&block[2], "None", 4);
  memcpy(&block[18], "Run", 3);
  memcpy(&block[34], "Bike", 4);
  memcpy(&block[50], "Swim", 4);
  block[278] = ' ';
  block[279] = 'R';
  block[280] = 'B';
  block[281] = 'S';
  block[294] = ' ';
  std::vector<HandheldRecordView> seeded(1);
  seeded[0].category = 1;
  seeded[0].data = TrainingLogRecord(0xC4B1, "05/17/02  R\tseeded");
  std::string error;
  if (!CreateTrainingLog(block, seeded, &error)) abort();
  {
    std::ofstream out(home.user + "Download.dat", std::ios::binary);
    out.write(reinterpret_cast<const char*>(file), static_cast<std::streamsize>(fileSize));
  }

  std::vector<std::string> lines = Lines(file, fileSize);
  bool header = !lines.empty() && lines[0].compare(0, 12, "Sports List:") == 0;
  HandheldDatabaseView log;

  if (failingWrite != 0) VirtualHandheldFailCall("WriteRecord", 9, failingWrite);
  RunPass(full ? SyncTypeDownloadAll : SyncTypeSynchronize);
  VirtualHandheldClearFaults();
  if (Exists(home.user + "Download.dat") && !Exists(home.user + "Download.pos")) {
    // No entry was written: an empty file, or one a full download refused
    // (or a full download whose header could not be written).
    if (!full && fileSize != 0) abort();
    if (full && header) return 0;
    if (!ReadHandheldDatabase("KRVLog", &log, &error)) abort();
    VirtualHandheldClearJournal();
    if (log.records.size() != 1) abort();
    return 0;
  }
  // Whatever waits is loaded by the next ordinary sessions.
  for (int retry = 0; retry < 3 && Exists(home.user + "Download.dat"); ++retry) RunPass(SyncTypeSynchronize);

  if (!ReadHandheldDatabase("KRVLog", &log, &error)) abort();
  VirtualHandheldClearJournal();
  if (Exists(home.user + "Download.dat") || Exists(home.user + "Download.pos")) abort();
  if (full && header) return 0;  // routes and entries after a header: not modelled here

  std::vector<std::string> expected;
  if (!full) expected.push_back(RecordText("05/17/02  R\tseeded"));
  for (const std::string& line : lines) {
    if (IsEntry(line)) expected.push_back(RecordText(line));
  }
  if (log.records.size() != expected.size()) abort();
  for (size_t i = 0; i < expected.size(); ++i) {
    if (log.records[i].data.size() < 2 || log.records[i].data.compare(2, std::string::npos, expected[i]) != 0) abort();
  }
  return 0;
}
