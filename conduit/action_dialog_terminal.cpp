// The action dialog drawn in the terminal (systems without the Windows user
// interface).  Map: the control texts, drawing, key reading (raw terminal or
// plain bytes), the dialog loop, and ShowActionDialog.
#if !defined(_WIN32)

#include "conduit/action_dialog_terminal.h"

#include <errno.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

struct ActionButtonText {
  int button;
  const char* text;  // '&' marks the key letter, as in the dialog template
};

const ActionButtonText kActionButtons[] = {
    {ActionSynchronizeButton, "&Synchronize new entries"},
    {ActionDownloadButton, "&Download desktop log to handheld"},
    {ActionUploadButton, "&Upload handheld log to desktop"},
    {ActionNothingButton, "Do &Nothing"},
};
const int kActionButtonCount = 4;
const char kCaption[] = "Change HotSync Action";
const char kGroupText[] = "Hot Sync Action for The Korvalo";
const char kDefaultText[] = "Set &As Default";
// Lines DrawDialog writes, so that a terminal redraw can go back over them.
const int kDialogLines = 9;

enum Key { KeyNone, KeyEnd, KeyEnter, KeyEscape, KeyUp, KeyDown, KeyLetter };

// Writes `text` with its marked letter shown as [X].
static void PutControlText(const char* text, FILE* out) {
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '&' && p[1] != '\0') {
      fprintf(out, "[%c]", p[1]);
      ++p;
    } else {
      fputc(*p, out);
    }
  }
}

static void DrawDialog(int selected, int defaultTicked, FILE* out) {
  fprintf(out, "%s\n", kCaption);
  fprintf(out, "  %s\n", kGroupText);
  for (int i = 0; i < kActionButtonCount; ++i) {
    fprintf(out, "    (%c) ", kActionButtons[i].button == selected ? '*' : ' ');
    PutControlText(kActionButtons[i].text, out);
    fputc('\n', out);
  }
  fprintf(out, "  [%c] ", defaultTicked ? 'x' : ' ');
  PutControlText(kDefaultText, out);
  fputc('\n', out);
  fprintf(out, "  OK (Enter)   Cancel (Esc)\n");
  fprintf(out, "Keys: S D U N or arrows to choose, A for the default, Enter, Esc\n");
  fflush(out);
}

// Reads one byte; false at the end of the input or on an error.
static bool ReadByte(int fd, unsigned char* byte) {
  for (;;) {
    ssize_t got = read(fd, byte, 1);
    if (got == 1) return true;
    if (got < 0 && errno == EINTR) continue;
    return false;
  }
}

// True when a byte arrives on `fd` within `milliseconds`.
static bool ByteWaiting(int fd, int milliseconds) {
  struct pollfd waiting = {fd, POLLIN, 0};
  return poll(&waiting, 1, milliseconds) > 0;
}

// Reads one key.  On a terminal an Esc followed at once by '[' or 'O' is an
// escape sequence (arrows give Up and Down, others nothing); elsewhere an Esc
// byte is always the Esc key.
static Key ReadKey(int fd, bool terminal, unsigned char* letter) {
  unsigned char byte = 0;
  if (!ReadByte(fd, &byte)) return KeyEnd;
  if (byte == '\r' || byte == '\n') return KeyEnter;
  if (byte == 0x1B) {
    if (!terminal || !ByteWaiting(fd, 50)) return KeyEscape;
    unsigned char next = 0;
    if (!ReadByte(fd, &next)) return KeyEscape;
    if (next != '[' && next != 'O') return KeyNone;
    unsigned char final = 0;
    do {
      if (!ReadByte(fd, &final)) return KeyEnd;
    } while (final < 0x40 || final > 0x7E);
    if (final == 'A') return KeyUp;
    if (final == 'B') return KeyDown;
    return KeyNone;
  }
  *letter = byte;
  return KeyLetter;
}

static int ButtonForLetter(unsigned char letter) {
  switch (letter) {
    case 's': case 'S': return ActionSynchronizeButton;
    case 'd': case 'D': return ActionDownloadButton;
    case 'u': case 'U': return ActionUploadButton;
    case 'n': case 'N': return ActionNothingButton;
    default: return 0;
  }
}

// Puts the terminal into key-by-key mode without echo; restored by the
// caller from `saved`.
static bool EnterKeyMode(int fd, struct termios* saved) {
  if (tcgetattr(fd, saved) != 0) return false;
  struct termios raw = *saved;
  raw.c_lflag &= ~(ICANON | ECHO);
  raw.c_iflag &= ~(ICRNL);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return tcsetattr(fd, TCSANOW, &raw) == 0;
}

int RunTerminalActionDialog(ActionChoice* choice, int inputFd, FILE* out) {
  if (choice == nullptr || out == nullptr) return ActionDialogFailed;
  int selected = ActionButtonForSyncType(choice->currentSyncType);
  int defaultTicked = 0;  // unticked at every open

  struct termios saved;
  bool terminal = isatty(inputFd) && EnterKeyMode(inputFd, &saved);
  DrawDialog(selected, defaultTicked, out);

  int end = ActionDialogCancel;
  for (;;) {
    unsigned char letter = 0;
    Key key = ReadKey(inputFd, terminal, &letter);
    if (key == KeyEnd || key == KeyEscape) break;
    if (key == KeyEnter) {
      ConfirmActionChoice(choice, selected, defaultTicked);
      end = ActionDialogOk;
      break;
    }
    int before = selected;
    int tickedBefore = defaultTicked;
    if (key == KeyUp && selected > ActionSynchronizeButton) --selected;
    if (key == KeyDown && selected < ActionNothingButton) ++selected;
    if (key == KeyLetter) {
      int button = ButtonForLetter(letter);
      if (button != 0) selected = button;
      if (letter == 'a' || letter == 'A') defaultTicked = !defaultTicked;
    }
    if (terminal && (selected != before || defaultTicked != tickedBefore)) {
      fprintf(out, "\x1b[%dA", kDialogLines);  // back to the caption, then redraw
      DrawDialog(selected, defaultTicked, out);
    }
  }
  if (terminal) tcsetattr(inputFd, TCSANOW, &saved);
  fprintf(out, "%s\n", end == ActionDialogOk ? "OK" : "Cancel");
  fflush(out);
  return end;
}

int ShowActionDialog(ActionChoice* choice) { return RunTerminalActionDialog(choice, 0, stdout); }

#endif
