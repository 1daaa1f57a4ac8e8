// ConfigureConduit: lets the user pick the conduit's action in the action
// dialog and writes the choice into the host's SyncPreference.
#ifndef KRV_CONDUIT_CONFIGURE_CONDUIT_H
#define KRV_CONDUIT_CONFIGURE_CONDUIT_H

#include <stdint.h>

#include "platform/host_records.h"

// Shows the dialog opened on preference->syncType.  On OK writes the chosen
// action into syncType and the scope (1 default, 2 next session only) into
// preferenceScope and returns 0.  On Cancel, or when the dialog cannot be
// shown, changes nothing and returns -1.  A null record gives -1.
int32_t RunConfigureConduit(SyncPreference* preference);

#endif
