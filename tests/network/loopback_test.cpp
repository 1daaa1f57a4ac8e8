// The virtual handheld's databases served as a network device, and the
// desktop's Sync Manager operations over the connection: the same script of
// operations gives the same results and leaves the same databases as on the
// virtual handheld directly.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <filesystem>
#include <sstream>
#include <thread>

#include "host/netsync/desktop/desktop_handles.h"
#include "host/netsync/device/dlp_device.h"
#include "host/netsync/desktop/handheld_databases.h"
#include "host/netsync/desktop/network_handheld.h"
#include "host/netsync/wire/socket_stream.h"
#include "host/pdb/pdb_reader.h"
#include "host/pdb/pdb_writer.h"
#include "host/sync_manager/virtual_handheld.h"
#include "tests/network/seeded_handheld.h"
#include "tests/support/test_support.h"

namespace {

using nettest::MakeRecord;
using nettest::SeedTrainingLog;

// Bounds every socket wait in these tests, so a peer that stops answering makes an operation fail
// instead of hanging the test.
constexpr int kTimeoutMilliseconds = 10000;


// The virtual handheld as the conduit reaches it: the Sync Manager's C
// functions, journal and fault plan included.
struct SyncManagerFunctions : HandheldOperations {
  // Each override forwards to the global Sync Manager function of the same name. The leading :: is
  // needed: without it, the call would reach this member itself and recurse.
  int32_t OpenDatabase(const char* name, int32_t cardNo, uint8_t* handle, int32_t mode) override {
    return ::OpenDatabase(name, cardNo, handle, mode);
  }
  int32_t CreateDatabase(CreateDbDescriptor* d) override { return ::CreateDatabase(d); }
  // Closing and counting go through the Sync-prefixed functions, which take the same arguments.
  int32_t CloseDatabase(uint8_t handle, uint8_t flags) override { return SyncCloseDBEx(handle, flags); }
  int32_t GetRecordCount(uint8_t handle, uint16_t* count) override { return SyncGetDBRecordCount(handle, count); }
  int32_t ReadAppInfoBlock(uint8_t handle, AppInfoDescriptor* d) override { return ::ReadAppInfoBlock(handle, d); }
  int32_t WriteAppInfoBlock(uint8_t handle, AppInfoDescriptor* d) override { return ::WriteAppInfoBlock(handle, d); }
  int32_t ReadRecordByIndex(RecordDescriptor* d) override { return ::ReadRecordByIndex(d); }
  int32_t ReadNextModifiedRecord(RecordDescriptor* d) override { return ::ReadNextModifiedRecord(d); }
  int32_t WriteRecord(RecordDescriptor* d) override { return ::WriteRecord(d); }
  int32_t DeleteAllRecords(uint8_t handle) override { return ::DeleteAllRecords(handle); }
  int32_t FinishUpload(uint8_t handle) override { return ::FinishUpload(handle); }
  int32_t FinishPass(uint8_t handle) override { return ::FinishPass(handle); }
};

// The network handheld itself, and in the desktop's own handles as a
// session sees it.
using NetworkOperations = HandheldOperationsWrapper;
using DesktopOperations = DesktopHandles;

// Success, "not found", or another failure.  Both handhelds answer the end
// of the changed records, an index past the last record and a missing
// database with the Sync Manager's "not found" code.
std::string Outcome(int32_t code) {
  // Only success and "not found" are kept apart. Every other failure code prints as "failed", so
  // the two handhelds can differ in their error codes and still match step for step.
  if (code == 0) return "ok";
  if (code == SyncErrorNotFound) return "not found";
  return "failed";
}

// Prints every field of the record, then the data. The data is cut to the smaller of the record
// size and the buffer size, so a record bigger than the buffer prints only the bytes that fit.
std::string Describe(const RecordDescriptor& d) {
  // Packed fields are copied before std::min takes references to them.
  const uint32_t size = d.recordSize;
  const uint32_t capacity = d.bufferSize;
  std::ostringstream text;
  text << " id " << d.recordId << " index " << d.recordIndex << " attributes " << int(d.attributes) << " category "
       << d.category << " size " << d.recordSize << " '"
       << std::string(reinterpret_cast<const char*>(d.buffer), std::min(size, capacity))
       << "'";
  return text.str();
}

// What a synchronize, a download and a new database do, written down step
// by step with what each step gave.
std::vector<std::string> RunScript(HandheldOperations* ops) {
  // Every step appends one line, so the traces of two runs can be compared line by line. The
  // seeded log has two changed records, so the third read of changed records gives "not found".
  std::vector<std::string> trace;
  uint8_t buffer[64];
  uint8_t handle = 0;
  int32_t code = ops->OpenDatabase("KRVLog", 0, &handle, UploadOpenMode);
  trace.push_back("open " + Outcome(code) + " handle " + std::to_string(handle));
  uint16_t count = 0;
  code = ops->GetRecordCount(handle, &count);
  trace.push_back("count " + Outcome(code) + " " + std::to_string(count));
  AppInfoDescriptor app = {};
  app.buffer = buffer;
  app.bufferSize = 3;  // shorter than the block: the whole size still shows
  code = ops->ReadAppInfoBlock(handle, &app);
  // The first and third bytes are printed. Both lie inside the 3 bytes the buffer was allowed to
  // take.
  trace.push_back("app info " + Outcome(code) + " size " + std::to_string(app.dataSize) + " " +
                  std::to_string(buffer[0]) + std::to_string(buffer[2]));
  // Reads stop at the first failure. With the seed, that is the third read, so the trace holds two
  // records and then "not found".
  for (int i = 0; i < 5; ++i) {
    RecordDescriptor record = {};
    record.dbHandle = handle;
    record.buffer = buffer;
    record.bufferSize = sizeof buffer;
    code = ops->ReadNextModifiedRecord(&record);
    trace.push_back("modified " + Outcome(code) + (code == 0 ? Describe(record) : ""));
    if (code != 0) break;
  }
  trace.push_back("finish upload " + Outcome(ops->FinishUpload(handle)));
  // Reads records by index until one fails, at most five.
  for (uint16_t index = 0; index < 5; ++index) {
    RecordDescriptor record = {};
    record.dbHandle = handle;
    record.recordIndex = index;
    record.buffer = buffer;
    record.bufferSize = sizeof buffer;
    code = ops->ReadRecordByIndex(&record);
    trace.push_back("index " + Outcome(code) + (code == 0 ? Describe(record) : ""));
    if (code != 0) break;
  }
  trace.push_back("delete all " + Outcome(ops->DeleteAllRecords(handle)));
  const char* texts[] = {"one", "two", "three"};
  uint32_t secondId = 0;
  // The records have id 0, so each is appended with a fresh id. They get categories 4, 5 and 6,
  // and only the second has attributes 0x40. The id the second record gets is kept for the
  // replacement that follows.
  for (int i = 0; i < 3; ++i) {
    RecordDescriptor record = {};
    record.dbHandle = handle;
    record.category = static_cast<int16_t>(i + 4);
    record.attributes = i == 1 ? 0x40 : 0;
    record.buffer = reinterpret_cast<uint8_t*>(const_cast<char*>(texts[i]));
    record.recordSize = record.bufferSize = static_cast<uint16_t>(strlen(texts[i]));
    code = ops->WriteRecord(&record);
    trace.push_back("write " + Outcome(code) + " id " + std::to_string(record.recordId));
    if (i == 1) secondId = record.recordId;
  }
  // Writing with an existing id replaces that record in place, with category 7, attributes 0 and
  // new data.
  RecordDescriptor replace = {};
  replace.dbHandle = handle;
  replace.recordId = secondId;
  replace.category = 7;
  replace.buffer = reinterpret_cast<uint8_t*>(const_cast<char*>("TWO!"));
  replace.recordSize = replace.bufferSize = 4;
  code = ops->WriteRecord(&replace);
  trace.push_back("replace " + Outcome(code) + " id " + std::to_string(replace.recordId));
  // The same three bytes serve as the new app info block and as the 2-byte first record of the new
  // database.
  uint8_t block[] = {9, 8, 7};
  AppInfoDescriptor newApp = {};
  newApp.buffer = block;
  newApp.dataSize = newApp.bufferSize = sizeof block;
  trace.push_back("write app info " + Outcome(ops->WriteAppInfoBlock(handle, &newApp)));
  trace.push_back("finish pass " + Outcome(ops->FinishPass(handle)));
  trace.push_back("close " + Outcome(ops->CloseDatabase(handle, CloseDbFlags)));

  uint8_t other = 0;
  trace.push_back("open missing " + Outcome(ops->OpenDatabase("NoSuchDB", 0, &other, DownloadOpenMode)));
  // The descriptor starts zeroed, so the name copied without its NUL is still terminated.
  CreateDbDescriptor create = {};
  create.creator = 0x4B52564C;
  create.dbType = 0x44415441;
  create.flags = 0x0008;
  create.version = 2;
  memcpy(create.dbName, "KRVNew", 6);
  code = ops->CreateDatabase(&create);
  trace.push_back("create " + Outcome(code) + " handle " + std::to_string(create.dbHandle));
  RecordDescriptor first = {};
  first.dbHandle = create.dbHandle;
  first.buffer = block;
  first.recordSize = first.bufferSize = 2;
  code = ops->WriteRecord(&first);
  trace.push_back("write new " + Outcome(code) + " id " + std::to_string(first.recordId));
  trace.push_back("close new " + Outcome(ops->CloseDatabase(create.dbHandle, CloseDbFlags)));
  // The same descriptor is reused, so the name now exists and the create must fail on both
  // handhelds.
  trace.push_back("create again " + Outcome(ops->CreateDatabase(&create)));
  return trace;
}

// Three handles on the training log reading its changed records in turn:
// each handle gets every changed record once, whatever the others read; a
// third opening that writes (which the handheld opens anew) and the removal
// of every record (which starts every handle over) included.
std::vector<std::string> RunHandlesScript(HandheldOperations* ops) {
  // Handles A, B and C are opened in turn. C opens with 0xC0, the opening that writes. The reads
  // are interleaved, so each handle's place among the changed records can be seen apart from the
  // others.
  std::vector<std::string> trace;
  uint8_t handles[3] = {0, 0, 0};
  auto open = [&](int which, int32_t mode) {
    int32_t code = ops->OpenDatabase("KRVLog", 0, &handles[which], mode);
    trace.push_back("open " + std::string(1, char('A' + which)) + " " + Outcome(code) + " handle " +
                    std::to_string(handles[which]));
  };
  auto modified = [&](int which) {
    uint8_t buffer[64];
    RecordDescriptor record = {};
    record.dbHandle = handles[which];
    record.buffer = buffer;
    record.bufferSize = sizeof buffer;
    int32_t code = ops->ReadNextModifiedRecord(&record);
    trace.push_back("modified " + std::string(1, char('A' + which)) + " " + Outcome(code) +
                    (code == 0 ? Describe(record) : ""));
  };
  open(0, 0x80);
  modified(0);
  open(1, 0x80);
  modified(1);
  modified(1);
  modified(0);
  open(2, 0xC0);
  modified(2);
  modified(0);
  modified(1);
  modified(2);
  modified(2);
  // The records are deleted through C. This starts every handle over, so B's next changed record
  // is the record written right after.
  trace.push_back("delete all " + Outcome(ops->DeleteAllRecords(handles[2])));
  RecordDescriptor write = {};
  write.dbHandle = handles[2];
  write.attributes = 0x40;
  write.buffer = reinterpret_cast<uint8_t*>(const_cast<char*>("new"));
  write.recordSize = write.bufferSize = 3;
  trace.push_back("write " + Outcome(ops->WriteRecord(&write)));
  modified(1);
  modified(0);
  modified(0);
  for (uint8_t handle : handles) trace.push_back("close " + Outcome(ops->CloseDatabase(handle, CloseDbFlags)));
  return trace;
}

// The databases a folder holds, without the dates and modification numbers
// that tell when they were written.
std::string Contents(const std::string& folder, const char* name) {
  PdbDatabase database;
  std::string error;
  if (LoadPdbFile(folder + "/" + name + ".pdb", &database, &error) != PdbOk) return "unreadable: " + error;
  std::ostringstream text;
  text << database.name << " attributes " << database.attributes << " version " << database.version << " type "
       << database.type << " creator " << database.creator << " app info " << database.appInfo.size();
  for (uint8_t byte : database.appInfo) text << ' ' << int(byte);
  for (const PdbRecord& record : database.records) {
    text << "\n" << record.uniqueId << ' ' << int(record.attributes) << ' ' << int(record.category) << ' '
         << std::string(record.data.begin(), record.data.end());
  }
  return text.str();
}

// The device's end of a connection that hangs up instead of sending its
// `cutAt`-th packet (0: never).
class CuttingStream : public ByteStream {
 public:
  // Counts the writes. The cutAt-th write drops the real stream and reports NetSyncClosed, and
  // every read and write after it does the same. A cutAt of 0 never matches, because the count is
  // at least 1 once it is taken.
  CuttingStream(std::unique_ptr<SocketStream> stream, int cutAt) : stream_(std::move(stream)), cutAt_(cutAt) {}
  int Write(const uint8_t* bytes, size_t size) override {
    if (stream_ == nullptr) return NetSyncClosed;
    if (++writes_ == cutAt_) {
      stream_.reset();
      return NetSyncClosed;
    }
    return stream_->Write(bytes, size);
  }
  int Read(uint8_t* bytes, size_t capacity, size_t* received) override {
    *received = 0;
    return stream_ == nullptr ? NetSyncClosed : stream_->Read(bytes, capacity, received);
  }

