#include "host/sync_manager/handheld_state.h"

#include "host/pdb/pdb_writer.h"
#include "host/sync_manager/virtual_handheld.h"

HandheldState& Handheld() {
  static HandheldState state;
  return state;
}

void JournalAdd(const char* operation, const std::string& text) {
  HandheldState& state = Handheld();
  state.journalOperations.push_back(operation);
  state.journalTexts.push_back(text);
}

bool PlannedFailure(const char* operation, int32_t* code) {
  HandheldState& state = Handheld();
  bool fires = false;
  for (size_t i = 0; i < state.faults.size();) {
    PlannedFault& fault = state.faults[i];
    if (fault.operation != operation) {
      ++i;
      continue;
    }
    if (--fault.remaining == 0) {
      if (!fires) *code = fault.code;
      fires = true;
      state.faults.erase(state.faults.begin() + static_cast<long>(i));
      continue;
    }
    ++i;
  }
  return fires;
}

void RebuildLive(LoadedDatabase* database) {
  database->live.clear();
  for (size_t i = 0; i < database->db.records.size(); ++i) {
    if ((database->db.records[i].attributes & kPdbRecordDeleted) == 0) database->live.push_back(i);
  }
}

int32_t WriteBack(LoadedDatabase* database) {
  if (!database->changed) return 0;
  database->db.modificationDate = PdbTimeNow();
  database->db.modificationNumber += 1;
  std::string error;
  if (SavePdbFileAtomically(database->path, database->db, &error) != PdbOk) {
    Handheld().lastError = error;
    return VirtualHandheldWriteFailed;
  }
  database->changed = false;
  return 0;
}

void DropConnection() {
  HandheldState& state = Handheld();
  state.connected = false;
  state.connection = 0;
  for (OpenHandle& handle : state.handles) handle = OpenHandle();
  state.databases.clear();
}
