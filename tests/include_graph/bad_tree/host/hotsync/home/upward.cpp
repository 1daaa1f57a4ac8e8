// Breaks the command's layering: the home includes the network session
// driver above it.
#include "host/hotsync/network_session/listening_sync.h"
