// The POSIX backend's files and the fault wrapper around the services.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/desktop_services.h"
#include "platform/posix/reg_file.h"
#include "tests/support/faulty_desktop.h"
#include "tests/support/test_support.h"

using krvtest::ReadFileBytes;
using krvtest::TempDir;
using krvtest::WriteFileBytes;

namespace {

// Reads one byte at a time until a read fails or returns no byte, so it returns everything from
// the current position to the end.
std::string ReadAll(DesktopFile* file) {
  std::string text;
  char c;
  uint32_t got = 0;
  while (DesktopReadFile(file, &c, 1, &got) == DesktopStatus::Ok && got == 1) text += c;
  return text;
}

// While one handle is open, a second open for writing and a copy from the file both get Sharing.
// After the close, the same open succeeds.
TEST(DesktopFiles, SecondOpenOfAFileHeldWithoutSharingIsRefused) {
  TempDir dir;
  WriteFileBytes(dir / "a.txt", "abc");
  DesktopFile* first = nullptr;
  ASSERT_EQ(DesktopStatus::Ok, DesktopOpenFile((dir / "a.txt").c_str(), OpenReadExisting, &first));
  // The non-null dummy proves that a refused open writes null to its out pointer.
  DesktopFile* second = reinterpret_cast<DesktopFile*>(1);
  EXPECT_EQ(DesktopStatus::Sharing, DesktopOpenFile((dir / "a.txt").c_str(), OpenWriteExisting, &second));
  EXPECT_EQ(nullptr, second);
  EXPECT_EQ(DesktopStatus::Sharing, DesktopCopyFile((dir / "a.txt").c_str(), (dir / "b.txt").c_str()));
  EXPECT_EQ(DesktopStatus::Ok, DesktopCloseFile(first));
  EXPECT_EQ(DesktopStatus::Ok, DesktopOpenFile((dir / "a.txt").c_str(), OpenWriteExisting, &second));
  static_cast<void>(DesktopCloseFile(second));
}

// Read-existing and write-existing fail with NotFound and create nothing. Write-always opens an
// existing file without cutting it; write-create-always empties it.
TEST(DesktopFiles, OpenModesCreateOnlyWhereAsked) {
  TempDir dir;
  DesktopFile* file = nullptr;
  EXPECT_EQ(DesktopStatus::NotFound, DesktopOpenFile((dir / "none").c_str(), OpenReadExisting, &file));
  EXPECT_EQ(DesktopStatus::NotFound, DesktopOpenFile((dir / "none").c_str(), OpenWriteExisting, &file));
  EXPECT_FALSE(krvtest::FileExists(dir / "none"));
  WriteFileBytes(dir / "old", "0123456789");
  // Open-always keeps the old content until it is cut at the position.
  ASSERT_EQ(DesktopStatus::Ok, DesktopOpenFile((dir / "old").c_str(), OpenWriteAlways, &file));
  uint32_t done = 0;
  ASSERT_EQ(DesktopStatus::Ok, DesktopWriteFile(file, "ab", 2, &done));
  EXPECT_EQ(2u, done);
  uint32_t size = 0;
  // The size is still 10 after writing 2 bytes at the start: the bytes are overwritten in place,
  // and only SetEndOfFile cuts the file at position 2.
  ASSERT_EQ(DesktopStatus::Ok, DesktopFileSize(file, &size));
  EXPECT_EQ(10u, size);
  ASSERT_EQ(DesktopStatus::Ok, DesktopSetEndOfFile(file));
  ASSERT_EQ(DesktopStatus::Ok, DesktopCloseFile(file));
  EXPECT_EQ("ab", ReadFileBytes(dir / "old"));
  ASSERT_EQ(DesktopStatus::Ok, DesktopOpenFile((dir / "old").c_str(), OpenWriteCreateAlways, &file));
  static_cast<void>(DesktopCloseFile(file));
  EXPECT_EQ("", ReadFileBytes(dir / "old"));
}

// 3 bytes are read, then the file is rewound and read to the end. The rewind must bring back the
// logical start whatever the first read buffered, so ReadAll sees all 20000 bytes from "abc" on.
TEST(DesktopFiles, BufferedReadsKeepTheLogicalPosition) {
  TempDir dir;
  std::string content(20000, 'x');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 26);
  WriteFileBytes(dir / "big", content);
  DesktopFile* file = nullptr;
  ASSERT_EQ(DesktopStatus::Ok, DesktopOpenFile((dir / "big").c_str(), OpenReadExisting, &file));
  char first[3] = {};
  uint32_t got = 0;
  ASSERT_EQ(DesktopStatus::Ok, DesktopReadFile(file, first, 3, &got));
  EXPECT_EQ("abc", std::string(first, got));
  ASSERT_EQ(DesktopStatus::Ok, DesktopRewindFile(file));
  EXPECT_EQ(content, ReadAll(file));
  ASSERT_EQ(DesktopStatus::Ok, DesktopReadFile(file, first, 1, &got));
  EXPECT_EQ(0u, got);  // the end of the file
  static_cast<void>(DesktopCloseFile(file));
}

