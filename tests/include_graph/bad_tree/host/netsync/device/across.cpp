// Breaks a rule: the handheld's side includes the desktop's.
#include "host/netsync/desktop/dlp_client.h"
