// The HotSync log library: collects the session's lines in memory.
//
// Every operation is called from C (the conduit is built without
// exceptions): nothing thrown may cross back into the caller.
// AddHotSyncLogEntry, the only one that allocates or calls out, is wrapped
// (no memory for a line, a listener that throws) and returns its failure
// value instead; the others only read, clear or set what is there, which
// throws nothing.
#include "host/hotsync_log/hotsync_log_control.h"

#include <string>
#include <vector>

namespace {

struct LogLine {
  std::string text;
  int32_t activity;
};

std::vector<LogLine>& Lines() {
  static std::vector<LogLine> lines;
  return lines;
}

HotSyncLogListener listenerInUse = nullptr;
void* listenerContext = nullptr;

// What AddHotSyncLogEntry returns when the line could not be kept.
const int32_t kLogEntryFailed = -1;

}  // namespace

int32_t AddHotSyncLogEntry(const char* text, int32_t activity, int32_t reserved) {
  try {
    const char* line = text != nullptr ? text : "";
    Lines().push_back(LogLine{line, activity});
    if (listenerInUse != nullptr) listenerInUse(line, activity, listenerContext);
    return 0;
  } catch (...) {
    return kLogEntryFailed;
  }
}

void HotSyncLogClear(void) { Lines().clear(); }  // clear() does not throw

uint32_t HotSyncLogCount(void) { return static_cast<uint32_t>(Lines().size()); }

const char* HotSyncLogText(uint32_t index) {
  return index < Lines().size() ? Lines()[index].text.c_str() : nullptr;
}

int32_t HotSyncLogActivity(uint32_t index) {
  return index < Lines().size() ? Lines()[index].activity : 0;
}

void HotSyncLogSetListener(HotSyncLogListener listener, void* context) {
  listenerInUse = listener;
  listenerContext = context;
}
