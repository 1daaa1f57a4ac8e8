// The home's lock: one holder at a time, the holder named to the next, and
// a home that can only be read still locked so that reading commands run.
#include <gtest/gtest.h>
#include <errno.h>
#include <unistd.h>

#include <string>

#include "platform/home_lock.h"
#include "platform/posix/posix_syscall_faults.h"
#include "tests/support/test_support.h"

using krvtest::ReadFileBytes;
using krvtest::TempDir;

namespace {

class HomeLockTest : public ::testing::Test {
 protected:
  void TearDown() override { PosixSetSyscallPlan(nullptr); }
};

TEST_F(HomeLockTest, OneHolderAtATimeNamedToTheNext) {
  TempDir home;
  HomeLock first;
  char holder[128];
  ASSERT_EQ(HomeLockResult::Taken, TakeHome(home.path().c_str(), "hotsync sync", 0, &first, holder, sizeof holder));
  const std::string line = std::to_string(getpid()) + " hotsync sync\n";
  EXPECT_EQ(line, ReadFileBytes(home / HomeLockFileName));
  HomeLock second;
  EXPECT_EQ(HomeLockResult::InUse, TakeHome(home.path().c_str(), "hotsync log", 0, &second, holder, sizeof holder));
  EXPECT_EQ(std::to_string(getpid()) + " hotsync sync", std::string(holder));
  ReleaseHome(&first);
  EXPECT_EQ("", ReadFileBytes(home / HomeLockFileName));
  ASSERT_EQ(HomeLockResult::Taken, TakeHome(home.path().c_str(), "hotsync log", 0, &second, holder, sizeof holder));
  ReleaseHome(&second);
}

// A read-only disk or a home this user may only read: the lock file cannot
// be opened for writing, and the lock is still taken (and still keeps a
// second holder out), without a holder's line.
TEST_F(HomeLockTest, AHomeThatCanOnlyBeReadIsStillLocked) {
  for (int error : {EROFS, EACCES}) {
    TempDir home;
    krvtest::WriteFileBytes(home / HomeLockFileName, "");
    PosixFailSyscall(SyscallOpen, 1, error, 0);
    HomeLock first;
    char holder[128];
    ASSERT_EQ(HomeLockResult::Taken, TakeHome(home.path().c_str(), "hotsync handheld show", 0, &first, holder,
                                              sizeof holder))
        << strerror(error) << ": " << holder;
    EXPECT_EQ(1u, PosixSyscallFaultsInjected());
    PosixResetSyscalls();
    EXPECT_EQ("", ReadFileBytes(home / HomeLockFileName));
    HomeLock second;
    EXPECT_EQ(HomeLockResult::InUse,
              TakeHome(home.path().c_str(), "hotsync log", 0, &second, holder, sizeof holder));
    ReleaseHome(&first);
  }
}

}  // namespace
