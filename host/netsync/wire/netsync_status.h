// The status codes every part of the network HotSync library returns.
// 0 is success; the others tell what went wrong at the wire level.  A DLP
// error the handheld answers with is not a status: it travels in the
// decoded response (DlpResponse::errorCode).
#ifndef KRV_HOST_NETSYNC_WIRE_NETSYNC_STATUS_H
#define KRV_HOST_NETSYNC_WIRE_NETSYNC_STATUS_H

enum NetSyncStatus {
  NetSyncOk = 0,
  NetSyncNeedMore = 1,          // a packet is not complete yet (the assembler), a socket
                                // call to be made again (the socket streams' backends)
  NetSyncMalformed = 2,         // bytes that do not form a valid packet or message
  NetSyncTooLarge = 3,          // a length beyond what this library accepts
  NetSyncUnexpected = 4,        // a valid packet that is not the one expected here
  NetSyncClosed = 5,            // the other side closed the connection
  NetSyncIoError = 6,           // the byte stream failed (includes a timeout)
  NetSyncUnsupported = 7,       // a request or answer this library does not know
  NetSyncCannotEncode = 8,      // a value that cannot be represented on the wire
};

#endif
