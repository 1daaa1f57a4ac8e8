/*
 * Runs the checks made before a session: the kind of each home entry, the handheld databases read
 * through the virtual handheld, and the registry file. Also gives the Sync Manager operations a
 * failure can be planned for, and tells whether MergeLog.txt names a log outside the home.
 * Database damage comes back through a C callback that fills a vector passed as the context
 * pointer.
 */
#include "host/hotsync/home_checks.h"

#include <cctype>
#include <filesystem>
#include <fstream>

#include "formats/host_api.h"
#include "host/hotsync/home/usage_error.h"
#include "platform/desktop_services.h"
#include "platform/registry_check.h"
#include "host/sync_manager/virtual_handheld.h"

namespace fs = std::filesystem;

// Unlike PrepareHome, a missing folder is accepted here; only an entry of the wrong kind throws.
void CheckHomeFolder(const HomeLayout& home) {
  std::error_code error;
  RequireHome(home);
  for (const std::string& folder : {home.handheld, home.user, home.windows}) {
    if (fs::exists(folder, error) && !fs::is_directory(folder, error)) {
      throw UsageError(folder + " is not a folder");
    }
  }
  // These files may be missing; only a folder standing in a file's place is refused.
  for (const std::string& file : {home.registry, home.settings, home.log}) {
    if (fs::is_directory(file, error)) throw UsageError(file + " is a folder, not a file");
  }
}

namespace {

struct DamagedDatabase {
  std::string name;
  std::string reason;
};

// context must point to a std::vector<DamagedDatabase>. The catch keeps an allocation failure from
// leaving this callback.
void NoteDamage(const char* name, const char* reason, void* context) {
  try {
    static_cast<std::vector<DamagedDatabase>*>(context)->push_back(DamagedDatabase{name, reason});
  } catch (...) {
    // No memory for the note: the open of the database will tell.
  }
}

}  // namespace

std::vector<std::string> CheckHandheldDatabases(const HomeLayout& home) {
  std::vector<std::string> damaged;
  std::error_code error;
  if (!fs::is_directory(home.handheld, error)) return damaged;
  // The virtual handheld reads each database as it loads it and keeps the
  // sound ones for the session's first open.
  std::vector<DamagedDatabase> found;
  int32_t checked = VirtualHandheldCheckFolder(home.handheld.c_str(), NoteDamage, &found);
  for (const DamagedDatabase& database : found) {
    // Only the training log stops the session; the reasons for other damaged databases are
    // returned. This runs before the status test, so log damage is reported first.
    if (database.name == LogDatabaseName) {
      std::string path = (fs::path(home.handheld) / (database.name + ".pdb")).string();
      throw UsageError("the training log " + path + " is damaged (" + database.reason +
                       "): restore it with `hotsync handheld restore BACKUP-DIR`, or remove it to let the "
                       "next download create it");
    }
    damaged.push_back(database.reason);
  }
  // A nonzero status means the folder listing itself failed, even after some notes were collected.
  if (checked != 0) throw UsageError(std::string("cannot list ") + VirtualHandheldLastError());
  return damaged;
}

void CheckRegistryFile(const HomeLayout& home) {
  // The buffer is the registry path's length plus 128, so the message can name the path; only
  // IoError throws.
  std::vector<char> error(home.registry.size() + 128);
  if (DesktopCheckRegistryFile(home.registry.c_str(), error.data(), static_cast<uint32_t>(error.size())) ==
      DesktopStatus::IoError) {
    throw UsageError(error.data());
  }
}

const std::vector<std::string>& SyncManagerOperations() {
  static const std::vector<std::string> kOperations = {
      "ConnectConduit",         "DisconnectConduit", "OpenDatabase",      "CreateDatabase",
      "SyncGetDBRecordCount",   "ReadAppInfoBlock",  "WriteAppInfoBlock", "ReadRecordByIndex",
      "ReadNextModifiedRecord", "WriteRecord",       "DeleteAllRecords",  "FinishUpload",
      "FinishPass",             "SyncCloseDBEx",
  };
  return kOperations;
}

bool IsSyncManagerOperation(const std::string& name) {
  for (const std::string& operation : SyncManagerOperations()) {
    if (name == operation) return true;
  }
  return false;
}

std::string MergeLogOutsideHome(const HomeLayout& home) {
  std::ifstream in(home.user + "MergeLog.txt", std::ios::binary);
  if (!in) return "";
  std::string first;
  // Only the first line counts, read up to the first CR or LF.
  for (char c; in.get(c) && c != '\r' && c != '\n';) first += c;
  if (first.empty()) return "";
  // Rooted means it starts with '/' or '\', or with a drive letter and colon such as "C:".
  bool rooted = first[0] == '/' || first[0] == '\\' ||
                (first.size() > 1 && first[1] == ':' && std::isalpha(static_cast<unsigned char>(first[0])));
  std::error_code error;
  // A relative name is taken from the user folder: "../desktop/Log.DAT" becomes
  // ROOT/user/../desktop/Log.DAT.
  std::filesystem::path named = rooted ? std::filesystem::path(first) : std::filesystem::path(home.user + first);
  std::filesystem::path log = std::filesystem::weakly_canonical(named, error);
  if (error) log = named.lexically_normal();
  std::filesystem::path root = std::filesystem::weakly_canonical(home.root, error);
  if (error) root = std::filesystem::path(home.root).lexically_normal();
  // With root /h, the log /h/desktop/Log.DAT gives "desktop/Log.DAT" (inside, so "") and
  // /o/Log.DAT gives "../o/Log.DAT" (outside). An empty result, as for another drive, also counts
  // as outside.
  std::filesystem::path inside = log.lexically_relative(root);
  if (!inside.empty() && *inside.begin() != "..") return "";
  return first;
}