 private:
  std::unique_ptr<SocketStream> stream_;
  int cutAt_;
  int writes_ = 0;
};

// A device thread serving `folder` on one end of a connected socket pair,
// and the desktop's operations on the other end.
class Loopback {
 public:
  // The device thread must be serving before the handshake, which waits for the device's packets.
  // device_ is declared first, so it outlives the thread, which the destructor joins.
  explicit Loopback(const std::string& folder, int cutAt = 0, const DlpUserInfo& user = DlpUserInfo())
      : device_(folder, user) {
    int sockets[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sockets) != 0) {
      ADD_FAILURE() << "socketpair failed";
      // On failure the streams stay empty and handshake_ stays -1, so any test that asserts a good
      // handshake stops there.
      return;
    }
    desktopStream_.reset(new SocketStream(sockets[0], kTimeoutMilliseconds));
    deviceStream_.reset(new CuttingStream(std::make_unique<SocketStream>(sockets[1], kTimeoutMilliseconds), cutAt));
    desktopLink_.reset(new NetSyncLink(desktopStream_.get()));
    deviceLink_.reset(new NetSyncLink(deviceStream_.get()));
    thread_ = std::thread([this] {
      deviceStatus_ = ServeDlpSession(deviceLink_.get(), &device_);
      deviceStream_.reset();  // the handheld hangs up after the end of sync
    });
    handshake_ = AcceptNetSyncHandshake(desktopLink_.get());
    client_.reset(new DlpClient(desktopLink_.get()));
    handheld_.reset(new NetworkHandheld(client_.get()));
  }
  // Closing the desktop's end first lets a device that is still waiting for a request return.
  // Joining before that could block.
  ~Loopback() {
    desktopStream_.reset();  // closes the desktop's end: a waiting device returns
    if (thread_.joinable()) thread_.join();
  }
  int handshake() const { return handshake_; }
  NetworkHandheld* handheld() { return handheld_.get(); }
  NetSyncLink* desktopLink() { return desktopLink_.get(); }
  DlpDevice* device() { return &device_; }
  // Waits for the device thread and returns what ServeDlpSession returned. It is called once the
  // desktop has ended the sync; after it, the destructor finds nothing left to join.
  int Finish() {
    thread_.join();
    return deviceStatus_;
  }

