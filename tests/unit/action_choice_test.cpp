// The action dialog's choice: the mapping between actions and radio buttons,
// what OK and Cancel do to the host's record, and the terminal dialog driven
// by keys.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "conduit/action_choice.h"
#include "conduit/action_dialog_terminal.h"

namespace {

// Opening maps sync types to buttons: 0 and 1 both select the synchronize button, 2 selects upload
// and 3 selects download. Every other value selects do nothing, including 4 to 7, negatives and
// the largest int32.
TEST(ActionChoice, OpeningSelectsTheButtonOfTheAction) {
  struct Case {
    int32_t syncType;
    int button;
  } cases[] = {
      {0, ActionSynchronizeButton}, {1, ActionSynchronizeButton}, {2, ActionUploadButton},
      {3, ActionDownloadButton},    {4, ActionNothingButton},     {5, ActionNothingButton},
      {6, ActionNothingButton},     {-1, ActionNothingButton},    {7, ActionNothingButton},
      {0x7FFFFFFF, ActionNothingButton},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.button, ActionButtonForSyncType(c.syncType)) << "syncType " << c.syncType;
  }
}

// OK on the button that opening selected writes the action the host will
// see: both synchronize values become 0, every unknown value becomes 6.
TEST(ActionChoice, OkOnTheOpeningSelectionWritesTheButtonsAction) {
  // Each case pairs the value the record held with the value OK writes back. For example, 1 opens
  // on the synchronize button, whose action is written as 0, while -1 opens on do nothing and is
  // written as 6.
  struct Case {
    int32_t opened;
    uint32_t written;
  } cases[] = {{0, 0}, {1, 0}, {2, 2}, {3, 3}, {4, 6}, {5, 6}, {6, 6}, {-1, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opened);
    SyncPreference preference;
    // Filling every byte with 0x5A means any field the code writes by mistake no longer matches
    // the copy taken below, which the memcmp checks catch.
    memset(&preference, 0x5A, sizeof preference);
    // The unsigned field stores -1 as its bit pattern; the int32 cast in the StartActionChoice
    // call turns it back into -1.
    preference.syncType = static_cast<uint32_t>(c.opened);
    SyncPreference before = preference;
    ActionChoice choice;
    StartActionChoice(&choice, static_cast<int32_t>(preference.syncType));
    // This confirms the very button that opening selected, with the check box clear (0), so only
    // the round trip from opening to OK is under test.
    ConfirmActionChoice(&choice, ActionButtonForSyncType(choice.currentSyncType), 0);
    EXPECT_EQ(0, ApplyActionChoice(&preference, &choice, ActionDialogOk));
    EXPECT_EQ(c.written, preference.syncType);
    // Scope 2 follows from the clear check box passed above; the scope test below shows that a
    // ticked box gives 1 instead.
    EXPECT_EQ(2u, preference.preferenceScope);
    // No other byte of the host's record is touched.
    EXPECT_EQ(0, memcmp(before.hostFields, preference.hostFields, sizeof before.hostFields));
    EXPECT_EQ(0, memcmp(before.moreHostFields, preference.moreHostFields, sizeof before.moreHostFields));
  }
}

// StartActionChoice sets scope 2. Each confirm then sets the scope from its last argument: 1 when
// ticked, 2 when clear. Confirming button 0, which is no button at all, records 6, the same action
// as do nothing.
TEST(ActionChoice, ScopeFollowsTheCheckBox) {
  ActionChoice choice;
  StartActionChoice(&choice, 3);
  EXPECT_EQ(2, choice.scope);
  ConfirmActionChoice(&choice, ActionUploadButton, 1);
  EXPECT_EQ(2, choice.chosenSyncType);
  EXPECT_EQ(1, choice.scope);
  ConfirmActionChoice(&choice, ActionUploadButton, 0);
  EXPECT_EQ(2, choice.scope);
  ConfirmActionChoice(&choice, 0, 0);  // no button selected
  EXPECT_EQ(6, choice.chosenSyncType);
}

// Both ends make ApplyActionChoice return -1 and leave every byte of the record as it was, scope 7
// included, even though a button and the tick were confirmed first.
TEST(ActionChoice, CancelAndFailureLeaveTheRecordAlone) {
  for (int end : {ActionDialogCancel, ActionDialogFailed}) {
    SCOPED_TRACE(end);
    SyncPreference preference;
    memset(&preference, 0x5A, sizeof preference);
    preference.syncType = 3;
    preference.preferenceScope = 7;
    SyncPreference before = preference;
    ActionChoice choice;
    StartActionChoice(&choice, 3);
    ConfirmActionChoice(&choice, ActionNothingButton, 1);  // as if chosen, then cancelled
    EXPECT_EQ(-1, ApplyActionChoice(&preference, &choice, end));
    EXPECT_EQ(0, memcmp(&before, &preference, sizeof preference));
  }
}

