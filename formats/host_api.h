// What the host may use of the training log's formats.
//
// The host (the `hotsync` command, its handheld access and demo) builds and
// shows the same records, application info block and transfer-file lines
// the conduit reads and writes, so it uses the conduit's own format code
// rather than a second copy of the layout.  It reaches formats/ only through
// this header (the include check in tests/include_graph holds it to that):
//
//   log_app_info.h   the LogAppInfo block: sports, keywords, date order
//   log_records.h    entry and route records, their text and attributes
//   log_descriptors.h  the Sync Manager descriptors of KRVLog
//   entry_dates.h    the packed entry date and its text
//   transfer_file.h  the lines of "PalmLog.dat" / "Download.dat" and the
//                    header sections (sports, routes, keywords)
//   transfer_header.h  a transfer file's header read into a block
//
// Everything else of the product (conduit/, passes/, the platform backends)
// stays out of the host's reach; the host loads the conduit at run time.
#ifndef KRV_FORMATS_HOST_API_H
#define KRV_FORMATS_HOST_API_H

#include "formats/entry_dates.h"
#include "formats/log_app_info.h"
#include "formats/log_descriptors.h"
#include "formats/log_records.h"
#include "formats/transfer_file.h"
#include "formats/transfer_header.h"

#endif
