// The host's flush barrier in the POSIX backend: it runs before the first
// flush and the rename of a replace (so nothing of the desktop's step can
// reach the disk before what the barrier flushes), and a barrier that fails
// stops the step it guards.
#include <gtest/gtest.h>

#include <string>

#include "platform/desktop_services.h"
#include "platform/posix/posix_flush_barrier.h"
#include "platform/posix/posix_syscall_faults.h"
#include "tests/support/test_support.h"

using krvtest::FileExists;
using krvtest::ReadFileBytes;
using krvtest::TempDir;
using krvtest::WriteFileBytes;

namespace {

struct Seen {
  uint32_t calls = 0;
  uint32_t fsyncsBefore = 0;   // at the barrier's first run
  uint32_t renamesBefore = 0;
  bool fail = false;
};

int Barrier(void* context) {
  Seen* seen = static_cast<Seen*>(context);
  if (seen->calls++ == 0) {
    seen->fsyncsBefore = PosixSyscallCount(SyscallFsync);
    seen->renamesBefore = PosixSyscallCount(SyscallRename);
  }
  return seen->fail ? 1 : 0;
}

// Writes `text` to a new file at `path` and flushes it.
DesktopStatus WriteFlushed(const std::string& path, const std::string& text) {
  DesktopFile* file = nullptr;
  DesktopStatus status = DesktopOpenFile(path.c_str(), OpenWriteCreateAlways, &file);
  if (status != DesktopStatus::Ok) return status;
  uint32_t done = 0;
  status = DesktopWriteFile(file, text.data(), static_cast<uint32_t>(text.size()), &done);
  if (status == DesktopStatus::Ok) status = DesktopFlushFile(file);
  DesktopStatus closed = DesktopCloseFile(file);
  return status != DesktopStatus::Ok ? status : closed;
}

class FlushBarrierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    target_ = dir_ / "Log.DAT";
    temporary_ = dir_ / "Log.DAT.new";
    WriteFileBytes(target_, "old\r\n");
    PosixCountSyscalls();
    PosixSetFlushBarrier(Barrier, &seen_);
  }
  void TearDown() override {
    PosixSetFlushBarrier(nullptr, nullptr);
    PosixResetSyscalls();
  }
  TempDir dir_;
  std::string target_;
  std::string temporary_;
  Seen seen_;
};

TEST_F(FlushBarrierTest, RunsBeforeTheFirstFlushAndTheRenameOfAReplace) {
  ASSERT_EQ(DesktopStatus::Ok, WriteFlushed(temporary_, "new\r\n"));
  ASSERT_EQ(DesktopStatus::Ok, DesktopReplaceFile(temporary_.c_str(), target_.c_str()));
  EXPECT_GE(seen_.calls, 1u);
  EXPECT_EQ(0u, seen_.fsyncsBefore);
  EXPECT_EQ(0u, seen_.renamesBefore);
  EXPECT_EQ("new\r\n", ReadFileBytes(target_));
}

TEST_F(FlushBarrierTest, AFailingBarrierStopsTheStepItGuards) {
  seen_.fail = true;
  EXPECT_NE(DesktopStatus::Ok, WriteFlushed(temporary_, "new\r\n"));  // the flush is refused
  WriteFileBytes(temporary_, "new\r\n");
  EXPECT_NE(DesktopStatus::Ok, DesktopReplaceFile(temporary_.c_str(), target_.c_str()));
  EXPECT_EQ("old\r\n", ReadFileBytes(target_));
  EXPECT_TRUE(FileExists(temporary_));
  EXPECT_NE(DesktopStatus::Ok, DesktopDeleteFile(temporary_.c_str()));
  EXPECT_TRUE(FileExists(temporary_));
  std::string moved = dir_ / "Log.bak";
  EXPECT_NE(DesktopStatus::Ok, DesktopMoveFile(temporary_.c_str(), moved.c_str()));
  EXPECT_TRUE(FileExists(temporary_));
  EXPECT_FALSE(FileExists(moved));
  EXPECT_EQ(0u, PosixSyscallCount(SyscallRename) + PosixSyscallCount(SyscallUnlink) + PosixSyscallCount(SyscallFsync));
}

}  // namespace
