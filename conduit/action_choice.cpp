// The mapping between actions and the dialog's radio buttons.
#include "conduit/action_choice.h"

// Both action fields start at the current type, so a dialog that never reaches OK leaves
// chosenSyncType as it was opened.
void StartActionChoice(ActionChoice* choice, int32_t syncType) {
  choice->currentSyncType = syncType;
  choice->chosenSyncType = syncType;
  choice->scope = ActionScopeNextSync;
}

int ActionButtonForSyncType(int32_t syncType) {
  // The unsigned cast sends negative values to the default branch: -1 reads as 4294967295 and
  // selects the Nothing button.
  switch (static_cast<uint32_t>(syncType)) {
    case SyncTypeSynchronize:
    case SyncTypeSynchronizeToo:
      return ActionSynchronizeButton;
    case SyncTypeDownloadAll:
      return ActionDownloadButton;
    case SyncTypeUploadAll:
      return ActionUploadButton;
    default:
      return ActionNothingButton;
  }
}

int32_t SyncTypeForActionButton(int button) {
  switch (button) {
    case ActionSynchronizeButton: return SyncTypeSynchronize;
    case ActionDownloadButton: return SyncTypeDownloadAll;
    case ActionUploadButton: return SyncTypeUploadAll;
    default: return SyncTypeDoNothing;
  }
}

void ConfirmActionChoice(ActionChoice* choice, int selectedButton, int defaultTicked) {
  choice->chosenSyncType = SyncTypeForActionButton(selectedButton);
  // Any nonzero defaultTicked counts as ticked.
  choice->scope = defaultTicked ? ActionScopeDefault : ActionScopeNextSync;
}

int32_t ApplyActionChoice(SyncPreference* preference, const ActionChoice* choice, int dialogEnd) {
  // Any end but OK, including cancel and failure, returns before the preference is touched.
  if (dialogEnd != ActionDialogOk) return -1;
  preference->syncType = static_cast<uint32_t>(choice->chosenSyncType);
  preference->preferenceScope = static_cast<uint32_t>(choice->scope);
  return 0;
}