 private:
  DlpDevice device_;
  std::unique_ptr<SocketStream> desktopStream_;
  std::unique_ptr<ByteStream> deviceStream_;
  std::unique_ptr<NetSyncLink> desktopLink_, deviceLink_;
  std::unique_ptr<DlpClient> client_;
  std::unique_ptr<NetworkHandheld> handheld_;
  std::thread thread_;
  int deviceStatus_ = -1;
  int handshake_ = -1;
};

// A script run on the virtual handheld and over the loopback, each on its
// own copy of the seeded handheld: every step must answer the same.
struct BothWays {
  // home is declared first, so it exists before the two folder paths are built from it.
  krvtest::TempDir home;
  std::string direct = home / "direct";
  std::string network = home / "network";
  std::vector<std::string> actual;  // the steps over the loopback
};

// Both folders get the same seed. The script runs first on the virtual handheld through the Sync
// Manager's C functions, then over a loopback with NetworkOps wrapped around the network handheld.
// The two traces must then match step for step.
template <typename NetworkOps>
void RunBothWays(std::vector<std::string> (*script)(HandheldOperations* ops), BothWays* run) {
  krvtest::MakeDirs(run->direct);
  krvtest::MakeDirs(run->network);
  SeedTrainingLog(run->direct);
  SeedTrainingLog(run->network);

  ASSERT_EQ(0, VirtualHandheldSetFolder(run->direct.c_str()));
  uint32_t connection = 0;
  ASSERT_EQ(0, ConnectConduit(&connection));
  SyncManagerFunctions virtualOps;
  std::vector<std::string> expected = script(&virtualOps);
  ASSERT_EQ(0, DisconnectConduit(connection));

  Loopback loopback(run->network);
  ASSERT_EQ(NetSyncOk, loopback.handshake());
  NetworkOps networkOps(loopback.handheld());
  run->actual = script(&networkOps);
  // Ending the sync makes the device thread finish its session, and Finish collects its status.
  EXPECT_EQ(0, SyncManagerCode(loopback.handheld()->EndSync(0)));
  EXPECT_EQ(NetSyncOk, loopback.Finish());

  // Compares the sizes first, so the loop never indexes past the shorter trace.
  ASSERT_EQ(expected.size(), run->actual.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(expected[i], run->actual[i]) << "step " << i;
}

TEST(Loopback, TheScriptGivesWhatTheVirtualHandheldGives) {
  BothWays run;
  ASSERT_NO_FATAL_FAILURE(RunBothWays<NetworkOperations>(RunScript, &run));
  const std::vector<std::string>& actual = run.actual;
  // The script went where it should: changed records delivered, records
  // appended with fresh ids, the new database created once.
  EXPECT_EQ("modified ok id 256 index 0 attributes 64 category 1 size 7 'run 5km'", actual[3]);
  EXPECT_EQ("modified not found", actual[5]);
  // 8388609 is 0x800001, the id the first appended record gets.
  EXPECT_EQ("write ok id 8388609", actual[12]);
  EXPECT_EQ("create again failed", actual.back());
  for (const char* name : {"KRVLog", "KRVNew"}) {
    EXPECT_EQ(Contents(run.direct, name), Contents(run.network, name)) << name;
  }
}

// Runs the handles script through the desktop's own handles instead of the plain wrapper.
TEST(Loopback, EveryHandleOnADatabaseHasItsOwnPlaceAmongTheChangedRecords) {
  BothWays run;
  ASSERT_NO_FATAL_FAILURE(RunBothWays<DesktopOperations>(RunHandlesScript, &run));
  const std::vector<std::string>& actual = run.actual;
  // What the virtual handheld gives, written down: the second handle starts
  // at the first changed record though the first handle has read it.
  EXPECT_EQ("modified A ok id 256 index 0 attributes 64 category 1 size 7 'run 5km'", actual[1]);
  EXPECT_EQ("modified B ok id 256 index 0 attributes 64 category 1 size 7 'run 5km'", actual[3]);
  // A's second record is id 259, even though B has read twice in between.
  EXPECT_EQ("modified A ok id 259 index 2 attributes 64 category 3 size 9 'bike 20km'", actual[5]);
  EXPECT_EQ("modified A not found", actual[8]);
  // After C deleted every record, B starts over and finds the single new record.
  EXPECT_EQ("modified B ok id 8388609 index 0 attributes 64 category 0 size 3 'new'", actual[14]);
}

TEST(Loopback, ASessionOpensAndClosesAsAHotSyncManagerDoes) {
  krvtest::TempDir home;
  SeedTrainingLog(home.path());
  DlpUserInfo ann;
  ann.userName = "Ann";
  ann.userId = 7;
  Loopback loopback(home.path(), 0, ann);
  ASSERT_EQ(NetSyncOk, loopback.handshake());
  NetworkHandheld* handheld = loopback.handheld();
  DlpSysInfo system;
  DlpUserInfo user;
  ASSERT_EQ(0, SyncManagerCode(handheld->ReadHandheldInfo(&system, &user)));
  EXPECT_EQ("Ann", user.userName);
  EXPECT_EQ(7u, user.userId);
  EXPECT_TRUE(system.hasVersions);
  EXPECT_EQ(0, SyncManagerCode(handheld->OpenConduit()));
  uint8_t handle = 0;
  // A missing database reports the Sync Manager's "not found" code itself, not a device code.
  EXPECT_EQ(SyncErrorNotFound, handheld->OpenDatabase("Nothing", 0, &handle, DownloadOpenMode)) << "not found";
  ASSERT_EQ(0, handheld->OpenDatabase("KRVLog", 0, &handle, kDlpOpenRead));
  uint8_t buffer[16];
  RecordDescriptor record = {};
  record.dbHandle = handle;
  record.buffer = buffer;
  record.bufferSize = sizeof buffer;
  EXPECT_EQ(0, handheld->ReadNextModifiedRecord(&record));
  EXPECT_EQ(0, handheld->ReadNextModifiedRecord(&record));
  EXPECT_EQ(SyncErrorNotFound, handheld->ReadNextModifiedRecord(&record)) << "no changed record left";
  // A handle opened for reading cannot change the database.
  EXPECT_EQ(kNetworkDeviceErrorCode + DlpErrorReadOnly, handheld->DeleteAllRecords(handle));
  // Handle 99 was never opened, so the device answers DlpErrorNoneOpen.
  EXPECT_EQ(kNetworkDeviceErrorCode + DlpErrorNoneOpen, handheld->FinishPass(99));
  EXPECT_EQ(0, SyncManagerCode(handheld->AddLogEntry("KRVConduit: 2 entries uploaded")));
  DlpDate when;
  when.year = 2026;
  when.month = 12;
  when.day = 12;
  when.hour = 21;
  EXPECT_EQ(0, SyncManagerCode(handheld->RecordSync(0xC0A80121, when)));
  EXPECT_EQ(0, handheld->CloseDatabase(handle, CloseDbFlags));
  EXPECT_EQ(0, SyncManagerCode(handheld->EndSync(0)));
  EXPECT_EQ(NetSyncOk, loopback.Finish());
  EXPECT_EQ(std::vector<std::string>{"KRVConduit: 2 entries uploaded"}, loopback.device()->syncLog());
  // The record of the sync sets only the last sync address and date. The user name given to the
  // device is left unchanged.
  EXPECT_EQ(0xC0A80121u, loopback.device()->user().lastSyncPc);
  EXPECT_EQ(when, loopback.device()->user().lastSyncDate);
  EXPECT_EQ("Ann", loopback.device()->user().userName) << "only the fields asked for change";
}

TEST(Loopback, ALostConnectionFailsEveryLaterOperation) {
  krvtest::TempDir home;
  SeedTrainingLog(home.path());
  auto loopback = std::make_unique<Loopback>(home.path());
  ASSERT_EQ(NetSyncOk, loopback->handshake());
  NetworkHandheld* handheld = loopback->handheld();
  // After EndSync, the device thread ends its session and drops its end of the socket.
  ASSERT_EQ(0, SyncManagerCode(handheld->EndSync(0)));  // the device stops serving and closes
  EXPECT_EQ(NetSyncOk, loopback->Finish());
  uint8_t handle = 0;
  int32_t code = handheld->OpenDatabase("KRVLog", 0, &handle, UploadOpenMode);
  // With the connection gone, the error is a link code at or above kNetworkLinkErrorCode, not a
  // device code.
  EXPECT_GE(code, kNetworkLinkErrorCode);
  EXPECT_EQ(code, handheld->DeleteAllRecords(1)) << "the link stays failed";
}

// An upload then a download of three records, as far as the connection
// lets it go.  Returns the number of operations that succeeded.
int UploadThenDownload(NetworkHandheld* handheld) {
  // A full run counts 10: the open, 2 changed records, finishing the upload, deleting, 3 writes,
  // the close and the end. Any failure returns the count reached so far.
  int succeeded = 0;
  uint8_t handle = 0;
  uint8_t buffer[64];
  if (handheld->OpenDatabase("KRVLog", 0, &handle, UploadOpenMode) != 0) return succeeded;
  ++succeeded;
  for (;;) {
    RecordDescriptor record = {};
    record.dbHandle = handle;
    record.buffer = buffer;
    record.bufferSize = sizeof buffer;
    int32_t code = handheld->ReadNextModifiedRecord(&record);
    // Only "not found" ends the upload normally. Any other failure ends the whole run.
    if (code == SyncErrorNotFound) break;
    if (code != 0) return succeeded;
    ++succeeded;
  }
  if (handheld->FinishUpload(handle) != 0 || handheld->DeleteAllRecords(handle) != 0) return succeeded;
  succeeded += 2;
  for (const char* text : {"a", "bb", "ccc"}) {
    RecordDescriptor record = {};
    record.dbHandle = handle;
    record.buffer = reinterpret_cast<uint8_t*>(const_cast<char*>(text));
    record.recordSize = record.bufferSize = static_cast<uint16_t>(strlen(text));
    if (handheld->WriteRecord(&record) != 0) return succeeded;
    ++succeeded;
  }
  if (handheld->CloseDatabase(handle, CloseDbFlags) != 0) return succeeded;
  ++succeeded;
  if (!handheld->EndSync(0).ok()) return succeeded;
  return succeeded + 1;
}

TEST(Loopback, ASessionCutAtAnyPacketLeavesTheDatabaseWholeAndItsMarksUntilClosed) {
  // The handheld hangs up before each of its packets in turn.  Its database
  // is then either as it was (changed marks kept, so the next sync uploads
  // the same records again) or as the whole session left it: never a mix.
  krvtest::TempDir home;
  std::string original = home / "original";
  std::string finished = home / "finished";
  krvtest::MakeDirs(original);
  krvtest::MakeDirs(finished);
  SeedTrainingLog(original);
  SeedTrainingLog(finished);
  int fullRun;
  {
    Loopback loopback(finished);
    ASSERT_EQ(NetSyncOk, loopback.handshake());
    fullRun = UploadThenDownload(loopback.handheld());
    EXPECT_EQ(NetSyncOk, loopback.Finish());
  }
  ASSERT_EQ(10, fullRun) << "open, 2 changed records, finish, delete, 3 writes, close, end";
  const std::string before = Contents(original, "KRVLog");
  const std::string after = Contents(finished, "KRVLog");
  ASSERT_NE(before, after);
  // Packets the device sends: 3 in the handshake, then one answer per
  // request (the end of the changed records is one more).
  const int packets = 3 + fullRun + 1;
  const int kCloseAnswer = packets - 1;  // the close's answer, then the end's
  int wholeSessions = 0;
  // Cuts run from 1 to 15. Cut 15 is never reached, because only 14 packets are sent, so that run
  // completes.
  for (int cut = 1; cut <= packets + 1; ++cut) {
    std::string folder = home / ("cut" + std::to_string(cut));
    krvtest::MakeDirs(folder);
    SeedTrainingLog(folder);
    int succeeded = -1;
    {
      Loopback loopback(folder, cut);
      // When the cut falls inside the handshake, succeeded stays -1 and no operation runs.
      if (loopback.handshake() == NetSyncOk) succeeded = UploadThenDownload(loopback.handheld());
    }
    std::string contents = Contents(folder, "KRVLog");
    // A cut at or before the last packet loses at least one answer, so the run must fall short of
    // 10.
    if (cut <= packets) {
      EXPECT_LT(succeeded, fullRun) << "cut before packet " << cut;
    }
    if (succeeded == fullRun) ++wholeSessions;
    if (contents == after) {
      // Only once the close was answered can the desktop have seen the
      // download through; before that the handheld must not have changed.
      EXPECT_GE(cut, kCloseAnswer) << "the database changed before its close was handled";
    } else {
      EXPECT_EQ(before, contents) << "cut before packet " << cut;
    }
  }
  // Only cut 15 completes. Cut 14 loses the end's answer, so it counts 9 even though its database
  // matches the finished one.
  EXPECT_EQ(1, wholeSessions) << "only the run past the last packet completes";
}

// Raw payloads go straight over the link, bypassing the client. Each answer is the function byte
// with its high bit set, a count of 0 and a two-byte error code.
TEST(Loopback, TheDeviceAnswersRequestsItCannotReadWithAnError) {
  krvtest::TempDir home;
  Loopback loopback(home.path());
  ASSERT_EQ(NetSyncOk, loopback.handshake());
  struct Case {
    std::vector<uint8_t> request;
    std::vector<uint8_t> answer;
    const char* why;
  } cases[] = {
      {{0x77, 0x00}, {0xF7, 0x00, 0x00, DlpErrorIllegalRequest}, "unknown function"},
      {{0x17, 0x01, 0x20, 0x02, 0x00, 0x80}, {0x97, 0x00, 0x00, DlpErrorParameter}, "open without a name"},
      {{0x17, 0x01, 0x20, 0x09}, {0x97, 0x00, 0x00, DlpErrorParameter}, "argument past the packet"},
      {{0x19, 0x01, 0x20, 0x01, 0x05}, {0x99, 0x00, 0x00, DlpErrorNoneOpen}, "close of a handle not open"},
  };
  // Ids start at kNetSyncFirstRequestId and advance as the desktop's would. Each answer must carry
  // the id of its request.
  uint8_t id = kNetSyncFirstRequestId;
  for (const Case& c : cases) {
    ASSERT_EQ(NetSyncOk, loopback.desktopLink()->Send(id, c.request)) << c.why;
    NetSyncPacket packet;
    ASSERT_EQ(NetSyncOk, loopback.desktopLink()->Receive(&packet)) << c.why;
    EXPECT_EQ(id, packet.transactionId) << c.why;
    EXPECT_EQ(c.answer, packet.payload) << c.why;
    id = NextNetSyncTransactionId(id);
  }
}

// Port 0 lets the system pick a free port, which is returned in port. The device connects from its
// own thread while the test accepts the connection.
TEST(Loopback, TheDeviceConnectsOverTcp) {
  krvtest::TempDir home;
  SeedTrainingLog(home.path());
  std::string error;
  uint16_t port = 0;
  int listener = ListenTcp("127.0.0.1", 0, &port, &error);
  ASSERT_GE(listener, 0) << error;
  DlpUserInfo user;
  user.userName = "Ann";
  user.userId = 42;
  DlpDevice device(home.path(), user);
  int deviceStatus = -1;
  std::thread thread([&] {
    std::string reason;
    int descriptor = ConnectTcp("127.0.0.1", port, &reason);
    if (descriptor < 0) return;
    SocketStream stream(descriptor, kTimeoutMilliseconds);
    NetSyncLink link(&stream);
    deviceStatus = ServeDlpSession(&link, &device);
  });
  int descriptor = AcceptTcp(listener, kTimeoutMilliseconds, &error);
  // Only one connection is expected, so the listener is closed once it has been accepted.
  close(listener);
  ASSERT_GE(descriptor, 0) << error;
  {
    SocketStream stream(descriptor, kTimeoutMilliseconds);
    NetSyncLink link(&stream);
    ASSERT_EQ(NetSyncOk, AcceptNetSyncHandshake(&link));
    DlpClient client(&link);
    DlpResponse response;
    ASSERT_EQ(NetSyncOk, client.Call(DlpReadUserInfoRequest{}, &response));
    const auto* info = std::get_if<DlpUserInfo>(&response.body);
    ASSERT_NE(nullptr, info);
    EXPECT_EQ("Ann", info->userName);
    EXPECT_EQ(42u, info->userId);
    DlpReadDbListRequest list;
    ASSERT_EQ(NetSyncOk, client.Call(list, &response));
    const auto* databases = std::get_if<DlpDatabaseList>(&response.body);
    ASSERT_NE(nullptr, databases);
    ASSERT_EQ(1u, databases->databases.size());
    EXPECT_EQ("KRVLog", databases->databases[0].name);
    EXPECT_EQ(0, databases->databases[0].index);
    ASSERT_EQ(NetSyncOk, client.Call(DlpEndOfSyncRequest{}, &response));
  }
  thread.join();
  EXPECT_EQ(NetSyncOk, deviceStatus);
}

TEST(HandheldDatabases, ACopyFromTheHandheldHoldsWhatTheFileHoldsButRecordsMarkedDeleted) {
  krvtest::TempDir home;
  SeedTrainingLog(home.path());
  PdbDatabase file;
  std::string error;
  ASSERT_EQ(PdbOk, LoadPdbFile(home / "KRVLog.pdb", &file, &error)) << error;
  // The sort block, backup date, modification number and version are changed, so the copy can be
  // seen to carry what the file holds, not what the seed wrote.
  file.sortInfo = {7, 7};
  file.backupDate = 3100000000u;
  file.modificationNumber = 12;
  file.version = 3;
  ASSERT_EQ(PdbOk, SavePdbFileAtomically(home / "KRVLog.pdb", file, &error)) << error;

  Loopback loopback(home.path());
  ASSERT_EQ(NetSyncOk, loopback.handshake());
  std::vector<DlpDatabaseInfo> databases;
  ASSERT_EQ(0, SyncManagerCode(ListHandheldDatabases(loopback.handheld(), &databases)));
  ASSERT_EQ(1u, databases.size());
  PdbDatabase copy;
  ASSERT_EQ(0, SyncManagerCode(CopyDatabaseFromHandheld(loopback.handheld(), databases[0], &copy)));
  EXPECT_EQ(0, SyncManagerCode(loopback.handheld()->EndSync(0)));
  EXPECT_EQ(NetSyncOk, loopback.Finish());

  // The header, both blocks, and every record but the deleted one (0x102),
  // with its id, attributes and category; the seed lies above every id.
  PdbDatabase expected = file;
  // The seeded record at position 2 is id 0x102, the record marked deleted. The copy leaves it
  // out, and its seed is 0x104, one above the largest id of 0x103.
  expected.records.erase(expected.records.begin() + 2);
  expected.uniqueIdSeed = 0x104;
  std::vector<uint8_t> expectedBytes, copyBytes;
  // Both sides are compared as encoded .pdb bytes, so every field the encoder writes takes part.
  ASSERT_EQ(PdbOk, EncodePdb(expected, &expectedBytes, &error));
  ASSERT_EQ(PdbOk, EncodePdb(copy, &copyBytes, &error));
  EXPECT_EQ(expectedBytes, copyBytes);
  EXPECT_EQ(file.modificationNumber, copy.modificationNumber) << "read only: the handheld's database is unchanged";
}

TEST(HandheldDatabases, ACopyToTheHandheldKeepsRecordIdsAndReplacesADatabaseOfItsName) {
  krvtest::TempDir home;
  SeedTrainingLog(home.path());
  PdbDatabase database;
  memcpy(database.name, "KRVLog", 6);
  database.type = 0x54455354;
  database.creator = 0x4B52564C;
  database.attributes = 0x0008;
  database.version = 4;
  database.appInfo = {9, 9, 9};
  database.sortInfo = {1};
  // The three records test a kept id, an id below the others, and attributes 0x80 with empty data.
  database.records = {MakeRecord(0x200, 0x40, 2, "kept id"), MakeRecord(0x10, 0x00, 15, "a lower id"),
                      MakeRecord(0x300, 0x80, 0, "")};
  Loopback loopback(home.path());
  ASSERT_EQ(NetSyncOk, loopback.handshake());
  bool replaced = false;
  ASSERT_EQ(0, SyncManagerCode(CopyDatabaseToHandheld(loopback.handheld(), database, &replaced)));
  EXPECT_TRUE(replaced);
  // A second copy under a name the handheld does not have, so replaced must come back false.
  memcpy(database.name, "KRVOther", 8);
  ASSERT_EQ(0, SyncManagerCode(CopyDatabaseToHandheld(loopback.handheld(), database, &replaced)));
  EXPECT_FALSE(replaced);
  EXPECT_EQ(0, SyncManagerCode(loopback.handheld()->EndSync(0)));
  EXPECT_EQ(NetSyncOk, loopback.Finish());

  for (const char* name : {"KRVLog", "KRVOther"}) {
    PdbDatabase stored;
    std::string error;
    ASSERT_EQ(PdbOk, LoadPdbFile(home / (std::string(name) + ".pdb"), &stored, &error)) << error;
    EXPECT_EQ(database.type, stored.type) << name;
    EXPECT_EQ(database.attributes, stored.attributes) << name;
    EXPECT_EQ(database.version, stored.version) << name;
    EXPECT_EQ(database.appInfo, stored.appInfo) << name;
    EXPECT_EQ(database.sortInfo, stored.sortInfo) << name;
    ASSERT_EQ(database.records.size(), stored.records.size()) << name;
    for (size_t i = 0; i < stored.records.size(); ++i) {
      EXPECT_EQ(database.records[i].uniqueId, stored.records[i].uniqueId) << name << " record " << i;
      EXPECT_EQ(database.records[i].attributes, stored.records[i].attributes) << name << " record " << i;
      EXPECT_EQ(database.records[i].category, stored.records[i].category) << name << " record " << i;
      EXPECT_EQ(database.records[i].data, stored.records[i].data) << name << " record " << i;
    }
  }
}

TEST(HandheldDatabases, AnInstallTheHandheldRefusesLeavesNoPartOfIt) {
  krvtest::TempDir home;
  PdbDatabase database;
  memcpy(database.name, "KRVBig", 6);
  // 0x1000000 needs 25 bits, so the second record cannot be stored. The first record, which fits,
  // must not be left behind either.
  database.records = {MakeRecord(0x10, 0, 0, "fits"), MakeRecord(0x1000000, 0, 0, "an id over 24 bits")};
  Loopback loopback(home.path());
  ASSERT_EQ(NetSyncOk, loopback.handshake());
  // Starts as true, so the test sees the copy set it to false on refusal.
  bool replaced = true;
  int32_t code = SyncManagerCode(CopyDatabaseToHandheld(loopback.handheld(), database, &replaced));
  EXPECT_EQ(kNetworkDeviceErrorCode + DlpErrorNotEnoughSpace, code);
  EXPECT_FALSE(replaced);
  EXPECT_EQ(0, SyncManagerCode(loopback.handheld()->EndSync(0)));
  EXPECT_EQ(NetSyncOk, loopback.Finish());
  EXPECT_FALSE(std::filesystem::exists(home / "KRVBig.pdb"));
}

TEST(HandheldDatabases, TheListGoesOnPastOneAnswer) {
  krvtest::TempDir home;
  std::vector<std::string> names;
  // Names DB100 to DB144 hold records of 0 to 44 bytes. The list must come back in the same order,
  // across more answers than one.
  for (int i = 0; i < 45; ++i) {  // more than two answers' worth
    PdbDatabase database;
    std::string name = "DB" + std::to_string(100 + i);
    memcpy(database.name, name.data(), name.size());
    database.records = {MakeRecord(1, 0, 0, std::string(static_cast<size_t>(i), 'x'))};
    std::string error;
    ASSERT_EQ(PdbOk, SavePdbFileAtomically(home / (name + ".pdb"), database, &error)) << error;
    names.push_back(name);
  }
  Loopback loopback(home.path());
  ASSERT_EQ(NetSyncOk, loopback.handshake());
  std::vector<DlpDatabaseInfo> databases;
  ASSERT_EQ(0, SyncManagerCode(ListHandheldDatabases(loopback.handheld(), &databases)));
  std::vector<std::string> listed;
  for (const DlpDatabaseInfo& info : databases) listed.push_back(info.name);
  EXPECT_EQ(names, listed);
  uint32_t records = 0, bytes = 0;
  ASSERT_EQ(0, SyncManagerCode(ReadHandheldDatabaseSize(loopback.handheld(), "DB144", &records, &bytes)));
  EXPECT_EQ(1u, records);
  // The size reported for DB144 must equal the size of its .pdb file on disk.
  EXPECT_EQ(std::filesystem::file_size(home / "DB144.pdb"), bytes) << "the size a .pdb of it takes";
  EXPECT_EQ(SyncErrorNotFound,
            SyncManagerCode(ReadHandheldDatabaseSize(loopback.handheld(), "Nothing", &records, &bytes)));
  EXPECT_EQ(0, SyncManagerCode(loopback.handheld()->EndSync(0)));
  EXPECT_EQ(NetSyncOk, loopback.Finish());
}

}  // namespace

