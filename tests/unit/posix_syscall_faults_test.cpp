// The fault plan of the POSIX backend's system-call table: counting,
// failing the n-th call, and ending the process at the n-th call.
#include <gtest/gtest.h>
#include <errno.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/desktop_services.h"
#include "platform/posix/posix_syscall_faults.h"
#include "tests/support/test_support.h"

using krvtest::ReadFileBytes;
using krvtest::TempDir;
using krvtest::WriteFileBytes;

namespace {

// Puts the real calls back whatever a test left.
class SyscallFaults : public ::testing::Test {
 protected:
  void TearDown() override { PosixSetSyscallPlan(nullptr); }
};

DesktopStatus WriteWhole(const std::string& path, const std::string& text) {
  DesktopFile* file = nullptr;
  DesktopStatus status = DesktopOpenFile(path.c_str(), OpenWriteCreateAlways, &file);
  if (status != DesktopStatus::Ok) return status;
  uint32_t done = 0;
  status = DesktopWriteFile(file, text.data(), static_cast<uint32_t>(text.size()), &done);
  if (status == DesktopStatus::Ok) status = DesktopFlushFile(file);
  DesktopStatus closed = DesktopCloseFile(file);
  return status != DesktopStatus::Ok ? status : closed;
}

TEST_F(SyscallFaults, CountsEveryCallAndEachKindSinceThePlanWasSet) {
  TempDir dir;
  PosixCountSyscalls();
  ASSERT_EQ(DesktopStatus::Ok, WriteWhole(dir / "a", "abc"));
  // open, fstat, fcntl, flock, ftruncate, write, fsync, close.
  EXPECT_EQ(8u, PosixSyscallCount(SyscallAnyKind));
  EXPECT_EQ(1u, PosixSyscallCount(SyscallWrite));
  EXPECT_EQ(1u, PosixSyscallCount(SyscallFsync));
  EXPECT_EQ(0u, PosixSyscallCount(SyscallRename));
  EXPECT_EQ(0u, PosixSyscallFaultsInjected());
  PosixCountSyscalls();
  EXPECT_EQ(0u, PosixSyscallCount(SyscallAnyKind));
  EXPECT_STREQ("fsync", PosixSyscallKindName(SyscallFsync));
  EXPECT_STREQ("any", PosixSyscallKindName(SyscallAnyKind));
}

TEST_F(SyscallFaults, FailsTheChosenCallOnceOrFromThenOn) {
  TempDir dir;
  struct Case {
    int kind;
    uint32_t at;
    int error;
    int fromThenOn;
    DesktopStatus expected;        // the status of the first write-and-flush
    DesktopStatus expectedAfter;  // the status of a second one under the same plan
    uint32_t faults;      // calls made to fail in all
    const char* why;
  } cases[] = {
      {SyscallWrite, 1, ENOSPC, 0, DesktopStatus::NoSpace, DesktopStatus::Ok, 1, "the first write, once"},
      {SyscallFsync, 1, EIO, 1, DesktopStatus::IoError, DesktopStatus::IoError, 4,
       "every fsync from the first on: the flush's, then the close's of a file never flushed"},
      {SyscallAnyKind, 1, EACCES, 0, DesktopStatus::Denied, DesktopStatus::Ok, 1, "the first call of all: the open"},
      {SyscallRename, 1, EIO, 1, DesktopStatus::Ok, DesktopStatus::Ok, 0, "a kind the operation never calls"},
      {SyscallAnyKind, 20, EIO, 0, DesktopStatus::Ok, DesktopStatus::Ok, 0, "past the operations' calls"},
  };
  for (const Case& c : cases) {
    PosixFailSyscall(c.kind, c.at, c.error, c.fromThenOn);
    EXPECT_EQ(c.expected, WriteWhole(dir / "a", "abc")) << c.why;
    EXPECT_EQ(c.expectedAfter, WriteWhole(dir / "a", "abc")) << c.why;
    EXPECT_EQ(c.faults, PosixSyscallFaultsInjected()) << c.why;
    PosixResetSyscalls();
  }
}

// The status a failed call returns tells a full disk, a read-only disk, a
// refused permission and a folder in the way apart, so that the problem
// line can say which; everything else is an I/O error.
TEST_F(SyscallFaults, TheStatusTellsWhyTheDiskRefused) {
  TempDir dir;
  struct Case {
    int kind;
    int error;
    DesktopStatus expected;
  } cases[] = {
      {SyscallWrite, ENOSPC, DesktopStatus::NoSpace}, {SyscallWrite, EDQUOT, DesktopStatus::NoSpace},
      {SyscallOpen, EROFS, DesktopStatus::ReadOnly},  {SyscallOpen, EACCES, DesktopStatus::Denied},
      {SyscallOpen, EPERM, DesktopStatus::Denied},    {SyscallOpen, EISDIR, DesktopStatus::NotRegular},
      {SyscallFsync, EIO, DesktopStatus::IoError},    {SyscallOpen, ENOENT, DesktopStatus::NotFound},
  };
  for (const Case& c : cases) {
    PosixFailSyscall(c.kind, 1, c.error, 0);
    EXPECT_EQ(c.expected, WriteWhole(dir / "a", "abc")) << strerror(c.error);
    PosixResetSyscalls();
  }
}

TEST_F(SyscallFaults, KillEndsTheProcessBeforeTheCallIsMade) {
  TempDir dir;
  WriteFileBytes(dir / "a", "old");
  // The 6th call of writing "a" is its write: the child ends before it, with
  // the file already emptied by the open.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    PosixKillAtSyscall(6);
    static_cast<void>(WriteWhole(dir / "a", "new"));
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(SyscallKillExitStatus, WEXITSTATUS(status));
  EXPECT_EQ("", ReadFileBytes(dir / "a"));
  // The plan was the child's: the parent's calls are the real ones.
  EXPECT_EQ(DesktopStatus::Ok, WriteWhole(dir / "a", "new"));
  EXPECT_EQ("new", ReadFileBytes(dir / "a"));
}

}  // namespace
