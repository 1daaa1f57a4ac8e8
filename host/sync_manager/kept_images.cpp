#include "host/sync_manager/kept_images.h"

#include <filesystem>
#include <utility>

#include "host/pdb/pdb_file_system.h"

namespace fs = std::filesystem;

namespace {

// At most this many bytes of files are kept: a folder full of databases the
// session never opens must not sit in memory for it.  A file that does not
// fit is read again at its open, as every file was before the check kept
// images.
const uint64_t kKeptBytesBudget = 8u << 20;

}  // namespace

int32_t CheckFolderAndKeepImages(const char* folder, VirtualHandheldDamageReport report, void* context) {
  HandheldState& state = Handheld();
  ForgetKeptImages();
  std::vector<KeptImage> kept;
  uint64_t keptBytes = 0;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    if (entry.path().extension() != ".pdb") continue;
    KeptImage image;
    image.name = entry.path().stem().string();
    std::string reason;
    int64_t readStart = FileClockNow();
    if (ReadDatabaseFile(image.name, entry.path().string(), &image.database, &image.identity, &reason) != 0) {
      if (report != nullptr) report(image.name.c_str(), reason.c_str(), context);
      continue;
    }
    // A file changed just before the read is read again at its open.
    uint64_t size = image.database->image.size();
    if (IdentityShowsLaterChanges(image.identity, readStart) && keptBytes + size <= kKeptBytesBudget) {
      keptBytes += size;
      kept.push_back(std::move(image));
    }
  }
  if (error) {
    state.lastError = std::string(folder) + ": " + error.message();
    return VirtualHandheldNoFolder;
  }
  state.kept = std::move(kept);
  state.keptFolder = FolderInUse(folder);
  return 0;
}

std::shared_ptr<LoadedDatabase> TakeKeptImage(const std::string& name, const std::string& path) {
  HandheldState& state = Handheld();
  std::shared_ptr<LoadedDatabase> database;
  for (size_t i = 0; i < state.kept.size(); ++i) {
    if (state.kept[i].name != name) continue;
    FileIdentity now;
    if (state.keptFolder == state.folder && FileIdentityOf(path, &now) &&
        SameFileIdentity(now, state.kept[i].identity)) {
      database = std::move(state.kept[i].database);
      database->name = name;
      database->path = path;
    }
    state.kept.erase(state.kept.begin() + static_cast<long>(i));
    break;
  }
  return database;
}

void ForgetKeptImages() {
  HandheldState& state = Handheld();
  std::vector<KeptImage>().swap(state.kept);
  state.keptFolder.clear();
}
