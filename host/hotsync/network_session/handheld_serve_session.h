// The virtual handheld as a network HotSync device, the session half of
// `hotsync handheld serve`: it connects to a desktop and answers every
// request from the home's .pdb files, as a Palm device does.  Every change
// it answers waits in the database's change log until the database is
// written back (dlp_device.h); a log left by a stopped sync is folded in
// first, as the virtual handheld loads it.
#ifndef KRV_HOST_HOTSYNC_NETWORK_SESSION_HANDHELD_SERVE_SESSION_H
#define KRV_HOST_HOTSYNC_NETWORK_SESSION_HANDHELD_SERVE_SESSION_H

#include <string>

#include "host/hotsync/home/handheld_identity.h"
#include "host/hotsync/home/home.h"
#include "host/hotsync/network_session/network_address.h"

// Serves the home's handheld/ folder, as the handheld `identity` (kept in
// `identityPath`), to the desktop at `address`; a desktop silent for
// `timeoutSeconds` is given up.  After a sync the desktop ended, the
// identity carries the desktop's last sync record (rewritten in
// `identityPath`), and the lines the desktop added to the handheld's HotSync
// log are printed on standard output and kept in the home's
// device-hotsync.log.  Returns 0 when the desktop ended the sync and every
// database was kept, else 1 after saying why on standard error.  The caller
// holds the home.
int ServeVirtualHandheld(const HomeLayout& home, const std::string& identityPath, HandheldIdentity identity,
                         const NetworkAddress& address, int timeoutSeconds);

#endif
