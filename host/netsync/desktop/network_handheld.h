// A handheld connected by network HotSync, behind the operations the
// conduit calls on the Sync Manager (platform/sync_manager.h): each
// operation becomes the DLP requests that give the conduit the results it
// gets from the virtual handheld (handles, record ids, attributes,
// categories, the application info block, the changed records delivered
// once and cleared by FinishUpload).
//
// The Sync Manager operations answer the Sync Manager's codes; the other
// requests answer a NetworkResult (network_result.h gives the one mapping
// between them).  "Not found" is the handheld's answer for no such
// database, record or block, and no changed record left, which ends
// ReadNextModifiedRecord; a failed connection fails every later request the
// same way.
#ifndef KRV_HOST_NETSYNC_DESKTOP_NETWORK_HANDHELD_H
#define KRV_HOST_NETSYNC_DESKTOP_NETWORK_HANDHELD_H

#include <stdint.h>

#include <string>

#include "host/netsync/desktop/dlp_client.h"
#include "host/netsync/desktop/network_result.h"
#include "host/sync_manager/handheld_operations.h"

class NetworkHandheld : public HandheldOperations {
 public:
  // `client` talks to a handheld whose handshake is done.
  explicit NetworkHandheld(DlpClient* client) : client_(client) {}

  // OpenDB; *dbHandle receives the handheld's handle.
  int32_t OpenDatabase(const char* name, int32_t cardNo, uint8_t* dbHandle, int32_t mode) override;
  // CreateDB; fills descriptor->dbHandle with the new, open database.
  int32_t CreateDatabase(CreateDbDescriptor* descriptor) override;
  // ReadOpenDBInfo: the number of records.
  int32_t GetRecordCount(uint8_t dbHandle, uint16_t* count) override;
  // ReadAppBlock: copies at most bufferSize bytes, dataSize gets the
  // block's whole size.
  int32_t ReadAppInfoBlock(uint8_t dbHandle, AppInfoDescriptor* descriptor) override;
  // WriteAppBlock with descriptor->dataSize bytes.
  int32_t WriteAppInfoBlock(uint8_t dbHandle, AppInfoDescriptor* descriptor) override;
  // ReadRecord by index: fills id, attributes, category and recordSize (the
  // whole size) and copies at most bufferSize bytes.
  int32_t ReadRecordByIndex(RecordDescriptor* descriptor) override;
  // ReadNextModifiedRec: as ReadRecordByIndex, and recordIndex; "not found"
  // once no changed record is left.  Records marked deleted are passed over.
  int32_t ReadNextModifiedRecord(RecordDescriptor* descriptor) override;
  // WriteRecord of recordSize bytes (id 0 appends); recordId receives the
  // record's id.
  int32_t WriteRecord(RecordDescriptor* descriptor) override;
  // DeleteRecord of every record.
  int32_t DeleteAllRecords(uint8_t dbHandle) override;
  // ResetSyncFlags: the change marks are cleared.
  int32_t FinishUpload(uint8_t dbHandle) override;
  // Nothing to do on the handheld; checks that the handle is open.
  int32_t FinishPass(uint8_t dbHandle) override;
  // CloseDB (the handheld keeps what was written).
  int32_t CloseDatabase(uint8_t dbHandle, uint8_t flags) override;
  // The handheld's system information and its user (name, id, last sync
  // PC and dates): who is syncing, read before any data moves.
  NetworkResult ReadHandheldInfo(DlpSysInfo* system, DlpUserInfo* user);
  // Tells the handheld that a conduit starts (it shows it; a handheld whose
  // user cancelled answers DlpErrorCancelSync).
  NetworkResult OpenConduit();
  // Records on the handheld that this desktop (desktopId) synced it at
  // `when`, as a HotSync Manager does at the end of a session.
  NetworkResult RecordSync(uint32_t desktopId, const DlpDate& when);
  // Adds a line to the handheld's own HotSync log.
  NetworkResult AddLogEntry(const std::string& text);
  // Ends the sync on the handheld (status 0: normal).
  NetworkResult EndSync(uint16_t status);

  // Sends any request and fills *response (for the requests that
  // whole-database copies and lists make).
  NetworkResult Call(const DlpRequest& request, DlpResponse* response);

  // Requests sent so far.
  uint32_t requestCount() const { return client_->requestCount(); }

 private:
  DlpClient* client_;
  NetSyncStatus linkStatus_ = NetSyncOk;

  template <class Record>
  int32_t FillRecord(const Record& record, RecordDescriptor* descriptor);
  // Sends `request`; on success *answer points at the answer of type
  // Answer in *response.  An answer of another type is answered as a link
  // failure (NetSyncMalformed).
  template <class Answer>
  NetworkResult Ask(const DlpRequest& request, DlpResponse* response, const Answer** answer);
};

#endif
