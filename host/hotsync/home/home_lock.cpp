#include "host/hotsync/home/home_lock.h"

#include <stdlib.h>

#include <filesystem>

#include "host/hotsync/home/usage_error.h"

namespace fs = std::filesystem;

namespace {

// "home in use by process N (COMMAND)" from the holder's "PID COMMAND" line.
std::string InUseMessage(const std::string& line) {
  size_t space = line.find(' ');
  if (line.empty() || space == std::string::npos || space == 0) {
    return "home in use by another process";
  }
  return "home in use by process " + line.substr(0, space) + " (" + line.substr(space + 1) + ")";
}

// The temporaries a stopped command left of the home's small settings files
// (hotsync.conf, synced-handheld.conf, device.conf), written as NAME.tmp
// before being renamed into place: only a holder of the lock writes them,
// so none is in use now.
void RemoveLeftoverSettings(const HomeLayout& home) {
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(home.root, error)) {
    std::string name = entry.path().filename().string();
    const std::string suffix = ".conf.tmp";
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
        entry.is_regular_file(error)) {
      fs::remove(entry.path(), error);
    }
  }
}

}  // namespace

bool HeldHome::TryTake(const HomeLayout& home, const std::string& command, int waitSeconds, std::string* refusal) {
  Release();
  RequireHome(home);
  char holder[256];
  uint32_t wait = waitSeconds <= 0 ? 0 : static_cast<uint32_t>(waitSeconds) * 1000u;
  HomeLockResult result = TakeHome(home.root.c_str(), command.c_str(), wait, &lock_, holder, sizeof holder);
  // A holder that has just taken the lock may not have written its line
  // yet: look once more.
  if (result == HomeLockResult::InUse && holder[0] == '\0') {
    result = TakeHome(home.root.c_str(), command.c_str(), 100, &lock_, holder, sizeof holder);
  }
  switch (result) {
    case HomeLockResult::Taken:
      RemoveLeftoverSettings(home);
      return true;
    case HomeLockResult::InUse:
      *refusal = InUseMessage(holder);
      return false;
    case HomeLockResult::Failed:
      break;
  }
  *refusal = "cannot lock the home: " + (fs::path(home.root) / HomeLockFileName).string() + ": " + holder;
  return false;
}

void HeldHome::Take(const HomeLayout& home, const std::string& command, int waitSeconds) {
  std::string refusal;
  if (!TryTake(home, command, waitSeconds, &refusal)) throw UsageError(refusal);
}

void HeldHome::Release() { ReleaseHome(&lock_); }
