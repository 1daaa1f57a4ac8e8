// Breaks the layering: a pass includes the conduit.
#include "conduit/session_driver.h"
