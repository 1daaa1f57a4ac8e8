// Breaks the backends apart.
#include "platform/win32/win32_backend.h"
