// The action dialog where there is no Windows user interface: the same
// dialog drawn as text, driven by keys.
//
//   S, D, U, N   select "&Synchronize new entries", "&Download desktop log to
//                handheld", "&Upload handheld log to desktop", "Do &Nothing"
//                (either case); Up and Down arrows move the selection
//   A            ticks or clears "Set &As Default"
//   Enter        OK: the choice is filled in
//   Esc          Cancel (so does the end of the input)
// Other keys are ignored.  When the input is a terminal it is read key by key
// without echo and the dialog is redrawn after each key; otherwise its bytes
// are read as they come, so that a script can drive the dialog.
#ifndef KRV_CONDUIT_ACTION_DIALOG_TERMINAL_H
#define KRV_CONDUIT_ACTION_DIALOG_TERMINAL_H

#if !defined(_WIN32)

#include <stdio.h>

#include "conduit/action_choice.h"

// Runs the dialog for `choice`, reading keys from `inputFd` and drawing on
// `out`.  Returns ActionDialogOk (choice filled), ActionDialogCancel, or
// ActionDialogFailed when `choice` or `out` is null.
int RunTerminalActionDialog(ActionChoice* choice, int inputFd, FILE* out);

#endif

#endif
