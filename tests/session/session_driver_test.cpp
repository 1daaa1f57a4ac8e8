// The session driver's own decisions, with stand-in passes: which passes run
// for each action and reset state, where control goes after each outcome,
// and the Sync Manager calls of the closing sequence.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "conduit/session_driver.h"
#include "host/hotsync_log/hotsync_log_control.h"
#include "host/sync_manager/virtual_handheld.h"
#include "formats/log_app_info.h"
#include "passes/automerge.h"
#include "passes/download_pass.h"
#include "passes/upload_pass.h"
#include "tests/support/session_home.h"

namespace {

using krvtest::LogLine;
using krvtest::SessionHome;

// What the stand-in passes do and what they saw.
struct Script {
  // The defaults form the plain synchronize path: a completed upload that opens a handle, a
  // download that runs, and a merge that succeeds.
  UploadOutcome uploadOutcome = UploadOutcome::Completed;
  bool uploadTakesHandle = true;
  DownloadOutcome downloadOutcome = DownloadOutcome::Ran;
  AutomergeOutcome automergeOutcome = AutomergeOutcome::Done;
  std::vector<std::string> calls;
};
// This is a global because the passes are plain function pointers with no context. Every test
// resets it with Script().
Script script;

// Writes 3 into the day-first byte and 70000 into uploadedCount, which the driver must pass to the
// merge. Handle 41 is set only when uploadTakesHandle is true.
UploadOutcome FakeUpload(SyncSession* session) {
  script.calls.push_back("upload");
  session->appInfo[DayFirstDatesOffset] = 3;
  session->uploadedCount = 70000;
  if (script.uploadTakesHandle) {
    session->dbHandle = 41;
    session->haveDbHandle = true;
  }
  return script.uploadOutcome;
}

// Records its arguments as one string, such as "automerge 70000 1 " followed by the user folder.
AutomergeOutcome FakeAutomerge(uint32_t uploadedCount, uint8_t dayFirstDates, const char* userFolder) {
  script.calls.push_back("automerge " + std::to_string(uploadedCount) + " " +
                         std::to_string(dayFirstDates) + " " + userFolder);
  return script.automergeOutcome;
}

// Handle 42 is set only when the download ran, so the closing call shows which handle the driver
// kept.
DownloadOutcome FakeDownload(SyncSession* session) {
  script.calls.push_back("download");
  if (script.downloadOutcome == DownloadOutcome::Ran) {
    session->dbHandle = 42;
    session->haveDbHandle = true;
  }
  return script.downloadOutcome;
}

// The order upload, automerge, download follows the SessionPasses fields.
const SessionPasses kFakePasses = {FakeUpload, FakeAutomerge, FakeDownload};

// Copies the user folder with its terminator and clears the journal and the log, so each run is
// checked on its own.
int32_t RunWithFakes(const SessionHome& home, int32_t syncType, uint32_t resetState) {
  SyncProperties properties = {};
  properties.syncType = syncType;
  std::string folder = home.user();
  memcpy(properties.userFolder, folder.c_str(), folder.size() + 1);
  properties.resetState = resetState;
  VirtualHandheldClearJournal();
  HotSyncLogClear();
  return RunSyncSession(&kFakePasses, &properties);
}

// Sync type 6 logs one line and makes no Sync Manager call, not even a connect. No pass runs, even
// with reset state 2.
TEST(SessionDriver, DoNothingAddsOneLineAndCallsNothing) {
  SessionHome home;
  script = Script();
  EXPECT_EQ(0, RunWithFakes(home, 6, 2));
  EXPECT_EQ(std::vector<LogLine>({{"Korvalo - sync configured to Do Nothing", -1}}), home.LogLines());
  EXPECT_TRUE(home.Journal().empty());
  EXPECT_TRUE(script.calls.empty());
}

// ConnectConduit is made to fail with code 5. The driver returns that code without a disconnect, a
// log line or any pass.
TEST(SessionDriver, AFailedConnectionIsReturnedAtOnce) {
  SessionHome home;
  script = Script();
  ASSERT_EQ(0, VirtualHandheldFailCall("ConnectConduit", 5, 1));
  EXPECT_EQ(5, RunWithFakes(home, 0, 0));
  EXPECT_TRUE(home.LogLines().empty());
  EXPECT_EQ(std::vector<std::string>({"ConnectConduit"}), home.JournalOperations());
  EXPECT_TRUE(script.calls.empty());
}

TEST(SessionDriver, PassesAndClosingSequenceForEachActionAndOutcome) {
  // The upload leaves 3 in the log's day-first byte; the merge is given the
  // flag the byte holds (its bit 0), as GetDayFirstDates reads it.
  const std::string kAutomerge = "automerge 70000 1 ";
  const std::string kReset = "Korvalo - Handheld was reset; upload skipped to keep the desktop copy";
  const std::string kFinishProblem =
      "Korvalo - Problem clearing the change marks on handheld; the same entries will be uploaded again at the "
      "next HotSync";
  const std::string kStayMarked = "Korvalo - The new entries stay marked on the handheld for the next HotSync";
  struct Case {
    const char* why;
    int32_t syncType;
    uint32_t resetState;
    UploadOutcome uploadOutcome;
    bool uploadTakesHandle;
    DownloadOutcome downloadOutcome;
    std::vector<std::string> calls;  // "automerge" stands for kAutomerge + user folder
    bool closes;                     // SyncCloseDBEx between connect and disconnect
    std::vector<std::string> lines;
    // After an automerge the driver ends the upload's work on the database:
    // FinishUpload only when the entries reached their place.
    AutomergeOutcome automergeOutcome = AutomergeOutcome::Done;
  } cases[] = {
      {"synchronize: upload, automerge, download", 0, 0, UploadOutcome::Completed, true, DownloadOutcome::Ran,
       {"upload", "automerge", "download"}, true, {}},
      {"1 is synchronize too", 1, 0, UploadOutcome::Completed, true, DownloadOutcome::Ran,
       {"upload", "automerge", "download"}, true, {}},
      {"a failed automerge keeps the marks and says so", 0, 0, UploadOutcome::Completed, true, DownloadOutcome::Ran,
       {"upload", "automerge", "download"}, true, {kStayMarked}, AutomergeOutcome::Failed},
      {"an incomplete upload: no automerge, the marks stay", 0, 0, UploadOutcome::Incomplete, true, DownloadOutcome::Ran,
       {"upload", "download"}, true, {}},
      {"upload all: no automerge; the download decides for itself", 2, 0, UploadOutcome::Completed, true,
       DownloadOutcome::NotRun, {"upload", "download"}, true, {}},
      {"upload all without a database: nothing to close", 2, 0, UploadOutcome::DatabaseNotOpened, false,
       DownloadOutcome::NotRun, {"upload", "download"}, false, {}},
      {"no database for the upload: no automerge, the download creates it", 0, 0,
       UploadOutcome::DatabaseNotOpened, false, DownloadOutcome::Ran, {"upload", "download"}, true, {}},
      {"upload file not created: no automerge, the upload's handle is closed", 0, 0,
       UploadOutcome::FileNotCreated, true, DownloadOutcome::NotRun, {"upload", "download"}, true, {}},
      {"download could neither open nor create: no close, even of the upload's handle", 0, 0,
       UploadOutcome::Completed, true, DownloadOutcome::NoDatabase, {"upload", "automerge", "download"}, false, {}},
      {"download all", 3, 0, UploadOutcome::Completed, true, DownloadOutcome::Ran, {"download"}, true, {}},
      {"an unknown action without a reset: connect and disconnect only", 4, 0, UploadOutcome::Completed, true,
       DownloadOutcome::NotRun, {"download"}, false, {}},
      {"7 likewise", 7, 0, UploadOutcome::Completed, true, DownloadOutcome::NotRun, {"download"}, false, {}},
      {"hard reset: the upload is skipped so the restore finds the last good copy", 0, 2,
       UploadOutcome::Completed, true, DownloadOutcome::Ran, {"download"}, true, {kReset}},
      {"hard reset on upload all", 2, 2, UploadOutcome::Completed, true, DownloadOutcome::Ran, {"download"}, true, {kReset}},
      {"hard reset on an action that uploads nothing says nothing", 4, 2, UploadOutcome::Completed, true,
       DownloadOutcome::Ran, {"download"}, true, {}},
  };
  for (const Case& c : cases) {
    // A fresh home for each case keeps one case's journal and log lines out of the next.
    SessionHome home;
    script = Script();
    script.uploadOutcome = c.uploadOutcome;
    script.uploadTakesHandle = c.uploadTakesHandle;
    script.downloadOutcome = c.downloadOutcome;
    script.automergeOutcome = c.automergeOutcome;
    EXPECT_EQ(0, RunWithFakes(home, c.syncType, c.resetState)) << c.why;
    std::vector<std::string> expected;
    for (const std::string& call : c.calls) {
      expected.push_back(call == "automerge" ? kAutomerge + home.user() : call);
    }
    EXPECT_EQ(expected, script.calls) << c.why;
    std::vector<std::string> operations = {"ConnectConduit"};
    // The expected journal is ConnectConduit, then FinishUpload only after a merge that returned
    // Done, and FinishPass after any merge. SyncCloseDBEx follows when the case closes, then
    // DisconnectConduit.
    bool merged = std::find(c.calls.begin(), c.calls.end(), "automerge") != c.calls.end();
    if (merged && c.automergeOutcome == AutomergeOutcome::Done) operations.push_back("FinishUpload");
    if (merged) operations.push_back("FinishPass");
    // Records where SyncCloseDBEx falls, so its handle can be checked in the journal.
    size_t closeAt = operations.size();
    if (c.closes) operations.push_back("SyncCloseDBEx");
    operations.push_back("DisconnectConduit");
    EXPECT_EQ(operations, home.JournalOperations()) << c.why;
    if (c.closes) {
      // The slot holds the handle obtained last.
      int handle = c.downloadOutcome == DownloadOutcome::Ran ? 42 : 41;
      EXPECT_NE(std::string::npos, home.Journal()[closeAt].find("handle " + std::to_string(handle))) << c.why;
    }
    // The stand-in upload's handle 41 is not open on the virtual handheld,
    // so the driver's FinishUpload fails, and says so.
    std::vector<std::string> lines = c.lines;
    // The failed FinishUpload's line comes before any line the case itself expects.
    if (merged && c.automergeOutcome == AutomergeOutcome::Done) lines.insert(lines.begin(), kFinishProblem);
    EXPECT_EQ(lines, home.LogTexts()) << c.why;
  }
}

}  // namespace
