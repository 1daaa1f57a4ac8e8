// Breaks the host rule: formats/ other than host_api.h, and a backend.
#include "formats/log_records.h"
#include "platform/posix/reg_file.h"
#include "formats/host_api.h"
