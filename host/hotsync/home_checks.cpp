#include "host/hotsync/home_checks.h"

#include <filesystem>

#include "host/hotsync/usage_error.h"

namespace fs = std::filesystem;

void CheckHomeFolder(const HomeLayout& home) {
  std::error_code error;
  if (!fs::is_directory(home.root, error)) {
    throw UsageError("home folder " + home.root + " does not exist (make it, or run `hotsync demo`)");
  }
  for (const std::string& folder : {home.handheld, home.user, home.windows}) {
    if (fs::exists(folder, error) && !fs::is_directory(folder, error)) {
      throw UsageError(folder + " is not a folder");
    }
  }
  for (const std::string& file : {home.registry, home.settings, home.log}) {
    if (fs::is_directory(file, error)) throw UsageError(file + " is a folder, not a file");
  }
}

void CheckHandheldDatabases(const HomeLayout& home) {}

void CheckRegistryFile(const HomeLayout& home) {}

bool IsSyncManagerOperation(const std::string& name) {
  static const char* const kOperations[] = {
      "ConnectConduit",   "DisconnectConduit",      "OpenDatabase",      "CreateDatabase",
      "SyncGetDBRecordCount", "ReadAppInfoBlock",   "WriteAppInfoBlock", "ReadRecordByIndex",
      "ReadNextModifiedRecord", "WriteRecord",      "DeleteAllRecords",  "FinishUpload",
      "FinishPass",       "SyncCloseDBEx",
  };
  for (const char* operation : kOperations) {
    if (name == operation) return true;
  }
  return false;
}
