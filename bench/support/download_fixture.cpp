/*
 * Builds the scratch home that the download benchmarks run in: a temporary root with a handheld
 * folder holding a KRVLog database made through CreateTrainingLog, and a user folder holding a
 * generated Download.dat. The constructor keeps the newly made database bytes and the download
 * text in memory. Reset writes both back and clears leftover files, the HotSync log and the
 * virtual handheld's journal, so every timed run starts from the same state. RunDownload drives
 * the download pass through a conduit connection, WriteRecordsOnly makes only the Sync Manager
 * writes, and PlainCopy copies the download file as a baseline; failed setup calls throw
 * std::runtime_error.
 */
#include "bench/support/download_fixture.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "host/handheld_access/handheld_access.h"
#include "host/hotsync_log/hotsync_log_control.h"
#include "host/sync_manager/virtual_handheld.h"
#include "passes/download_pass.h"
#include "passes/session.h"
#include "platform/host_records.h"
#include "platform/sync_manager.h"

namespace krvbench {
namespace {

// Turns a nonzero status into an exception naming the call, its code and the virtual handheld's
// last error, so setup stops rather than timing a broken run.
void Check(int32_t result, const char* what) {
  if (result != 0) {
    throw std::runtime_error(std::string(what) + " failed with " + std::to_string(result) + ": " +
                             VirtualHandheldLastError());
  }
}

void WriteWhole(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A single state check after the write catches both a failed open and a short write.
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// One entry line: a month-first date, the sport letter at index 10, and a
// few fields of the usual length.
std::string EntryLine(uint32_t i) {
  static const char kLetters[] = {'R', 'B', 'S'};
  char line[96];
  // For i = 5 this gives "06/06/00  S\t8.5\t0:25:05\tRiver loop\tEntry 5"; the year field is i /
  // 336 modulo 30, so it steps once every 336 entries.
  snprintf(line, sizeof line, "%02u/%02u/%02u  %c\t%u.%u\t0:%02u:%02u\tRiver loop\tEntry %u",
           1 + i % 12, 1 + i % 28, (i / 336) % 30, kLetters[i % 3], 3 + i % 20, i % 10, 20 + i % 40,
           i % 60, i);
  return line;
}

// A LogAppInfo block with the sports Run, Bike and Swim.
std::string SportsBlock() {
  // Names go at 16-byte strides from offset 2 and letters at 278 onward, one per slot; all other
  // bytes stay zero.
  std::string block(1626, '\0');
  const char* names[] = {"None", "Run", "Bike", "Swim"};
  const char letters[] = {' ', 'R', 'B', 'S'};
  for (int slot = 0; slot < 4; ++slot) {
    memcpy(&block[2 + 16 * slot], names[slot], strlen(names[slot]));
    block[278 + slot] = letters[slot];
  }
  block[294] = ' ';
  return block;
}

}  // namespace

// When header is set, the sports, preferences, routes and keywords sections come first. Every
// entry line ends in CRLF, and the reserve of 56 bytes per entry lets a long file grow without
// repeated reallocation.
std::string DownloadFileText(uint32_t entries, bool header) {
  std::string text;
  if (header) {
    text += "Sports List: 3\r\nRun\tRMmpm\r\nBike\tBMmph\r\nSwim\tSY   \r\n";
    text += "Preferences: 1  1  1  1  1  1\r\n";
    text += "Routes:  2\r\nRiver loop\t5.2\tFlat\r\nHill repeats\t3.1\tUp Mill Hill\r\n";
    text += "Keywords:  2\r\n1\tEasy\tEasy day\r\n2\tRace\tRace day\r\n";
  }
  text.reserve(text.size() + static_cast<size_t>(entries) * 56);
  for (uint32_t i = 0; i < entries; ++i) text += EntryLine(i) + "\r\n";
  return text;
}

// KRVSYNC_HOME and KRVSYNC_DATE_ORDER are set for the whole process, so the most recently made
// DownloadHome decides them for every pass that runs afterwards.
DownloadHome::DownloadHome(uint32_t handheldEntries, uint32_t downloadEntries, bool header) {
  std::string pattern = (std::filesystem::temp_directory_path() / "krvbench-XXXXXX").string();
  // mkdtemp replaces the XXXXXX inside the string's own buffer, which is why root_ is taken from
  // pattern afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  handheld_ = root_ + "/handheld";
  user_ = root_ + "/user/";
  std::filesystem::create_directories(handheld_);
  std::filesystem::create_directories(user_);
  setenv("KRVSYNC_HOME", root_.c_str(), 1);
  setenv("KRVSYNC_DATE_ORDER", "0", 1);
  Check(VirtualHandheldSetFolder(handheld_.c_str()), "VirtualHandheldSetFolder");

  // The handheld: KRVLog with the sports and the entries, through the Sync
  // Manager itself.
  std::vector<HandheldRecordView> records(handheldEntries);
  for (uint32_t i = 0; i < handheldEntries; ++i) {
    records[i].category = static_cast<int>(1 + i % 3);
    records[i].data = TrainingLogRecord(0xC4B1, EntryLine(i));
  }
  std::string error;
  if (!CreateTrainingLog(SportsBlock(), records, &error)) throw std::runtime_error(error);
  // Keeping the file as made lets Reset restore it byte for byte without going through the Sync
  // Manager again.
  templateLog_ = ReadWhole(handheld_ + "/KRVLog.pdb");
  downloadText_ = DownloadFileText(downloadEntries, header);
  Reset();
}

DownloadHome::~DownloadHome() {
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

// Removing the backup, the copy and the progress file keeps leftovers from an earlier run from
// changing what the next pass does.
void DownloadHome::Reset() {
  WriteWhole(handheld_ + "/KRVLog.pdb", templateLog_);
  WriteWhole(user_ + "Download.dat", downloadText_);
  std::error_code ignored;
  std::filesystem::remove(user_ + "Download.bak", ignored);
  std::filesystem::remove(user_ + "Copy.dat", ignored);
  // A run that stopped early would leave its progress file behind.
  std::filesystem::remove(user_ + "Download.pos", ignored);
  HotSyncLogClear();
  VirtualHandheldClearJournal();
}

// Connects, begins a session on the user folder with the given sync type and runs the pass. A
// database handle the pass left open is closed before disconnecting, and the HotSync log's line
// count is returned.
uint32_t DownloadHome::RunDownload(int32_t syncType) {
  SyncProperties properties;
  memset(&properties, 0, sizeof properties);
  properties.syncType = syncType;
  // Copying size() + 1 bytes includes the terminating zero, so userFolder reads as a C string.
  memcpy(properties.userFolder, user_.c_str(), user_.size() + 1);
  uint32_t connection = 0;
  Check(ConnectConduit(&connection), "ConnectConduit");
  SyncSession session;
  BeginSyncSession(&session, &properties);
  DownloadOutcome outcome = RunDownloadPass(&session);
  if (session.haveDbHandle) SyncCloseDBEx(session.dbHandle, CloseDbFlags);
  DisconnectConduit(connection);
  if (outcome != DownloadOutcome::Ran) throw std::runtime_error("the download pass did not run");
  return HotSyncLogCount();
}

// Deletes every record, then writes each CRLF-separated line of the download text as one
// category-1 record without parsing it; when the text has a header, its lines are written as
// records too.
uint32_t DownloadHome::WriteRecordsOnly() {
  uint32_t connection = 0;
  Check(ConnectConduit(&connection), "ConnectConduit");
  uint8_t handle = 0;
  Check(OpenDatabase("KRVLog", 0, &handle, 0xC0), "OpenDatabase");
  Check(DeleteAllRecords(handle), "DeleteAllRecords");
  std::vector<uint8_t> record;
  RecordDescriptor write;
  memset(&write, 0, sizeof write);
  write.dbHandle = handle;
  write.category = 1;
  uint32_t written = 0;
  size_t at = 0;
  while (at < downloadText_.size()) {
    size_t end = downloadText_.find("\r\n", at);
    if (end == std::string::npos) end = downloadText_.size();
    // A record as the pass makes it: two bytes of date, then the text.
    record.assign(2, 0xC4);
    record.insert(record.end(), downloadText_.begin() + static_cast<long>(at), downloadText_.begin() + static_cast<long>(end));
    record.push_back(0);
    // The same descriptor is reused for every write, so recordId is set to 0 before each call.
    write.recordId = 0;
    write.buffer = record.data();
    write.recordSize = static_cast<uint32_t>(record.size());
    write.bufferSize = static_cast<uint16_t>(record.size());
    Check(WriteRecord(&write), "WriteRecord");
    ++written;
    // Steps past the CRLF; because the text ends in CRLF, at then reaches the size and the loop
    // ends.
    at = end + 2;
  }
  Check(SyncCloseDBEx(handle, CloseDbFlags), "SyncCloseDBEx");
  Check(DisconnectConduit(connection), "DisconnectConduit");
  return written;
}

// Overwrites Copy.dat on each call; Reset removes it.
void DownloadHome::PlainCopy() {
  std::filesystem::copy_file(user_ + "Download.dat", user_ + "Copy.dat",
                             std::filesystem::copy_options::overwrite_existing);
}

}  // namespace krvbench
