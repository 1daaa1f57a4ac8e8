// Breaks the host's layering: a host library includes the command.
#include "host/hotsync/commands.h"
