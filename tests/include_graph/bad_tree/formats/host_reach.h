// Breaks the boundary: the product includes the host.
#include "host/pdb/pdb_reader.h"
