// The HotSync log library: collects the session's lines in memory.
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

}  // namespace

int32_t AddHotSyncLogEntry(const char* text, int32_t activity, int32_t reserved) {
  const char* line = text != nullptr ? text : "";
  Lines().push_back(LogLine{line, activity});
  if (listenerInUse != nullptr) listenerInUse(line, activity, listenerContext);
  return 0;
}

void HotSyncLogClear(void) { Lines().clear(); }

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