namespace {

// Palm seconds count from the start of 1904. A value of 0 maps to year 0, "never", and back again.
// Each case must convert both ways to the same value.
TEST(DeviceDates, PalmSecondsAndProtocolDatesConvertBothWays) {
  struct Case {
    uint32_t seconds;
    uint16_t year;
    uint8_t month, day, hour, minute, second;
    const char* why;
  } cases[] = {
      {0, 0, 0, 0, 0, 0, 0, "never: year 0"},
      {1, 1904, 1, 1, 0, 0, 1, "the first second of the epoch"},
      {3034670400u, 2000, 2, 29, 12, 0, 0, "a leap day in a century leap year"},
      {3769567685u, 2023, 6, 14, 6, 8, 5, "the date of the recorded database"},
  };
  for (const Case& c : cases) {
    DlpDate date = DlpDateFromPalmSeconds(c.seconds);
    EXPECT_EQ(c.year, date.year) << c.why;
    EXPECT_EQ(c.month, date.month) << c.why;
    EXPECT_EQ(c.day, date.day) << c.why;
    EXPECT_EQ(c.hour, date.hour) << c.why;
    EXPECT_EQ(c.minute, date.minute) << c.why;
    EXPECT_EQ(c.second, date.second) << c.why;
    EXPECT_EQ(c.seconds, PalmSecondsFromDlpDate(date)) << c.why;
  }
  // An impossible date, with month 13, converts to 0 seconds and does not wrap into the following
  // year.
  DlpDate impossible = DlpDateFromPalmSeconds(1);
  impossible.month = 13;
  EXPECT_EQ(0u, PalmSecondsFromDlpDate(impossible)) << "a month past December";
}

}  // namespace
