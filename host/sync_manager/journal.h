// The journal of the Sync Manager calls, kept compactly: each call is held
// as its operation, its result and the numbers of its arguments and answer
// (a few words, no text), and its line "Name(key arguments) = result ..."
// is written only when someone reads it.  A session that nobody traces
// pays a few stores per call, not a formatted line.  Internal to libsync20.
#ifndef KRV_HOST_SYNC_MANAGER_JOURNAL_H
#define KRV_HOST_SYNC_MANAGER_JOURNAL_H

#include <stddef.h>
#include <stdint.h>

#include <deque>
#include <string>
#include <vector>

// How the arguments, or what a call filled in, are shown; each form takes a
// fixed number of values (see journal.cpp).
enum JournalForm : uint8_t {
  JournalNone,          // nothing
  JournalNull,          // "(null)": no descriptor given
  JournalConnection,    // "connection N"
  JournalHandle,        // "handle H"
  JournalOpen,          // "NAME, card C, mode 0xM"
  JournalCreate,        // "NAME, card C, creator XXXX, type XXXX, flags 0xF, version V"
  JournalHandleFlags,   // "handle H, flags 0xF"
  JournalReadAppInfo,   // "handle H, NAME, buffer B"
  JournalHandleIndex,   // "handle H, index I"
  JournalReadResult,    // "index I, id N, category C, size S, attributes 0xA"
  JournalWriteAppInfo,  // "handle H, NAME, size S"
  JournalWriteRecord,   // "handle H, id N, category C, size S"
  JournalId,            // "id N"
  JournalCount,         // "count N"
  JournalSize,          // "size N"
  JournalCleared,       // "cleared N"
  JournalWord,          // "0xV"
};

// How a call ended.
enum JournalOutcome : uint8_t {
  JournalAnswered,      // "= RESULT", with what it filled when RESULT is 0
  JournalAnswerLost,    // "= CODE [answer lost]"
  JournalPlannedFault,  // "= CODE [planned fault]"
  JournalWordResult,    // "= 0xV": SyncHostToHHWord's value
};

// One call as an operation builds it: the values of its arguments, then
// those of what it filled in, in the order the forms show them.
struct JournalCall {
  uint8_t operation = 0;  // index in kJournalOperations
  JournalForm arguments = JournalNone;
  JournalForm filled = JournalNone;
  uint32_t values[12] = {};
  uint8_t count = 0;

  void Add(uint32_t value) {
    if (count < sizeof values / sizeof values[0]) values[count++] = value;
  }
};

// The operations' names as the journal shows them: the fourteen of
// kOperations, then SyncHostToHHWord.
extern const char* const kJournalOperations[];
const uint8_t kJournalHostToHHWord = 14;

struct JournalEntry {
  uint8_t operation;
  JournalOutcome outcome;
  JournalForm arguments;
  JournalForm filled;
  int32_t result;
  uint32_t first;  // its first value in Journal::values
};

// Deques: the journal grows by blocks, never by copying itself whole.
struct Journal {
  bool keeping = true;  // false: calls are not recorded at all
  std::deque<JournalEntry> entries;
  std::deque<uint32_t> values;
  std::vector<std::string> names;  // the names calls took, by the value that stands for them
  std::deque<std::string> texts;   // the lines written so far, for entries 0, 1, ...
};

// Adds to `call` a name of at most `size` bytes that may lack its NUL
// ("(null)" for a null pointer), kept in `journal`.
void JournalAddName(Journal* journal, JournalCall* call, const char* name, size_t size);
// Adds `call`, ended as `outcome` with `result`, to `journal` (nothing
// when the journal is not keeping).
void JournalRecord(Journal* journal, const JournalCall& call, JournalOutcome outcome, int32_t result);
// The line of entry `index`, written on first request and kept until the
// journal is cleared; null past the end.
const char* JournalText(Journal* journal, uint32_t index);
// Forgets every entry; keeping stays as it was.
void JournalClear(Journal* journal);

#endif
