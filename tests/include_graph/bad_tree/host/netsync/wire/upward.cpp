// Breaks a rule: the wire protocol includes an end of the connection.
#include "host/netsync/desktop/network_handheld.h"
