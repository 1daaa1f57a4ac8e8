// The compact journal and the lines it writes on request.
#include "host/sync_manager/journal.h"

#include <stdio.h>
#include <string.h>

const char* const kJournalOperations[] = {
    "ConnectConduit",       "DisconnectConduit", "OpenDatabase",      "CreateDatabase",
    "SyncGetDBRecordCount", "ReadAppInfoBlock",  "WriteAppInfoBlock", "ReadRecordByIndex",
    "ReadNextModifiedRecord", "WriteRecord",     "DeleteAllRecords",  "FinishUpload",
    "FinishPass",           "SyncCloseDBEx",     "SyncHostToHHWord",
};

namespace {

// Each form as a pattern whose marks take the next value: '#' unsigned
// decimal, '~' signed decimal, '$' hexadecimal "0x..", '@' four characters
// (unprintable ones as '?'), '&' a name kept in the journal.
const char* const kForms[] = {
    "",
    "(null)",
    "connection #",
    "handle #",
    "&, card ~, mode $",
    "&, card #, creator @, type @, flags $, version #",
    "handle #, flags $",
    "handle #, &, buffer #",
    "handle #, index #",
    "index #, id #, category ~, size #, attributes $",
    "handle #, &, size #",
    "handle #, id #, category ~, size #",
    "id #",
    "count #",
    "size #",
    "cleared #",
    "$",
};

constexpr size_t kFormCount = sizeof kForms / sizeof kForms[0];

// The number of values `form` takes: its marks, counted once.
size_t ValuesOf(JournalForm form) {
  static size_t counts[kFormCount];
  static bool counted = false;
  if (!counted) {
    for (size_t i = 0; i < kFormCount; ++i) {
      for (const char* p = kForms[i]; *p != '\0'; ++p) counts[i] += strchr("#~$@&", *p) != nullptr ? 1 : 0;
    }
    counted = true;
  }
  return counts[form];
}

void AppendHex(std::string* text, uint32_t value) {
  char digits[16];
  snprintf(digits, sizeof digits, "0x%X", value);
  *text += digits;
}

// Writes `form` with the values from `*at` on, moving *at past them.
void AppendForm(const Journal& journal, JournalForm form, size_t* at, std::string* text) {
  for (const char* p = kForms[form]; *p != '\0'; ++p) {
    if (strchr("#~$@&", *p) == nullptr) {
      *text += *p;
      continue;
    }
    uint32_t value = *at < journal.values.size() ? journal.values[*at] : 0;
    *at += 1;
    switch (*p) {
      case '#':
        *text += std::to_string(value);
        break;
      case '~':
        *text += std::to_string(static_cast<int32_t>(value));
        break;
      case '$':
        AppendHex(text, value);
        break;
      case '@':
        for (int shift = 24; shift >= 0; shift -= 8) {
          char c = static_cast<char>((value >> shift) & 0xFF);
          *text += (c >= 0x20 && c < 0x7F) ? c : '?';
        }
        break;
      case '&':
        if (value < journal.names.size()) *text += journal.names[value];
        break;
    }
  }
}

std::string LineOf(const Journal& journal, const JournalEntry& entry) {
  std::string text = kJournalOperations[entry.operation];
  text += '(';
  size_t at = entry.first;
  AppendForm(journal, entry.arguments, &at, &text);
  text += ") = ";
  switch (entry.outcome) {
    case JournalAnswered: {
      text += std::to_string(entry.result);
      std::string filled;
      if (entry.result == 0) AppendForm(journal, entry.filled, &at, &filled);
      if (!filled.empty()) text += " [" + filled + "]";
      break;
    }
    case JournalAnswerLost:
      text += std::to_string(entry.result) + " [answer lost]";
      break;
    case JournalPlannedFault:
      text += std::to_string(entry.result) + " [planned fault]";
      break;
    case JournalWordResult:
      AppendHex(&text, static_cast<uint32_t>(entry.result));
      break;
  }
  return text;
}

}  // namespace

void JournalAddName(Journal* journal, JournalCall* call, const char* name, size_t size) {
  if (!journal->keeping) return;  // the call will not be recorded
  size_t length = 0;
  if (name != nullptr) {
    while (length < size && name[length] != '\0') ++length;
  }
  call->Add(static_cast<uint32_t>(journal->names.size()));
  journal->names.push_back(name != nullptr ? std::string(name, length) : std::string("(null)"));
}

void JournalRecord(Journal* journal, const JournalCall& call, JournalOutcome outcome, int32_t result) {
  if (!journal->keeping) return;
  JournalEntry entry;
  entry.operation = call.operation;
  entry.outcome = outcome;
  entry.arguments = call.arguments;
  // What the call filled in is kept only when it is shown, and only when
  // the call gave it (a device's answer may tell nothing).
  entry.filled = outcome == JournalAnswered && result == 0 ? call.filled : JournalNone;
  size_t count = ValuesOf(entry.arguments) + ValuesOf(entry.filled);
  if (count > call.count) {
    entry.filled = JournalNone;
    count = ValuesOf(entry.arguments);
  }
  if (count > call.count) count = call.count;
  entry.result = result;
  entry.first = static_cast<uint32_t>(journal->values.size());
  journal->values.insert(journal->values.end(), call.values, call.values + count);
  journal->entries.push_back(entry);
}

const char* JournalText(Journal* journal, uint32_t index) {
  if (index >= journal->entries.size()) return nullptr;
  // A deque keeps each line where it is as more are added.
  while (journal->texts.size() <= index) {
    journal->texts.push_back(LineOf(*journal, journal->entries[journal->texts.size()]));
  }
  return journal->texts[index].c_str();
}

void JournalClear(Journal* journal) {
  journal->entries.clear();
  journal->values.clear();
  journal->names.clear();
  journal->texts.clear();
}
