// Every system call of each file operation of the POSIX backend made to
// fail in turn (ENOSPC and EIO, once and from then on), and the process
// killed at each of them: what each operation reports and what it leaves
// on the disk.
//
// The rule checked for every operation: a call that returns DesktopStatus::Ok did
// the whole work; a call that fails leaves each file it replaces holding
// its old content or the new content whole, never anything else.  After a
// single failure no temporary file is left; after failures from then on the
// clean-up may fail too, and the next operation reuses the temporary.
#include <gtest/gtest.h>
#include <errno.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/desktop_services.h"
#include "platform/posix/posix_backend.h"
#include "platform/posix/posix_syscall_faults.h"
#include "platform/posix/reg_file.h"
#include "tests/support/test_support.h"

using krvtest::FileExists;
using krvtest::ReadFileBytes;
using krvtest::TempDir;
using krvtest::WriteFileBytes;

namespace {

// Larger than the backend's file buffer, so writes go out more than once.
std::string Content(char seed, size_t length) {
  std::string text(length, ' ');
  for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>(seed + i % 23);
  return text;
}
const std::string kOld = Content('a', 30000);
const std::string kNew = Content('A', 41000);

const char kRegKey[] = "HKEY_CURRENT_USER\\Software\\Korvalo";
const std::string kRegOld =
    "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Korvalo]\r\n"
    "\"Default Log\"=\"C:\\\\Logs\\\\Season.DAT\"\r\n";
const std::string kRegNew = kRegOld + "\"Merge Log\"=\"C:\\\\Logs\\\\Merged.DAT\"\r\n";

// Writes `text` into `path` through the services, reporting the first
// failure of open, write, flush (when asked) and close.
DesktopStatus WriteThrough(const std::string& path, DesktopOpenMode mode, const std::string& text, bool flush, bool cut) {
  DesktopFile* file = nullptr;
  DesktopStatus status = DesktopOpenFile(path.c_str(), mode, &file);
  if (status != DesktopStatus::Ok) return status;
  // In pieces, as the line writer writes.
  for (size_t at = 0; at < text.size() && status == DesktopStatus::Ok; at += 1000) {
    uint32_t done = 0;
    uint32_t length = static_cast<uint32_t>(std::min<size_t>(1000, text.size() - at));
    status = DesktopWriteFile(file, text.data() + at, length, &done);
  }
  if (status == DesktopStatus::Ok && cut) status = DesktopSetEndOfFile(file);
  if (status == DesktopStatus::Ok && flush) status = DesktopFlushFile(file);
  DesktopStatus closed = DesktopCloseFile(file);
  return status != DesktopStatus::Ok ? status : closed;
}

// Reads the whole file through the services; *status receives the first
// failure (or DesktopStatus::Ok when the end was reached).
std::string ReadThrough(const std::string& path, DesktopStatus* status) {
  DesktopFile* file = nullptr;
  *status = DesktopOpenFile(path.c_str(), OpenReadExisting, &file);
  if (*status != DesktopStatus::Ok) return "";
  std::string text;
  char chunk[5000];
  for (;;) {
    uint32_t got = 0;
    *status = DesktopReadFile(file, chunk, sizeof chunk, &got);
    if (*status != DesktopStatus::Ok || got == 0) break;
    text.append(chunk, got);
  }
  DesktopStatus closed = DesktopCloseFile(file);
  if (*status == DesktopStatus::Ok) *status = closed;
  return text;
}

struct Operation {
  const char* name;
  // Lays out the files in `dir` before each run.
  std::function<void(const TempDir& dir)> setUp;
  // Runs the operation; returns its status.
  std::function<DesktopStatus(const TempDir& dir)> run;
  // Checks what the run left; `whole` says whether the operation's work
  // must be complete (it returned DesktopStatus::Ok), `cleanUp` whether temporaries
  // must be gone.  Returns an empty text when sound, else what is wrong.
  std::function<std::string(const TempDir& dir, bool whole, bool cleanUp)> check;
};

std::string OldOrNew(const std::string& path, bool whole, const std::string& old, const std::string& fresh) {
  if (!FileExists(path)) return path + " is gone";
  std::string now = ReadFileBytes(path);
  if (now == fresh) return "";
  if (whole) return path + " does not hold the new content after a success";
  if (now != old) return path + " holds neither its old content nor the new (" + std::to_string(now.size()) + " bytes)";
  return "";
}

std::string NoFile(const std::string& path) { return FileExists(path) ? path + " was left behind" : ""; }

// The last text of the read operation, checked against the file.
std::string lastRead;
DesktopStatus lastReadStatus;

const Operation kOperations[] = {
    {"open, read to the end, close",
     [](const TempDir& dir) { WriteFileBytes(dir / "file", kNew); },
     [](const TempDir& dir) {
       lastRead = ReadThrough(dir / "file", &lastReadStatus);
       return lastReadStatus;
     },
     [](const TempDir& dir, bool whole, bool) -> std::string {
       if (whole && lastRead != kNew) return "a read reported whole returned " + std::to_string(lastRead.size()) + " bytes";
       if (kNew.compare(0, lastRead.size(), lastRead) != 0) return "a read returned bytes not in the file";
       return "";
     }},
    {"create, write, flush, close",
     [](const TempDir& dir) { WriteFileBytes(dir / "file", kOld); },
     [](const TempDir& dir) { return WriteThrough(dir / "file", OpenWriteCreateAlways, kNew, true, false); },
     [](const TempDir& dir, bool whole, bool) -> std::string {
       if (whole && ReadFileBytes(dir / "file") != kNew) return "a write reported whole is not on the disk";
       return "";
     }},
    {"create, write, close without a flush",
     [](const TempDir& dir) { WriteFileBytes(dir / "file", kOld); },
     [](const TempDir& dir) { return WriteThrough(dir / "file", OpenWriteCreateAlways, kNew, false, false); },
     [](const TempDir& dir, bool whole, bool) -> std::string {
       if (whole && ReadFileBytes(dir / "file") != kNew) return "a write reported whole is not on the disk";
       return "";
     }},
    {"rewrite an existing file shorter and cut it",
     [](const TempDir& dir) { WriteFileBytes(dir / "file", kNew + kOld); },
     [](const TempDir& dir) { return WriteThrough(dir / "file", OpenWriteExisting, kNew, true, true); },
     [](const TempDir& dir, bool whole, bool) -> std::string {
       if (whole && ReadFileBytes(dir / "file") != kNew) return "a cut reported whole is not on the disk";
       return "";
     }},
    {"copy over an existing target",
     [](const TempDir& dir) {
       WriteFileBytes(dir / "source", kNew);
       WriteFileBytes(dir / "target", kOld);
     },
     [](const TempDir& dir) { return DesktopCopyFile((dir / "source").c_str(), (dir / "target").c_str()); },
     [](const TempDir& dir, bool whole, bool cleanUp) -> std::string {
       std::string wrong = OldOrNew(dir / "target", whole, kOld, kNew);
       if (wrong.empty() && ReadFileBytes(dir / "source") != kNew) wrong = "the source changed";
       if (wrong.empty() && cleanUp) wrong = NoFile(dir / (std::string("target") + PosixCopySuffix));
       return wrong;
     }},
    {"copy to a new target",
     [](const TempDir& dir) { WriteFileBytes(dir / "source", kNew); },
     [](const TempDir& dir) { return DesktopCopyFile((dir / "source").c_str(), (dir / "target").c_str()); },
     [](const TempDir& dir, bool whole, bool cleanUp) -> std::string {
       std::string wrong = cleanUp ? NoFile(dir / (std::string("target") + PosixCopySuffix)) : "";
       if (!wrong.empty()) return wrong;
       if (!FileExists(dir / "target")) return whole ? "no target after a success" : "";
       return OldOrNew(dir / "target", whole, kNew, kNew);
     }},
    {"replace an existing target",
     [](const TempDir& dir) {
       WriteFileBytes(dir / "target.new", kNew);
       WriteFileBytes(dir / "target", kOld);
     },
     [](const TempDir& dir) { return DesktopReplaceFile((dir / "target.new").c_str(), (dir / "target").c_str()); },
     [](const TempDir& dir, bool whole, bool) -> std::string {
       std::string wrong = OldOrNew(dir / "target", whole, kOld, kNew);
       // Either the replacement is still there to retry, or it took the place.
       bool replaced = ReadFileBytes(dir / "target") == kNew;
       if (wrong.empty() && replaced == FileExists(dir / "target.new")) {
         wrong = replaced ? "the replacement is still there after the replace" : "the replacement is lost";
       }
       return wrong;
     }},
    {"move to a new name",
     [](const TempDir& dir) { WriteFileBytes(dir / "from", kNew); },
     [](const TempDir& dir) { return DesktopMoveFile((dir / "from").c_str(), (dir / "to").c_str()); },
     [](const TempDir& dir, bool whole, bool) -> std::string {
       bool from = FileExists(dir / "from");
       bool to = FileExists(dir / "to");
       if (from == to) return from ? "the file has both names" : "the file is gone";
       if (whole && from) return "a move reported done left the old name";
       if (ReadFileBytes(dir / (from ? "from" : "to")) != kNew) return "the moved file changed";
       return "";
     }},
    {"delete",
     [](const TempDir& dir) { WriteFileBytes(dir / "file", kNew); },
     [](const TempDir& dir) { return DesktopDeleteFile((dir / "file").c_str()); },
     [](const TempDir& dir, bool whole, bool) -> std::string {
       if (whole && FileExists(dir / "file")) return "a delete reported done left the file";
       if (!whole && FileExists(dir / "file") && ReadFileBytes(dir / "file") != kNew) return "the file changed";
       return "";
     }},
    {"registry value written back",
     [](const TempDir& dir) { WriteFileBytes(dir / "registry.reg", kRegOld); },
     [](const TempDir& dir) {
       return RegFileSetString((dir / "registry.reg").c_str(), kRegKey, "Merge Log", "C:\\Logs\\Merged.DAT", 18);
     },
     [](const TempDir& dir, bool whole, bool cleanUp) -> std::string {
       std::string wrong = OldOrNew(dir / "registry.reg", whole, kRegOld, kRegNew);
       if (wrong.empty() && cleanUp) wrong = NoFile(dir / (std::string("registry.reg") + RegFileRewriteSuffix));
       return wrong;
     }},
};

class PosixFileFaults : public ::testing::Test {
 protected:
  void TearDown() override { PosixSetSyscallPlan(nullptr); }
};

// How many system calls `operation` makes on a fresh layout.
uint32_t CountCalls(const Operation& operation) {
  TempDir dir;
  operation.setUp(dir);
  PosixCountSyscalls();
  DesktopStatus status = operation.run(dir);
  uint32_t calls = PosixSyscallCount(SyscallAnyKind);
  PosixResetSyscalls();
  EXPECT_EQ(DesktopStatus::Ok, status) << operation.name << " fails without a fault";
  EXPECT_EQ("", operation.check(dir, true, true)) << operation.name << " without a fault";
  return calls;
}

TEST_F(PosixFileFaults, EveryFailedSystemCallIsReportedAndLeavesFilesOldOrNewWhole) {
  struct Fault {
    int error;
    int fromThenOn;
    const char* name;
  } faults[] = {
      {ENOSPC, 0, "ENOSPC once"},
      {EIO, 0, "EIO once"},
      {ENOSPC, 1, "ENOSPC from then on"},
      {EIO, 1, "EIO from then on"},
  };
  uint32_t runs = 0;
  for (const Operation& operation : kOperations) {
    uint32_t calls = CountCalls(operation);
    ASSERT_GT(calls, 0u) << operation.name;
    for (const Fault& fault : faults) {
      for (uint32_t at = 1; at <= calls; ++at) {
        TempDir dir;
        operation.setUp(dir);
        PosixFailSyscall(SyscallAnyKind, at, fault.error, fault.fromThenOn);
        DesktopStatus status = operation.run(dir);
        uint32_t injected = PosixSyscallFaultsInjected();
        PosixResetSyscalls();
        ++runs;
        std::string where = std::string(operation.name) + ", " + fault.name + " at call " + std::to_string(at) +
                            " of " + std::to_string(calls);
        ASSERT_GT(injected, 0u) << where << ": the fault never struck";
        EXPECT_EQ("", operation.check(dir, status == DesktopStatus::Ok, !fault.fromThenOn)) << where;
      }
    }
  }
  printf("%u fault points tried\n", runs);
}

// A failure that changes nothing the operation promised may go unreported;
// every other one must be.  The calls whose failure is harmless: closing a
// file only read (its data was all read) or a folder only flushed, and the
// clean-up of a temporary that is reused anyway.
TEST_F(PosixFileFaults, AFailedWriteSideCallIsNeverReportedAsSuccess) {
  struct Case {
    const char* operation;
    int kind;
    const char* why;
  } cases[] = {
      {"create, write, flush, close", SyscallWrite, "the write-out of the buffer"},
      {"create, write, flush, close", SyscallFsync, "the flush"},
      {"create, write, flush, close", SyscallClose, "the close"},
      {"create, write, close without a flush", SyscallWrite, "the write-out at the close"},
      {"create, write, close without a flush", SyscallFsync, "the flush the close makes"},
      {"create, write, close without a flush", SyscallClose, "the close"},
      {"rewrite an existing file shorter and cut it", SyscallFtruncate, "the cut"},
      {"copy over an existing target", SyscallCopyFileRange, "the copy in the system"},
      {"copy over an existing target", SyscallFsync, "the flush of the copy or of the folder"},
      {"copy over an existing target", SyscallRename, "the rename over the target"},
      {"replace an existing target", SyscallRename, "the rename"},
      {"replace an existing target", SyscallFsync, "the flush of the folder"},
      {"move to a new name", SyscallRename, "the rename"},
      {"registry value written back", SyscallWrite, "a write of the new file"},
      {"registry value written back", SyscallFsync, "its flush"},
      {"registry value written back", SyscallRename, "the rename over the old file"},
  };
  for (const Case& c : cases) {
    const Operation* operation = nullptr;
    for (const Operation& candidate : kOperations) {
      if (std::string(candidate.name) == c.operation) operation = &candidate;
    }
    ASSERT_NE(nullptr, operation) << c.operation;
    TempDir counting;
    operation->setUp(counting);
    PosixCountSyscalls();
    static_cast<void>(operation->run(counting));
    uint32_t calls = PosixSyscallCount(c.kind);
    PosixResetSyscalls();
    ASSERT_GT(calls, 0u) << c.operation << ": " << c.why;
    for (uint32_t at = 1; at <= calls; ++at) {
      for (int error : {ENOSPC, EIO}) {
        TempDir dir;
        operation->setUp(dir);
        PosixFailSyscall(c.kind, at, error, 0);
        DesktopStatus status = operation->run(dir);
        PosixResetSyscalls();
        EXPECT_NE(DesktopStatus::Ok, status) << c.operation << ": " << c.why << " (" << PosixSyscallKindName(c.kind)
                                     << " " << at << " of " << calls << ", errno " << error << ")";
        if ((c.kind == SyscallWrite || c.kind == SyscallCopyFileRange) && error == ENOSPC) {
          EXPECT_EQ(DesktopStatus::NoSpace, status) << c.operation << ": a full disk is reported as such";
        }
      }
    }
  }
}

// The copy is made inside the system where it can be; where the system
// cannot copy between the two files (an old kernel, two file systems, one
// without the call) it goes through the buffers instead, with the same
// result.  Once the system has begun the copy, a refusal is a failure.
TEST_F(PosixFileFaults, ACopyTheSystemCannotMakeGoesThroughTheBuffers) {
  struct Case {
    int error;
    uint32_t at;
    bool copies;
    const char* why;
  } cases[] = {
      {ENOSYS, 1, true, "no such call"},
      {EXDEV, 1, true, "two file systems"},
      {EINVAL, 1, true, "a file system without it"},
      {EOPNOTSUPP, 1, true, "not supported"},
      {EXDEV, 2, false, "refused after the whole file was copied"},
      {ENOSPC, 1, false, "a full disk"},
  };
  const std::string big(100000, 'b');  // more than one buffer of the fallback
  for (const Case& c : cases) {
    TempDir dir;
    WriteFileBytes(dir / "source", big);
    WriteFileBytes(dir / "target", kOld);
    PosixFailSyscall(SyscallCopyFileRange, c.at, c.error, 0);
    DesktopStatus status = DesktopCopyFile((dir / "source").c_str(), (dir / "target").c_str());
    uint32_t writes = PosixSyscallCount(SyscallWrite);
    PosixResetSyscalls();
    if (c.copies) {
      EXPECT_EQ(DesktopStatus::Ok, status) << c.why;
      EXPECT_GT(writes, 0u) << c.why << ": the copy went through the buffers";
      EXPECT_EQ(big, ReadFileBytes(dir / "target")) << c.why;
    } else {
      EXPECT_NE(DesktopStatus::Ok, status) << c.why;
      EXPECT_EQ(kOld, ReadFileBytes(dir / "target")) << c.why;
    }
    EXPECT_EQ("", NoFile(dir / (std::string("target") + PosixCopySuffix))) << c.why;
  }
}

// A process killed at any system call of a copy, a replace or a registry
// write-back, followed by the same operation run whole.
TEST_F(PosixFileFaults, AProcessKilledAtAnyCallLeavesOldOrNewAndTheNextRunCleansUp) {
  const char* killed[] = {"copy over an existing target", "replace an existing target",
                          "registry value written back"};
  for (const char* name : killed) {
    const Operation* operation = nullptr;
    for (const Operation& candidate : kOperations) {
      if (std::string(candidate.name) == name) operation = &candidate;
    }
    ASSERT_NE(nullptr, operation) << name;
    uint32_t calls = CountCalls(*operation);
    for (uint32_t at = 1; at <= calls + 1; ++at) {
      TempDir dir;
      operation->setUp(dir);
      pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        PosixKillAtSyscall(at);
        _exit(operation->run(dir) == DesktopStatus::Ok ? 0 : 1);
      }
      int status = 0;
      ASSERT_EQ(child, waitpid(child, &status, 0));
      ASSERT_TRUE(WIFEXITED(status)) << name << " at call " << at;
      int code = WEXITSTATUS(status);
      std::string where = std::string(name) + ", killed at call " + std::to_string(at) + " of " +
                          std::to_string(calls);
      if (at > calls) {
        EXPECT_EQ(0, code) << where << ": a run past the last call is whole";
        continue;
      }
      ASSERT_EQ(SyscallKillExitStatus, code) << where;
      EXPECT_EQ("", operation->check(dir, false, false)) << where;
      // The next run, its source laid out again where the killed one used it.
      if (!FileExists(dir / "source") && std::string(name).find("copy") == 0) WriteFileBytes(dir / "source", kNew);
      if (!FileExists(dir / "target.new") && std::string(name).find("replace") == 0) {
        WriteFileBytes(dir / "target.new", kNew);
      }
      EXPECT_EQ(DesktopStatus::Ok, operation->run(dir)) << where << ", then run again";
      EXPECT_EQ("", operation->check(dir, true, true)) << where << ", then run again";
    }
  }
}

}  // namespace
