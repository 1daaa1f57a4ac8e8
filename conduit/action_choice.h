// The action dialog's choice, independent of how the dialog is shown: which
// radio button stands for which action (SyncType), what OK writes back, and
// how ConfigureConduit turns the dialog's end into the host's record.
//
// Buttons 404-407 stand for "&Synchronize new entries" (0), "&Download
// desktop log to handheld" (3), "&Upload handheld log to desktop" (2) and
// "Do &Nothing" (6).  Opening with 0 or 1 selects 404, 3 selects 405, 2
// selects 406 and every other value (read as unsigned) selects 407.
#ifndef KRV_CONDUIT_ACTION_CHOICE_H
#define KRV_CONDUIT_ACTION_CHOICE_H

#include <stdint.h>

#include "conduit/resources/resource_ids.h"
#include "platform/host_records.h"

// Scopes written on OK.
constexpr int ActionScopeDefault = 1;  // "Set &As Default" ticked
constexpr int ActionScopeNextSync = 2;  // not ticked

// How a shown dialog ended.
constexpr int ActionDialogOk = 0;
constexpr int ActionDialogCancel = 1;
constexpr int ActionDialogFailed = -1;

// The record handed to the dialog procedure.
typedef struct ActionChoice {
  int32_t currentSyncType;  // the action when the dialog opens
  int32_t chosenSyncType;   // set on OK
  int32_t scope;            // set on OK: ActionScopeDefault or ActionScopeNextSync
} ActionChoice;

// Both action fields set to `syncType`, scope ActionScopeNextSync.
void StartActionChoice(ActionChoice* choice, int32_t syncType);

// The radio button (404-407) selected when the dialog opens with `syncType`.
int ActionButtonForSyncType(int32_t syncType);

// The SyncType OK writes for the selected radio button; 6 for 407 and for
// any other value (no button selected).
int32_t SyncTypeForActionButton(int button);

// What OK does: chosenSyncType from `selectedButton`, scope from whether the
// check box is ticked.
void ConfirmActionChoice(ActionChoice* choice, int selectedButton, int defaultTicked);

// Ends ConfigureConduit: on ActionDialogOk writes chosenSyncType into
// `syncType` and scope into `preferenceScope` and returns 0; on any other
// end leaves the record as it was and returns -1.
int32_t ApplyActionChoice(SyncPreference* preference, const ActionChoice* choice, int dialogEnd);

// Shows the action dialog for `choice` (on Windows the modal dialog of
// template 107, elsewhere its terminal version) and returns how it ended:
// ActionDialogOk (choice filled), ActionDialogCancel or ActionDialogFailed.
int ShowActionDialog(ActionChoice* choice);

#endif
