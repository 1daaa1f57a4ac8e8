// The action dialog on Windows: the modal dialog of template 107 with the
// four pictures painted beside the radio buttons.
#if defined(_WIN32)

#include <windows.h>

#include "conduit/action_choice.h"
#include "conduit/conduit_info.h"

// The choice of the open dialog (one action dialog at a time).
static ActionChoice* choiceInUse = nullptr;

// Pictures are 48 x 24 pixels, the first at client (25, 32), each next one
// 30 pixels lower, beside its radio button.
constexpr int kPictureX = 25;
constexpr int kPictureFirstY = 32;
constexpr int kPictureStepY = 30;
constexpr int kPictureWidth = 48;
constexpr int kPictureHeight = 24;

static int SelectedActionButton(HWND dialog) {
  for (int button = ActionSynchronizeButton; button <= ActionNothingButton; ++button) {
    if (IsDlgButtonChecked(dialog, button) == BST_CHECKED) return button;
  }
  return 0;
}

// Draws the four pictures straight onto the client area.  Called on every
// paint, before the default painting, which draws the controls.
static void PaintActionPictures(HWND dialog) {
  HINSTANCE module = static_cast<HINSTANCE>(instanceHandle);
  HDC screen = GetDC(dialog);
  if (screen == nullptr) return;
  HDC memory = CreateCompatibleDC(screen);
  if (memory != nullptr) {
    for (int i = 0; i < ActionBitmapCount; ++i) {
      HBITMAP picture = LoadBitmapA(module, MAKEINTRESOURCEA(ActionBitmapFirst + i));
      if (picture == nullptr) continue;
      HGDIOBJ previous = SelectObject(memory, picture);
      BitBlt(screen, kPictureX, kPictureFirstY + kPictureStepY * i, kPictureWidth, kPictureHeight, memory,
             0, 0, SRCCOPY);
      SelectObject(memory, previous);
      DeleteObject(picture);
    }
    DeleteDC(memory);
  }
  ReleaseDC(dialog, screen);
}

INT_PTR CALLBACK ActionDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      choiceInUse = reinterpret_cast<ActionChoice*>(lParam);
      CheckRadioButton(dialog, ActionSynchronizeButton, ActionNothingButton,
                       ActionButtonForSyncType(choiceInUse->currentSyncType));
      CheckDlgButton(dialog, ActionDefaultCheckBox, BST_UNCHECKED);
      return FALSE;  // no initial focus is set
    case WM_PAINT:
      PaintActionPictures(dialog);
      return FALSE;  // the default painting still runs
    case WM_COMMAND:
      switch (wParam) {
        case ActionOkButton:
          ConfirmActionChoice(choiceInUse, SelectedActionButton(dialog),
                              IsDlgButtonChecked(dialog, ActionDefaultCheckBox) == BST_CHECKED);
          EndDialog(dialog, ActionDialogOk);
          return TRUE;
        case ActionCancelButton:
          EndDialog(dialog, ActionDialogCancel);
          return TRUE;
        case ActionSynchronizeButton:
        case ActionDownloadButton:
        case ActionUploadButton:
        case ActionNothingButton:
          CheckRadioButton(dialog, ActionSynchronizeButton, ActionNothingButton,
                           static_cast<int>(wParam));
          return FALSE;
        default:
          return FALSE;
      }
    default:
      return FALSE;
  }
}

int ShowActionDialog(ActionChoice* choice) {
  INT_PTR end = DialogBoxParamA(static_cast<HINSTANCE>(instanceHandle),
                                MAKEINTRESOURCEA(ActionDialogTemplate), nullptr, ActionDialogProc,
                                reinterpret_cast<LPARAM>(choice));
  choiceInUse = nullptr;
  if (end == ActionDialogOk) return ActionDialogOk;
  if (end == ActionDialogCancel) return ActionDialogCancel;
  return ActionDialogFailed;
}

#endif
