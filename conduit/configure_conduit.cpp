// ConfigureConduit's work: the choice record around the dialog.
#include "conduit/configure_conduit.h"

#include "conduit/action_choice.h"

int32_t RunConfigureConduit(SyncPreference* preference) {
  if (preference == nullptr) return -1;
  ActionChoice choice;
  StartActionChoice(&choice, static_cast<int32_t>(preference->syncType));
  int end = ShowActionDialog(&choice);
  return ApplyActionChoice(preference, &choice, end);
}
