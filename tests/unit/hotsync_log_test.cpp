// The HotSync log library at its C boundary: nothing thrown on the host's
// side reaches the conduit, which calls it from code built without
// exceptions.
#include <gtest/gtest.h>

#include <stdexcept>

#include "host/hotsync_log/hotsync_log_control.h"

namespace {

void ThrowingListener(const char*, int32_t, void*) { throw std::runtime_error("listener failed"); }

TEST(HotSyncLog, AThrowingListenerBecomesAFailureValue) {
  HotSyncLogClear();
  HotSyncLogSetListener(ThrowingListener, nullptr);
  int32_t result = 0;
  EXPECT_NO_THROW(result = AddHotSyncLogEntry("Korvalo - line", LogActivityText, 0));
  HotSyncLogSetListener(nullptr, nullptr);
  EXPECT_NE(0, result);
  // The line itself was kept before the listener failed.
  ASSERT_EQ(1u, HotSyncLogCount());
  EXPECT_STREQ("Korvalo - line", HotSyncLogText(0));
  EXPECT_EQ(0, AddHotSyncLogEntry("Korvalo - next", LogActivityText, 0));
  HotSyncLogClear();
}

}  // namespace
