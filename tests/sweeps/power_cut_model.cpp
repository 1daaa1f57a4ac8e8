/*
 * Models what a power cut would leave under a root folder. It keeps a picture of the disk as last
 * made durable, with folder listings and file bytes keyed by inode and birth time, and updates
 * that picture at each fsync and each virtual handheld flush. StartPowerCutModel snapshots the
 * tree, puts ModelFsync into PosixSys and installs a flush watcher. The cutAt-th durable call
 * writes the picture into the image folder and ends the process with kPowerCutExitStatus. All
 * state lives in one global model, which a later start replaces.
 */
#include "tests/sweeps/power_cut_model.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <vector>

#include "host/sync_manager/virtual_handheld.h"
#include "platform/posix/posix_syscalls.h"

namespace fs = std::filesystem;

namespace krvsweep {
namespace {

// A file as the disk tells it from others: file number and birth time.
struct FileKey {
  uint64_t inode = 0;
  // With birth time in the key, a new file that reuses a deleted file's inode is a different file;
  // 0 when the system gives no birth time.
  int64_t born = 0;
  bool operator<(const FileKey& other) const {
    return inode != other.inode ? inode < other.inode : born < other.born;
  }
};

struct Model {
  std::string root;   // canonical, without a trailing separator
  std::string image;
  // calls is incremented before the comparison, so a cutAt of 0 never cuts and only counts.
  uint32_t cutAt = 0;
  uint32_t calls = 0;
  std::set<std::string> folders;                                // relative to root ("" is root)
  // A folder's listing changes only when that folder itself is flushed, and a file's bytes only
  // when that file is.
  std::map<std::string, std::map<std::string, FileKey>> names;  // folder -> name -> file, as on the disk
  std::map<FileKey, std::string> bytes;                         // a file's bytes, as on the disk
  int (*fsyncBefore)(int) = nullptr;
  std::vector<std::string> seen;  // what each durable call flushed, relative to the root
};

Model model;

bool KeyOf(int dirfd, const char* path, int flags, FileKey* key, bool* regular, bool* folder) {
  struct statx info;
  if (statx(dirfd, path, flags, STATX_INO | STATX_BTIME | STATX_TYPE, &info) != 0) return false;
  key->inode = info.stx_ino;
  // Seconds and nanoseconds become one count: 5 s and 3 ns give 5000000003.
  key->born = (info.stx_mask & STATX_BTIME) != 0
                  ? static_cast<int64_t>(info.stx_btime.tv_sec) * 1000000000 + info.stx_btime.tv_nsec
                  : 0;
  *regular = S_ISREG(info.stx_mode);
  *folder = S_ISDIR(info.stx_mode);
  return true;
}

std::string ReadAll(const std::string& path) {
  std::string text;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[65536];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
  close(fd);
  return text;
}

// The path of a folder under the root relative to it, or false.
bool Relative(const std::string& path, std::string* relative) {
  if (path == model.root) {
    relative->clear();
    return true;
  }
  // The root plus "/" is compared, so with root "/t/h", "/t/h/user" gives "user" and "/t/hx" is
  // outside.
  if (path.compare(0, model.root.size() + 1, model.root + "/") != 0) return false;
  *relative = path.substr(model.root.size() + 1);
  return true;
}

// The names of the folder as they are now.
std::map<std::string, FileKey> ListNow(const std::string& relative) {
  std::map<std::string, FileKey> now;
  std::string folder = relative.empty() ? model.root : model.root + "/" + relative;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored)) {
    FileKey key;
    bool regular = false, isFolder = false;
    // Only regular files are listed; links are not followed, and subfolders are tracked through
    // model.folders.
    if (!KeyOf(AT_FDCWD, entry.path().c_str(), AT_SYMLINK_NOFOLLOW, &key, &regular, &isFolder) || !regular) continue;
    now[entry.path().filename().string()] = key;
  }
  return now;
}

void WriteImage() {
  fs::create_directories(model.image);
  for (const std::string& folder : model.folders) {
    std::string to = folder.empty() ? model.image : model.image + "/" + folder;
    fs::create_directories(to);
    // A name whose file's bytes were never recorded is written as an empty file; any failure to
    // write ends the process with status 90.
    for (const auto& name : model.names[folder]) {
      auto held = model.bytes.find(name.second);
      std::string text = held == model.bytes.end() ? std::string() : held->second;
      FILE* out = fopen((to + "/" + name.first).c_str(), "wb");
      if (out == nullptr) _exit(90);
      if (!text.empty() && fwrite(text.data(), 1, text.size(), out) != text.size()) _exit(90);
      if (fclose(out) != 0) _exit(90);
    }
  }
}

// A durable call on `fd` is about to be made.
void Durable(int fd) {
  if (model.root.empty()) return;
  // The cut comes before the real call, so the cutAt-th call's data is not in the image.
  if (++model.calls == model.cutAt) {
    WriteImage();
    _exit(kPowerCutExitStatus);
  }
  char link[64];
  char target[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  // A descriptor whose path cannot be read is recorded as "?" and changes nothing in the model.
  ssize_t length = readlink(link, target, sizeof target - 1);
  if (length <= 0) {
    model.seen.push_back("?");
    return;
  }
  target[length] = '\0';
  FileKey key;
  bool regular = false, folder = false;
  if (!KeyOf(fd, "", AT_EMPTY_PATH, &key, &regular, &folder)) return;
  std::string relative;
  bool inside = Relative(target, &relative);
  // Entries read "folder .", "file user/x", or the absolute path when outside the root.
  model.seen.push_back(std::string(folder ? "folder " : "file ") + (inside ? (relative.empty() ? "." : relative) : target));
  if (folder) {
    // Only folders present at start are relisted; folders made later are never in the image.
    if (inside && model.folders.count(relative) != 0) model.names[relative] = ListNow(relative);
  } else if (regular) {
    // Read through the descriptor's file, whatever it is named now.
    model.bytes[key] = ReadAll(link);
  }
}

int ModelFsync(int fd) {
  Durable(fd);
  return model.fsyncBefore(fd);
}

void WatchHandheld(int fd, void*) { Durable(fd); }

}  // namespace

void StartPowerCutModel(const std::string& root, uint32_t cutAt, const std::string& image) {
  model = Model();
  model.root = fs::canonical(root).string();
  model.image = image;
  model.cutAt = cutAt;
  model.folders.insert("");
  for (const auto& entry : fs::recursive_directory_iterator(model.root)) {
    if (entry.is_directory()) model.folders.insert(fs::relative(entry.path(), model.root).string());
  }
  for (const std::string& folder : model.folders) {
    model.names[folder] = ListNow(folder);
    for (const auto& name : model.names[folder]) {
      model.bytes[name.second] = ReadAll((folder.empty() ? model.root : model.root + "/" + folder) + "/" + name.first);
    }
  }
  // The previous fsync is kept so ModelFsync can still make the real call after counting.
  model.fsyncBefore = PosixSys.osFsync;
  PosixSys.osFsync = ModelFsync;
  // Handheld flushes count as durable calls just as fsync does.
  VirtualHandheldWatchFlushes(WatchHandheld, nullptr);
}

uint32_t PowerCutDurableCalls() { return model.calls; }

const std::vector<std::string>& PowerCutDurableTargets() { return model.seen; }

}  // namespace krvsweep
