// Breaks the boundary: the command builds in the conduit it should load.
#include "conduit/session_driver.h"
