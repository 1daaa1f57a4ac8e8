// The NAME=VALUE file of a handheld's identity.
#include "host/hotsync/home/handheld_identity.h"

#include <stdlib.h>

#include <sstream>

#include "host/hotsync/home/home.h"
#include "host/hotsync/home/message_text.h"
#include "host/hotsync/home/usage_error.h"

namespace {

// Accepts decimal text from 0 to 4294967295. It rejects empty text, a leading sign and trailing
// characters; an overflowing strtoull result also lands above the limit. On failure *value is left
// unchanged.
bool ParseUnsigned(const std::string& text, uint32_t* value) {
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  char* end = nullptr;
  unsigned long long parsed = strtoull(text.c_str(), &end, 10);
  if (*end != '\0' || parsed > 0xFFFFFFFFull) return false;
  *value = static_cast<uint32_t>(parsed);
  return true;
}

}  // namespace

HandheldIdentity ReadHandheldIdentity(const std::string& path) {
  HandheldIdentity identity;
  // present comes from ReadSettingLines. The callback runs once per setting line, so a key given
  // twice keeps its later value.
  identity.present = ReadSettingLines(path, [&](const std::string& where, const std::string& key,
                                                const std::string* value) {
    // A null value means the line had no '='.
    if (value == nullptr) throw UsageError(where + " is not NAME=VALUE");
    uint32_t* number32 = key == "user-id"          ? &identity.userId
                         : key == "last-sync-pc"   ? &identity.lastSyncPc
                         : key == "last-sync-date" ? &identity.lastSyncDate
                                                   : nullptr;
    if (key == "user-name") {
      if (value->size() > 40) throw UsageError(where + ": the user name is longer than 40 characters");
      identity.userName = *value;
    } else if (number32 != nullptr) {
      // For unknown keys number32 is null, and the call falls through to the unknown-setting
      // error.
      if (!ParseUnsigned(*value, number32)) throw UsageError(where + ": " + key + " is not a number");
    } else {
      throw UsageError(where + ": unknown setting " + key);
    }
  });
  return identity;
}

// All four keys are always written after the comment line, including zero last-sync values, so the
// file reads back through ReadHandheldIdentity with the same values.
void WriteHandheldIdentity(const std::string& path, const HandheldIdentity& identity) {
  std::ostringstream out;
  out << "# a handheld's identity: its user, and its last sync (desktop id, seconds since 1904)\n"
      << "user-name=" << identity.userName << "\n"
      << "user-id=" << identity.userId << "\n"
      << "last-sync-pc=" << identity.lastSyncPc << "\n"
      << "last-sync-date=" << identity.lastSyncDate << "\n";
  WriteFileAtomically(path, out.str());
}

std::string SyncedHandheldPath(const std::string& homeRoot) { return homeRoot + "/synced-handheld.conf"; }

// The user name goes through MessageText and is quoted; the user id is shown in decimal.
std::string DescribeHandheld(const std::string& userName, uint32_t userId) {
  return "\"" + MessageText(userName) + "\" (user id " + std::to_string(userId) + ")";
}