// Move fails while the target exists and keeps the source; copy overwrites the target. Once the
// target is deleted, the move succeeds and removes the source. A copy from a missing source gives
// NotFound.
TEST(DesktopFiles, MoveRefusesAnExistingTargetAndCopyReplacesIt) {
  TempDir dir;
  WriteFileBytes(dir / "a", "new");
  WriteFileBytes(dir / "b", "older and longer");
  EXPECT_NE(DesktopStatus::Ok, DesktopMoveFile((dir / "a").c_str(), (dir / "b").c_str()));
  EXPECT_EQ("new", ReadFileBytes(dir / "a"));
  EXPECT_EQ(DesktopStatus::Ok, DesktopCopyFile((dir / "a").c_str(), (dir / "b").c_str()));
  EXPECT_EQ("new", ReadFileBytes(dir / "b"));
  EXPECT_EQ(DesktopStatus::Ok, DesktopDeleteFile((dir / "b").c_str()));
  EXPECT_EQ(DesktopStatus::Ok, DesktopMoveFile((dir / "a").c_str(), (dir / "b").c_str()));
  EXPECT_FALSE(krvtest::FileExists(dir / "a"));
  EXPECT_EQ("new", ReadFileBytes(dir / "b"));
  EXPECT_EQ(DesktopStatus::NotFound, DesktopCopyFile((dir / "a").c_str(), (dir / "c").c_str()));
}

// A backup made by copying must never be lost to a copy that fails half-way
// or to a target someone else holds open: the old target stays whole.
TEST(DesktopFiles, AFailedCopyLeavesTheOldTargetWhole) {
  TempDir dir;
  krvtest::MakeDirs(dir / "folder");
  WriteFileBytes(dir / "backup", "the last good copy");
  // Copying from a folder fails. The check for backup.copying shows that the copy works through a
  // temporary beside the target and leaves none behind when it fails.
  EXPECT_NE(DesktopStatus::Ok, DesktopCopyFile((dir / "folder").c_str(), (dir / "backup").c_str()));
  EXPECT_EQ("the last good copy", ReadFileBytes(dir / "backup"));
  EXPECT_FALSE(krvtest::FileExists(dir / "backup.copying"));

  WriteFileBytes(dir / "source", "new content");
  DesktopFile* held = nullptr;
  ASSERT_EQ(DesktopStatus::Ok, DesktopOpenFile((dir / "backup").c_str(), OpenReadExisting, &held));
  EXPECT_EQ(DesktopStatus::Sharing, DesktopCopyFile((dir / "source").c_str(), (dir / "backup").c_str()));
  static_cast<void>(DesktopCloseFile(held));
  EXPECT_EQ("the last good copy", ReadFileBytes(dir / "backup"));
}

