// The virtual handheld's fault plan: lost answers, exits at a named call,
// call counts, and exceptions inside the host turned into error codes.
#include <gtest/gtest.h>

#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/pdb/pdb_file_system.h"
#include "host/pdb/pdb_reader.h"
#include "host/pdb/pdb_writer.h"
#include "host/sync_manager/virtual_handheld.h"
#include "platform/sync_manager.h"
#include "tests/support/session_home.h"
#include "tests/virtual_handheld/virtual_handheld_support.h"

namespace {

using namespace krvtest;

// ---- The fault plan: lost answers, exits, call counts ---------------------

TEST(VirtualHandheldFaultPlan, ALostAnswerKeepsTheWork) {
  SessionHome home;
  home.SeedLog("", {{1, 0x40, "changed"}});
  // Plan the second WriteRecord and the first FinishUpload to do their work but answer 9 and 5;
  // the plans are laid before the connection opens, so they count the calls made below.
  ASSERT_EQ(0, VirtualHandheldFailCallAfterWork("WriteRecord", 9, 2));
  ASSERT_EQ(0, VirtualHandheldFailCallAfterWork("FinishUpload", 5, 1));
  {
    Connection c;
    uint8_t h = c.Open();
    EXPECT_EQ(0, Write(h, "one", 1));
    // The second write is the planned one: it answers 9, yet "two" is still stored, as the
    // read-back log shows.
    EXPECT_EQ(9, Write(h, "two", 1));
    EXPECT_EQ(0, Write(h, "three", 1));
    // FinishUpload answers 5 but still clears the marks, so the seeded record's 0x40 attributes
    // read back as 0.
    EXPECT_EQ(5, FinishUpload(h));
    c.Abandon();  // the kept work does not depend on a clean close
  }
  std::vector<std::string> journal = home.Journal();
  // Counting from the connect at 0 and the open at 1, entry 3 is the second write and entry 5 is
  // FinishUpload; both carry the "[answer lost]" tag.
  EXPECT_EQ("WriteRecord(handle 1, id 0, category 1, size 3) = 9 [answer lost]", journal.at(3));
  EXPECT_EQ("FinishUpload(handle 1) = 5 [answer lost]", journal.at(5));
  std::vector<HandheldRecord> records = home.ReadLog();
  EXPECT_EQ(std::vector<std::string>({"changed", "one", "two", "three"}), Texts(records));
  EXPECT_EQ(0, records[0].attributes);

  // A call whose own work fails answers its own code.
  ASSERT_EQ(0, VirtualHandheldFailCallAfterWork("WriteRecord", 9, 1));
  Connection c;
  uint8_t h = c.Open();
  // Clearing the journal leaves only the two calls below for the final comparison.
  VirtualHandheldClearJournal();
  // The id 0x123456 appears in the journal in decimal as 1193046.
  EXPECT_EQ(VirtualHandheldNotFound, Write(h, "x", 1, 0x123456));
  ASSERT_EQ(0, VirtualHandheldFailCallAfterWork("SyncGetDBRecordCount", 4, 1));
  uint16_t count = 0;
  // The planned code is 4, and the log holds four records ("changed", "one", "two", "three"). The
  // count of 4 is therefore the real result, delivered even though the answer was replaced.
  EXPECT_EQ(4, SyncGetDBRecordCount(h, &count));
  EXPECT_EQ(4, count);  // the read was done; only its answer was lost
  EXPECT_EQ(std::vector<std::string>({"WriteRecord(handle 1, id 1193046, category 1, size 1) = " +
                                          std::to_string(VirtualHandheldNotFound),
                                      "SyncGetDBRecordCount(handle 1) = 4 [answer lost]"}),
            home.Journal());
}

TEST(VirtualHandheldFaultPlan, ExitsEndTheProcessAtTheNamedCall) {
  // Each case names the call at which the process exits, whether before or after that call's work,
  // and the records the log keeps afterwards.
  struct Case {
    const char* why;
    const char* operation;
    uint32_t nth;
    int32_t when;
    std::vector<std::string> kept;
  } cases[] = {
      {"before the second write", "WriteRecord", 2, VirtualHandheldExitBeforeWork, {"one"}},
      {"after the second write", "WriteRecord", 2, VirtualHandheldExitAfterWork, {"one", "two"}},
      {"before the close", "SyncCloseDBEx", 1, VirtualHandheldExitBeforeWork, {"one", "two", "three"}},
      {"at the fourth call of any operation", "*", 4, VirtualHandheldExitBeforeWork, {"one"}},
  };
  for (const Case& c : cases) {
    SessionHome home;
    home.SeedLog("", {});
    // The session runs through RunChild, so a planned exit ends that run and not the test. Its
    // returned status must equal kVirtualHandheldExitStatus.
    int status = RunChild([&] {
      VirtualHandheldExitAtCall(c.operation, c.nth, c.when);
      uint32_t connection = 0;
      uint8_t h = 0;
      ConnectConduit(&connection);
      OpenDatabase(kLog, 0, &h, DownloadOpenMode);
      // With "*" and nth 4 the calls count as connect 1, open 2, first write 3 and second write 4,
      // so the exit comes before "two" is stored. Exiting before the close still keeps all three
      // writes.
      for (const char* text : {"one", "two", "three"}) Write(h, text, 1);
      SyncCloseDBEx(h, CloseDbFlags);
      DisconnectConduit(connection);
    });
    EXPECT_EQ(kVirtualHandheldExitStatus, status) << c.why;
    EXPECT_EQ(c.kept, Texts(home.ReadLog())) << c.why;
  }
}

TEST(VirtualHandheldFaultPlan, CountsEveryCallAndRefusesBadPlans) {
  SessionHome home;
  home.SeedLog("", {});
  ASSERT_EQ(0, VirtualHandheldSetFolder(home.handheld().c_str()));
  // Before any session, the count for every operation ("*") is zero.
  EXPECT_EQ(0u, VirtualHandheldCallCount("*"));
  ASSERT_EQ(0, VirtualHandheldFailCall("WriteRecord", 7, 2));
  {
    Connection c;
    uint8_t h = c.Open();
    Write(h, "one", 1);
    Write(h, "two", 1);  // fails by the plan, and counts
    // SyncHostToHHWord is not counted, as its zero count below shows, and it is left out of the
    // "*" total too.
    SyncHostToHHWord(1);
  }
  EXPECT_EQ(2u, VirtualHandheldCallCount("WriteRecord"));
  EXPECT_EQ(1u, VirtualHandheldCallCount("ConnectConduit"));
  // The planned failure of the second write still counts as a call.
  EXPECT_EQ(5u, VirtualHandheldCallCount("*"));  // connect, open, two writes, disconnect
  EXPECT_EQ(0u, VirtualHandheldCallCount("SyncHostToHHWord"));
  EXPECT_EQ(0u, VirtualHandheldCallCount("NoSuchOperation"));
  VirtualHandheldClearCallCounts();
  EXPECT_EQ(0u, VirtualHandheldCallCount("*"));

  // Each plan call runs when the array is built, so all eight are refused before the session
  // below; the final write checks that none left a plan behind.
  struct Case {
    const char* why;
    int32_t result;
  } refused[] = {
      {"lost answer: unknown operation", VirtualHandheldFailCallAfterWork("NoSuchOperation", 5, 1)},
      {"lost answer: any operation", VirtualHandheldFailCallAfterWork("*", 5, 1)},
      {"lost answer: code 0", VirtualHandheldFailCallAfterWork("WriteRecord", 0, 1)},
      {"lost answer: nth 0", VirtualHandheldFailCallAfterWork("WriteRecord", 5, 0)},
      {"exit: unknown operation", VirtualHandheldExitAtCall("NoSuchOperation", 1, VirtualHandheldExitBeforeWork)},
      {"exit: null operation", VirtualHandheldExitAtCall(nullptr, 1, VirtualHandheldExitBeforeWork)},
      {"exit: nth 0", VirtualHandheldExitAtCall("*", 0, VirtualHandheldExitBeforeWork)},
      {"exit: unknown time", VirtualHandheldExitAtCall("*", 1, 2)},
  };
  // A lost answer is refused for "*", code 0 and nth 0; an exit accepts "*" but refuses null, nth
  // 0 and a when value of 2.
  for (const Case& c : refused) EXPECT_NE(0, c.result) << c.why;
  // Nothing was planned by the refused calls.
  Connection c;
  uint8_t h = c.Open();
  // The write answers 0, so none of the refused calls planned a fault for it.
  EXPECT_EQ(0, Write(h, "three", 1));
}

}  // namespace

