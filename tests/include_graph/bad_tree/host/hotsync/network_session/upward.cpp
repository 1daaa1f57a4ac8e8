// Breaks the command's layering: the network session driver includes the
// command line.
#include "host/hotsync/sync_command.h"
