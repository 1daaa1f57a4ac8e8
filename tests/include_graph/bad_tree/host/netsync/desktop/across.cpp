// Breaks a rule: the desktop's side includes the handheld's.
#include "host/netsync/device/dlp_device.h"