namespace {

// A handheld session with KRVLog open for writing, for calling one
// operation at a time.
struct OpenLog {
  // Filled by ConnectConduit and OpenDatabase before the call under test, except when that call is
  // ConnectConduit itself.
  uint32_t connection = 0;
  uint8_t handle = 0;
};

}  // namespace

// An exception inside the host (here a failed allocation, planned) never
// reaches the conduit: the operation answers VirtualHandheldHostFailure,
// does none of its work and leaves no journal entry, and the same call made
// again works.
TEST(VirtualHandheldFaultPlan, AnExceptionInTheHostBecomesAnErrorCode) {
  struct Case {
    const char* operation;
    std::function<int32_t(OpenLog*)> call;
    const char* why;
  } cases[] = {
      {"ConnectConduit", [](OpenLog* s) { return ConnectConduit(&s->connection); }, "a new connection"},
      {"DisconnectConduit", [](OpenLog* s) { return DisconnectConduit(s->connection); }, "the end of a session"},
      {"OpenDatabase", [](OpenLog*) { uint8_t h = 0; return OpenDatabase(kLog, 0, &h, UploadOpenMode); },
       "a database loaded"},
      {"CreateDatabase",
       [](OpenLog*) {
         // A zeroed descriptor with only the name "Other" set. The retry answers 0 only because
         // the thrown first call left no file with that name.
         CreateDbDescriptor d;
         memset(&d, 0, sizeof d);
         strcpy(d.dbName, "Other");
         return CreateDatabase(&d);
       },
       "a database created: the second call finds no file left by the first"},
      {"SyncCloseDBEx", [](OpenLog* s) { return SyncCloseDBEx(s->handle, CloseDbFlags); }, "a close"},
      {"SyncGetDBRecordCount", [](OpenLog* s) { uint16_t n = 0; return SyncGetDBRecordCount(s->handle, &n); },
       "a count"},
      {"ReadRecordByIndex", [](OpenLog* s) { return ReadByIndex(s->handle, 0).result; }, "a read"},
      {"ReadNextModifiedRecord", [](OpenLog* s) { return ReadModified(s->handle).result; },
       "a modified read: the first call moved no cursor"},
      {"WriteRecord", [](OpenLog* s) { return Write(s->handle, "x", 1); }, "a record write"},
      {"WriteAppInfoBlock",
       [](OpenLog* s) {
         uint8_t block[4] = {1, 2, 3, 4};
         AppInfoDescriptor d;
         memset(&d, 0, sizeof d);
         d.buffer = block;
         d.dataSize = sizeof block;
         return WriteAppInfoBlock(s->handle, &d);
       },
       "a block write"},
      {"ReadAppInfoBlock",
       [](OpenLog* s) {
         uint8_t block[64];
         AppInfoDescriptor d;
         memset(&d, 0, sizeof d);
         d.buffer = block;
         d.bufferSize = sizeof block;
         return ReadAppInfoBlock(s->handle, &d);
       },
       "a block read"},
      {"DeleteAllRecords", [](OpenLog* s) { return DeleteAllRecords(s->handle); }, "a purge"},
      {"FinishUpload", [](OpenLog* s) { return FinishUpload(s->handle); }, "the marks cleared"},
      {"FinishPass", [](OpenLog* s) { return FinishPass(s->handle); }, "the end of a pass"},
  };
  for (const Case& c : cases) {
    SessionHome home;
    home.SeedLog("app", {{1, 0x40, "changed"}});
    OpenLog session;
    // The ConnectConduit case makes its own connection, so no session is opened for it beforehand.
    if (strcmp(c.operation, "ConnectConduit") != 0) {
      ASSERT_EQ(0, ConnectConduit(&session.connection)) << c.why;
      ASSERT_EQ(0, OpenDatabase(kLog, 0, &session.handle, UploadOpenMode)) << c.why;
    }
    // The throw is planned for the next call of the operation only; the retry below shows it is
    // spent after one call.
    ASSERT_EQ(0, VirtualHandheldThrowAtCall(c.operation, 1)) << c.why;
    uint32_t journaled = VirtualHandheldJournalCount();
    EXPECT_EQ(VirtualHandheldHostFailure, c.call(&session)) << c.why;
    // The thrown call leaves no journal entry: the journal count is unchanged.
    EXPECT_EQ(journaled, VirtualHandheldJournalCount()) << c.why;
    EXPECT_EQ(0, c.call(&session)) << c.why;
    // In the DisconnectConduit case the retry already ended the session, so no further disconnect
    // is made.
    if (strcmp(c.operation, "DisconnectConduit") != 0 && strcmp(c.operation, "ConnectConduit") != 0) {
      EXPECT_EQ(0, DisconnectConduit(session.connection)) << c.why;
    }
    // The thrown first write added nothing, so the log holds only the seeded record and the
    // retry's "x".
    if (strcmp(c.operation, "WriteRecord") == 0) {
      // Only the second write is on the handheld.
      EXPECT_EQ(std::vector<std::string>({"changed", "x"}), Texts(home.ReadLog())) << c.why;
    }
  }
  // A throw plan is refused for an unknown operation and for nth 0.
  EXPECT_NE(0, VirtualHandheldThrowAtCall("NoSuchOperation", 1));
  EXPECT_NE(0, VirtualHandheldThrowAtCall("WriteRecord", 0));
}