#if !defined(_WIN32)

// Runs the terminal dialog on `keys` given through a pipe; returns its end
// and what it drew.
int DriveDialog(ActionChoice* choice, const std::string& keys, std::string* drawn) {
  // The keys are written whole and the write end is closed before the dialog runs, so the dialog
  // reads exactly these keys and then end of input. Keys this short fit in the pipe's buffer, so
  // the write does not block without a reader.
  int fds[2];
  // -99 marks a failed pipe or write, distinct from any end the dialog can return.
  if (pipe(fds) != 0) return -99;
  if (write(fds[1], keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) return -99;
  close(fds[1]);
  char* text = nullptr;
  size_t textSize = 0;
  // open_memstream gathers what the dialog draws in a growing buffer; text and textSize are only
  // final after the fclose below, which is why they are read after it.
  FILE* out = open_memstream(&text, &textSize);
  int end = RunTerminalActionDialog(choice, fds[0], out);
  fclose(out);
  close(fds[0]);
  *drawn = std::string(text, textSize);
  // The memstream buffer is allocated by the C library and must be freed by the caller.
  free(text);
  return end;
}

// Each case starts from a fresh choice, and the last selection before Enter wins: "dun\r" selects
// download, then upload, then nothing, giving 6. Esc or running out of input cancels.
TEST(TerminalActionDialog, KeysChooseTheActionAndScope) {
  struct Case {
    const char* why;
    int32_t opened;
    std::string keys;
    int end;
    int32_t chosen;  // checked on OK
    int32_t scope;
  } cases[] = {
      {"Enter keeps the opening selection", 1, "\r", ActionDialogOk, 0, 2},
      {"Enter on a pipe's newline", 3, "\n", ActionDialogOk, 3, 2},
      {"unknown action opens on Do Nothing", 5, "\r", ActionDialogOk, 6, 2},
      {"letters select, last one wins", 0, "dun\r", ActionDialogOk, 6, 2},
      {"lower and upper case", 6, "S\r", ActionDialogOk, 0, 2},
      {"A ticks Set As Default", 2, "a\r", ActionDialogOk, 2, 1},
      {"A twice clears it again", 2, "Aa\r", ActionDialogOk, 2, 2},
      {"other keys are ignored", 3, "xz9 \r", ActionDialogOk, 3, 2},
      {"Esc cancels", 0, "u\x1b", ActionDialogCancel, 0, 2},
      {"Esc before Enter wins", 0, "a\x1b\r", ActionDialogCancel, 0, 2},
      {"end of input cancels", 0, "ua", ActionDialogCancel, 0, 2},
      {"no input at all cancels", 2, "", ActionDialogCancel, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ActionChoice choice;
    StartActionChoice(&choice, c.opened);
    std::string drawn;
    EXPECT_EQ(c.end, DriveDialog(&choice, c.keys, &drawn));
    // Only an OK end is checked against the case's chosen and scope. A cancel must leave the
    // chosen type at the opened value and the scope at 2, as StartActionChoice set them.
    if (c.end == ActionDialogOk) {
      EXPECT_EQ(c.chosen, choice.chosenSyncType);
      EXPECT_EQ(c.scope, choice.scope);
    } else {
      EXPECT_EQ(c.opened, choice.chosenSyncType) << "cancel changes nothing";
      EXPECT_EQ(2, choice.scope);
    }
  }
}

// Opening on 3 marks the download line with (*) and leaves the check box clear. Esc ends the
// dialog at once, so the texts checked are those of the first drawing.
TEST(TerminalActionDialog, DrawsTheDialogsTextsAndSelection) {
  ActionChoice choice;
  StartActionChoice(&choice, 3);
  std::string drawn;
  ASSERT_EQ(ActionDialogCancel, DriveDialog(&choice, "\x1b", &drawn));
  for (const char* text : {"Change HotSync Action", "Hot Sync Action for The Korvalo",
                           "( ) [S]ynchronize new entries", "(*) [D]ownload desktop log to handheld",
                           "( ) [U]pload handheld log to desktop", "( ) Do [N]othing",
                           "[ ] Set [A]s Default", "OK (Enter)", "Cancel (Esc)"}) {
    EXPECT_NE(std::string::npos, drawn.find(text)) << text << " in\n" << drawn;
  }
}

#endif

}  // namespace
