// Breaks the host rule: a backend's internals.
#include "platform/posix/reg_file.h"