// Runs `operation` in a child process that may take at most five seconds,
// so that an open that blocks fails the test instead of hanging it.
// Returns the status the operation returned, or -1 when the child was
// stopped.
template <typename Operation>
DesktopStatus RunBounded(Operation operation) {
  // alarm(5) ends a child whose operation still blocks with SIGALRM, so WIFEXITED is false and -1
  // comes back. A failed fork gives -2. The status travels as the exit code, so only its low eight
  // bits reach the parent.
  pid_t child = fork();
  if (child < 0) return static_cast<DesktopStatus>(-2);
  if (child == 0) {
    alarm(5);
    // _exit skips atexit handlers and stdio flushing in the child, so the child's copy of the test
    // process ends without running them.
    _exit(static_cast<int>(operation()));
  }
  int status = 0;
  waitpid(child, &status, 0);
  return static_cast<DesktopStatus>(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

// A folder, a FIFO, a bound socket and /dev/null must each give NotRegular in all four open modes,
// and as the source of a copy or replace. Opening a FIFO with no writer could block, which
// RunBounded turns into a failure instead of a hang.
TEST(DesktopFiles, AnythingButARegularFileIsRefusedWithoutBlocking) {
  TempDir dir;
  krvtest::MakeDirs(dir / "folder");
  ASSERT_EQ(0, mkfifo((dir / "fifo").c_str(), 0644));
  int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  struct sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  snprintf(address.sun_path, sizeof address.sun_path, "%s", (dir / "socket").c_str());
  // Binding creates the socket's file at the path, giving a socket entry in the folder.
  ASSERT_EQ(0, bind(listener, reinterpret_cast<struct sockaddr*>(&address), sizeof address));
  WriteFileBytes(dir / "regular", "kept");
  const std::string kinds[] = {dir / "folder", dir / "fifo", dir / "socket", "/dev/null"};
  const DesktopOpenMode modes[] = {OpenReadExisting, OpenWriteExisting, OpenWriteAlways, OpenWriteCreateAlways};
  for (const std::string& path : kinds) {
    for (DesktopOpenMode mode : modes) {
      EXPECT_EQ(DesktopStatus::NotRegular, RunBounded([&] {
                  DesktopFile* file = reinterpret_cast<DesktopFile*>(1);
                  DesktopStatus status = DesktopOpenFile(path.c_str(), mode, &file);
                  // 100 reports an open that returned a status but left the out pointer non-null.
                  return file == nullptr ? status : static_cast<DesktopStatus>(100);
                }))
          << path << " opened in mode " << mode;
    }
    EXPECT_EQ(DesktopStatus::NotRegular, RunBounded([&] {
                return DesktopCopyFile(path.c_str(), (dir / "copy").c_str());
              }))
        << "copy from " << path;
    EXPECT_EQ(DesktopStatus::NotRegular, RunBounded([&] {
                return DesktopReplaceFile(path.c_str(), (dir / "regular").c_str());
              }))
        << "replace from " << path;
  }
  // A FIFO or a folder as the target of a copy or replace is refused too, and
  // stays what it was.
  for (const char* name : {"fifo", "folder"}) {
    EXPECT_EQ(DesktopStatus::NotRegular, RunBounded([&] {
                return DesktopCopyFile((dir / "regular").c_str(), (dir / name).c_str());
              }))
        << "copy onto " << name;
    EXPECT_EQ(DesktopStatus::NotRegular, RunBounded([&] {
                return DesktopReplaceFile((dir / "regular").c_str(), (dir / name).c_str());
              }))
        << "replace onto " << name;
  }
  // After every refused call, the FIFO is still a FIFO, the regular file keeps "kept", and no copy
  // or temporary is left behind.
  struct stat info;
  ASSERT_EQ(0, stat((dir / "fifo").c_str(), &info));
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  EXPECT_EQ("kept", ReadFileBytes(dir / "regular"));
  EXPECT_FALSE(krvtest::FileExists(dir / "copy"));
  EXPECT_FALSE(krvtest::FileExists(dir / "fifo.copying"));
  close(listener);
}

// Replace moves the source onto the target, and the target's mode 0600 wins over the source's
// 0644. Without a target, the source keeps its own 0640. A missing source gives NotFound and
// leaves the target as it was.
TEST(DesktopFiles, ReplaceKeepsAnExistingTargetsMode) {
  TempDir dir;
  WriteFileBytes(dir / "log", "old");
  ASSERT_EQ(0, chmod((dir / "log").c_str(), 0600));
  WriteFileBytes(dir / "log.new", "new");
  ASSERT_EQ(0, chmod((dir / "log.new").c_str(), 0644));
  ASSERT_EQ(DesktopStatus::Ok, DesktopReplaceFile((dir / "log.new").c_str(), (dir / "log").c_str()));
  struct stat info;
  ASSERT_EQ(0, stat((dir / "log").c_str(), &info));
  EXPECT_EQ(0600u, info.st_mode & 07777);
  EXPECT_EQ("new", ReadFileBytes(dir / "log"));
  EXPECT_FALSE(krvtest::FileExists(dir / "log.new"));
  // Without a target the file keeps its own mode.
  WriteFileBytes(dir / "fresh.new", "fresh");
  ASSERT_EQ(0, chmod((dir / "fresh.new").c_str(), 0640));
  ASSERT_EQ(DesktopStatus::Ok, DesktopReplaceFile((dir / "fresh.new").c_str(), (dir / "fresh").c_str()));
  ASSERT_EQ(0, stat((dir / "fresh").c_str(), &info));
  EXPECT_EQ(0640u, info.st_mode & 07777);
  EXPECT_EQ("fresh", ReadFileBytes(dir / "fresh"));
  // A source that is missing changes nothing.
  EXPECT_EQ(DesktopStatus::NotFound, DesktopReplaceFile((dir / "none").c_str(), (dir / "log").c_str()));
  EXPECT_EQ("new", ReadFileBytes(dir / "log"));
}

// A leftover target.copying from an earlier, interrupted copy does not block a new copy; it is
// gone once that copy succeeds.
TEST(DesktopFiles, ACopyCleansUpTheTemporaryOfAKilledOne) {
  TempDir dir;
  WriteFileBytes(dir / "source", "whole new content");
  WriteFileBytes(dir / "target", "old");
  WriteFileBytes(dir / "target.copying", "half of an older cop");
  ASSERT_EQ(DesktopStatus::Ok, DesktopCopyFile((dir / "source").c_str(), (dir / "target").c_str()));
  EXPECT_EQ("whole new content", ReadFileBytes(dir / "target"));
  EXPECT_FALSE(krvtest::FileExists(dir / "target.copying"));
}

// A small disk of its own: a 64 KiB tmpfs mounted over a scratch folder,
// which needs root (CI runs as root); skipped otherwise.
class SmallDisk : public ::testing::Test {
 protected:
  // Mounting needs an effective user id of 0. When it fails, GTEST_SKIP ends SetUp and the body is
  // skipped, and mounted_ stays false so TearDown unmounts only what was mounted.
  void SetUp() override {
    disk_ = dir_ / "disk";
    krvtest::MakeDirs(disk_);
    if (geteuid() != 0 || mount("tmpfs", disk_.c_str(), "tmpfs", 0, "size=64k") != 0) {
      GTEST_SKIP() << "a small tmpfs cannot be mounted here (needs root)";
    }
    mounted_ = true;
  }
  void TearDown() override {
    // TearDown runs before dir_ is destroyed, so the tmpfs is off the folder by the time TempDir
    // removes it.
    if (mounted_) umount(disk_.c_str());
  }
  // Fills the disk with one file until nothing more fits.
  void Fill() {
    // Writes 4 KiB blocks and flushes each, so the full disk shows up as a failed write or flush
    // and ends the loop. The filler file stays, so later writes on the disk find no room.
    FILE* filler = fopen((disk_ + "/filler").c_str(), "wb");
    ASSERT_NE(nullptr, filler);
    std::string block(4096, 'f');
    while (fwrite(block.data(), 1, block.size(), filler) == block.size() && fflush(filler) == 0) {
    }
    fclose(filler);
  }
  TempDir dir_;
  std::string disk_;
  bool mounted_ = false;
};

// The old backup alone fits in 64 KiB (65536 bytes). But the 30000-byte backup plus a 41000-byte
// temporary copy make 71000, which does not fit, so the copy must fail while the backup survives.
TEST_F(SmallDisk, AFullDiskFailsACopyAndARegistryRewriteAndTearsNothing) {
  const std::string old(30000, 'o');
  const std::string fresh(41000, 'n');
  WriteFileBytes(dir_ / "source", fresh);
  WriteFileBytes(disk_ + "/backup", old);
  // The temporary copy cannot fit beside the old backup.
  EXPECT_EQ(DesktopStatus::NoSpace, DesktopCopyFile((dir_ / "source").c_str(), (disk_ + "/backup").c_str()));
  EXPECT_EQ(old, ReadFileBytes(disk_ + "/backup"));
  EXPECT_FALSE(krvtest::FileExists(disk_ + "/backup.copying"));

  const std::string registry =
      "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\K]\r\n\"V\"=\"old\"\r\n";
  WriteFileBytes(disk_ + "/registry.reg", registry);
  // With the disk full, the registry rewrite, which goes through a file ending in
  // RegFileRewriteSuffix, fails with NoSpace and leaves the original bytes and no rewrite file.
  Fill();
  EXPECT_EQ(DesktopStatus::NoSpace, RegFileSetString((disk_ + "/registry.reg").c_str(), "HKEY_CURRENT_USER\\K", "V",
                                             "a longer value than fits", 24));
  EXPECT_EQ(registry, ReadFileBytes(disk_ + "/registry.reg"));
  EXPECT_FALSE(krvtest::FileExists(disk_ + "/registry.reg" + RegFileRewriteSuffix));

  // Writes that wait in the buffer still report the full disk, at the close.
  DesktopFile* file = nullptr;
  ASSERT_EQ(DesktopStatus::Ok, DesktopOpenFile((disk_ + "/log").c_str(), OpenWriteCreateAlways, &file));
  uint32_t done = 0;
  EXPECT_EQ(DesktopStatus::Ok, DesktopWriteFile(file, "one line\r\n", 10, &done));
  EXPECT_EQ(DesktopStatus::NoSpace, DesktopCloseFile(file));
}

// The date order comes from KRVSYNC_DATE_ORDER and is returned as a one-character string. The
// variable is unset afterwards so later tests see no setting.
TEST(DesktopFiles, LocaleOrderFollowsTheHostSetting) {
  struct Case { const char* setting; char expected; } cases[] = {
      {"0", '0'}, {"1", '1'}, {"2", '2'},
  };
  for (const Case& c : cases) {
    setenv("KRVSYNC_DATE_ORDER", c.setting, 1);
    char order[80] = {};
    ASSERT_EQ(DesktopStatus::Ok, DesktopReadLocaleDateOrder(order, sizeof order));
    EXPECT_EQ(std::string(1, c.expected), order) << c.setting;
  }
  unsetenv("KRVSYNC_DATE_ORDER");
}

// The write rule fails only the second write to x.txt (flag false), with done set to 0, so the
// file holds "13". The open rule (flag true) fails the second and every later open of y.txt. The
// n-th counts only calls on the named file, while Calls counts every open, including x.txt's,
// giving 4.
TEST(FaultyDesktop, FailsTheNthCallOnceOrFromThenOn) {
  TempDir dir;
  krvtest::FaultyDesktop faults;
  faults.Add({krvtest::DesktopOp::WriteFile, 2, DesktopStatus::NoSpace, false, "x.txt"});
  faults.Add({krvtest::DesktopOp::OpenFile, 2, DesktopStatus::IoError, true, "y.txt"});
  DesktopFile* file = nullptr;
  ASSERT_EQ(DesktopStatus::Ok, DesktopOpenFile((dir / "x.txt").c_str(), OpenWriteAlways, &file));
  uint32_t done = 0;
  EXPECT_EQ(DesktopStatus::Ok, DesktopWriteFile(file, "1", 1, &done));
  EXPECT_EQ(DesktopStatus::NoSpace, DesktopWriteFile(file, "2", 1, &done));
  EXPECT_EQ(0u, done);
  EXPECT_EQ(DesktopStatus::Ok, DesktopWriteFile(file, "3", 1, &done));
  static_cast<void>(DesktopCloseFile(file));
  EXPECT_EQ("13", ReadFileBytes(dir / "x.txt"));
  for (int i = 1; i <= 3; ++i) {
    DesktopStatus status = DesktopOpenFile((dir / "y.txt").c_str(), OpenWriteAlways, &file);
    if (i == 1) {
      EXPECT_EQ(DesktopStatus::Ok, status);
      static_cast<void>(DesktopCloseFile(file));
    } else {
      EXPECT_EQ(DesktopStatus::IoError, status) << "call " << i;
    }
  }
  EXPECT_EQ(4u, faults.Calls(krvtest::DesktopOp::OpenFile));
}

}  // namespace
