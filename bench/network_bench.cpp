// The handheld's share of an upload and a download of 10,000 entries, on
// the virtual handheld directly and on the same databases served as a
// network device over a local socket (the DLP requests, the framing and
// the device's answers all included).  Items are entries, so
// items_per_second gives the time per entry; "requests_per_entry" counts
// the DLP requests the network side sent.
//
// Upload: open, read every changed record, clear the change marks, close.
// Download: open, delete every record, write every entry, close.  The
// database is seeded again (untimed) before each upload so that every
// record is changed.
#include <benchmark/benchmark.h>

#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/netsync/device/dlp_device.h"
#include "host/netsync/desktop/network_handheld.h"
#include "host/netsync/wire/socket_stream.h"
#include "host/pdb/pdb_writer.h"
#include "host/sync_manager/virtual_handheld.h"
#include "platform/sync_manager.h"

namespace {

// Seed writes this many records, BM_Upload checks its count against it, and both
// requests_per_entry counters divide by it.
const uint32_t kEntries = 10000;
// Seed copies this name into the header without its terminating zero (sizeof minus one), and both
// handhelds open the database by the same name.
const char kDatabase[] = "KRVLog";

// The fields vary with i modulo 28, 40 and 50; for example, i = 45 gives "2024-03-18 run 5.5 km
// 00:55:00".
std::string EntryText(uint32_t i) {
  return "2024-03-" + std::to_string(1 + i % 28) + " run " + std::to_string(i % 40) + ".5 km 00:" +
         std::to_string(10 + i % 50) + ":00";
}

// The folder is named by process id, so benchmarks that run one after another in a process get the
// same path; each Folder removes the whole tree when it is destroyed.
struct Folder {
  std::string path;
  Folder() {
    path = (std::filesystem::temp_directory_path() / ("krv-network-bench-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(path);
  }
  ~Folder() { std::filesystem::remove_all(path); }
  // Every record gets the dirty attribute, which is what lets ReadModified return all kEntries of
  // them; categories cycle 0 to 3 and unique ids count up from 0x800001.
  void Seed() const {
    PdbDatabase database;
    memcpy(database.name, kDatabase, sizeof kDatabase - 1);
    database.type = 0x44415441;
    database.creator = 0x4B52564C;
    for (uint32_t i = 0; i < kEntries; ++i) {
      PdbRecord record;
      std::string text = EntryText(i);
      record.data.assign(text.begin(), text.end());
      record.attributes = kPdbRecordDirty;
      record.category = static_cast<uint8_t>(i % 4);
      record.uniqueId = 0x800001 + i;
      database.records.push_back(std::move(record));
    }
    std::string error;
    SavePdbFileAtomically(path + "/" + kDatabase + ".pdb", database, &error);
  }
};

// The operations both handhelds offer, as function pointers over a context.
struct Handheld {
  virtual ~Handheld() = default;
  virtual int32_t Open(uint8_t* handle) = 0;
  virtual int32_t ReadModified(RecordDescriptor* d) = 0;
  virtual int32_t FinishUpload(uint8_t handle) = 0;
  virtual int32_t DeleteAll(uint8_t handle) = 0;
  virtual int32_t Write(RecordDescriptor* d) = 0;
  virtual int32_t Close(uint8_t handle) = 0;
  // Only NetworkDevice overrides this, so requests_per_entry comes out as zero for the virtual
  // handheld.
  virtual uint32_t Requests() const { return 0; }
};

// Points the virtual handheld at the folder and connects in the constructor, and disconnects in
// the destructor, so one connection serves all iterations; each method forwards to the matching
// Sync Manager function.
struct VirtualHandheld : Handheld {
  uint32_t connection = 0;
  explicit VirtualHandheld(const Folder& folder) {
    VirtualHandheldSetFolder(folder.path.c_str());
    ConnectConduit(&connection);
  }
  ~VirtualHandheld() override { DisconnectConduit(connection); }
  int32_t Open(uint8_t* handle) override { return OpenDatabase(kDatabase, 0, handle, UploadOpenMode); }
  int32_t ReadModified(RecordDescriptor* d) override { return ReadNextModifiedRecord(d); }
  // The :: qualifier selects the global Sync Manager function; without it the call would resolve
  // to this member and recurse.
  int32_t FinishUpload(uint8_t handle) override { return ::FinishUpload(handle); }
  int32_t DeleteAll(uint8_t handle) override { return DeleteAllRecords(handle); }
  int32_t Write(RecordDescriptor* d) override { return WriteRecord(d); }
  int32_t Close(uint8_t handle) override { return SyncCloseDBEx(handle, CloseDbFlags); }
};

// The device side runs on its own thread at one end of a Unix socket pair and serves DLP requests
// against the folder's databases; the other end carries the desktop link, the DLP client and the
// NetworkHandheld that the overrides call.
struct NetworkDevice : Handheld {
  DlpDevice device;
  std::unique_ptr<SocketStream> desktopStream, deviceStream;
  std::unique_ptr<NetSyncLink> desktopLink, deviceLink;
  std::unique_ptr<DlpClient> client;
  std::unique_ptr<NetworkHandheld> handheld;
  std::thread thread;
  explicit NetworkDevice(const Folder& folder) : device(folder.path, DlpUserInfo()) {
    int sockets[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, sockets);
    desktopStream.reset(new SocketStream(sockets[0], 60000));
    deviceStream.reset(new SocketStream(sockets[1], 60000));
    desktopLink.reset(new NetSyncLink(desktopStream.get()));
    deviceLink.reset(new NetSyncLink(deviceStream.get()));
    // The destructor calls join, which waits for ServeDlpSession to return, so the session has to
    // end before that point.
    thread = std::thread([this] { ServeDlpSession(deviceLink.get(), &device); });
    AcceptNetSyncHandshake(desktopLink.get());
    client.reset(new DlpClient(desktopLink.get()));
    handheld.reset(new NetworkHandheld(client.get()));
  }
  // EndSync comes first so the serving thread can finish before join. After that, members are
  // destroyed in reverse declaration order: handheld and client go before the links and streams
  // they point to.
  ~NetworkDevice() override {
    (void)handheld->EndSync(0);
    thread.join();
  }
  int32_t Open(uint8_t* handle) override { return handheld->OpenDatabase(kDatabase, 0, handle, UploadOpenMode); }
  int32_t ReadModified(RecordDescriptor* d) override { return handheld->ReadNextModifiedRecord(d); }
  int32_t FinishUpload(uint8_t handle) override { return handheld->FinishUpload(handle); }
  int32_t DeleteAll(uint8_t handle) override { return handheld->DeleteAllRecords(handle); }
  int32_t Write(RecordDescriptor* d) override { return handheld->WriteRecord(d); }
  int32_t Close(uint8_t handle) override { return handheld->CloseDatabase(handle, CloseDbFlags); }
  // The count is cumulative over the connection, which is why the benchmarks subtract the value
  // they read before the loop.
  uint32_t Requests() const override { return handheld->requestCount(); }
};

// Each iteration times open, read-until-nonzero, FinishUpload and close, with the seeding paused.
// The read loop stops at the first nonzero ReadModified result.
template <class Kind>
void BM_Upload(benchmark::State& state) {
  Folder folder;
  Kind handheld(folder);
  // EntryText lines are about 30 bytes, so this one reused buffer holds any record.
  uint8_t buffer[256];
  uint32_t uploaded = 0;
  uint32_t requestsBefore = handheld.Requests();
  for (auto _ : state) {
    state.PauseTiming();
    folder.Seed();
    state.ResumeTiming();
    uint8_t handle = 0;
    if (handheld.Open(&handle) != 0) {
      state.SkipWithError("open failed");
      return;
    }
    uploaded = 0;
    for (;;) {
      // A fresh zeroed descriptor for each read keeps fields from the previous record out of the
      // request.
      RecordDescriptor record = {};
      record.dbHandle = handle;
      record.buffer = buffer;
      record.bufferSize = sizeof buffer;
      if (handheld.ReadModified(&record) != 0) break;
      ++uploaded;
    }
    handheld.FinishUpload(handle);
    handheld.Close(handle);
  }
  // uploaded is reset at the top of each iteration, so only the last iteration's count is checked
  // here.
  if (uploaded != kEntries) state.SkipWithError("not every entry was uploaded");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * uploaded);
  // Divides the requests sent over all iterations by iterations times kEntries; for example,
  // 20,000 requests over one iteration give 2.0.
  state.counters["requests_per_entry"] =
      static_cast<double>(handheld.Requests() - requestsBefore) / (static_cast<double>(state.iterations()) * kEntries);
}

// The database is seeded once before connecting. Each iteration deletes every record and writes
// kEntries new ones, so every iteration starts from the same contents without reseeding.
template <class Kind>
void BM_Download(benchmark::State& state) {
  Folder folder;
  folder.Seed();
  Kind handheld(folder);
  // The texts are built outside the timed loop, so formatting is not counted; the descriptors
  // point straight into these strings.
  std::vector<std::string> texts;
  for (uint32_t i = 0; i < kEntries; ++i) texts.push_back(EntryText(i));
  uint32_t requestsBefore = handheld.Requests();
  for (auto _ : state) {
    uint8_t handle = 0;
    if (handheld.Open(&handle) != 0 || handheld.DeleteAll(handle) != 0) {
      state.SkipWithError("open or delete failed");
      return;
    }
    for (uint32_t i = 0; i < kEntries; ++i) {
      RecordDescriptor record = {};
      record.dbHandle = handle;
      record.category = static_cast<int16_t>(i % 4);
      record.buffer = reinterpret_cast<uint8_t*>(const_cast<char*>(texts[i].data()));
      // The size is the string's length, so records are written without a terminating zero.
      record.recordSize = record.bufferSize = static_cast<uint16_t>(texts[i].size());
      if (handheld.Write(&record) != 0) {
        state.SkipWithError("write failed");
        return;
      }
    }
    handheld.Close(handle);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kEntries);
  state.counters["requests_per_entry"] =
      static_cast<double>(handheld.Requests() - requestsBefore) / (static_cast<double>(state.iterations()) * kEntries);
}

// Real time includes the serving thread's work in the network variant, which the main thread's CPU
// time would miss.
BENCHMARK_TEMPLATE(BM_Upload, VirtualHandheld)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Upload, NetworkDevice)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Download, VirtualHandheld)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Download, NetworkDevice)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
