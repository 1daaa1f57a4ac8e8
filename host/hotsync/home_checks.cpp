#include "host/hotsync/home_checks.h"

#include <filesystem>

#include "formats/host_api.h"
#include "host/hotsync/usage_error.h"
#include "platform/desktop_services.h"
#include "platform/registry_check.h"
#include "host/pdb/pdb_reader.h"

namespace fs = std::filesystem;

void CheckHomeFolder(const HomeLayout& home) {
  std::error_code error;
  RequireHome(home);
  for (const std::string& folder : {home.handheld, home.user, home.windows}) {
    if (fs::exists(folder, error) && !fs::is_directory(folder, error)) {
      throw UsageError(folder + " is not a folder");
    }
  }
  for (const std::string& file : {home.registry, home.settings, home.log}) {
    if (fs::is_directory(file, error)) throw UsageError(file + " is a folder, not a file");
  }
}

std::vector<std::string> CheckHandheldDatabases(const HomeLayout& home) {
  std::vector<std::string> damaged;
  std::error_code error;
  if (!fs::is_directory(home.handheld, error)) return damaged;
  for (const fs::directory_entry& entry : fs::directory_iterator(home.handheld, error)) {
    if (entry.path().extension() != ".pdb") continue;
    std::string reason;
    if (CheckPdbFile(entry.path().string(), &reason) == 0) continue;
    if (entry.path().stem().string() == LogDatabaseName) {
      throw UsageError("the training log " + entry.path().string() + " is damaged (" + reason +
                       "): restore it with `hotsync handheld restore BACKUP-DIR`, or remove it to let the "
                       "next download create it");
    }
    damaged.push_back(reason);
  }
  if (error) throw UsageError("cannot list " + home.handheld + ": " + error.message());
  return damaged;
}

void CheckRegistryFile(const HomeLayout& home) {
  std::vector<char> error(home.registry.size() + 128);
  if (DesktopCheckRegistryFile(home.registry.c_str(), error.data(), static_cast<uint32_t>(error.size())) ==
      DesktopIoError) {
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
