// Merge target resolution on a temporary home: "MergeLog.txt" in the user
// folder, the home's registry.reg and windows/KRVWIN.INI.
#include <gtest/gtest.h>

#include <errno.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/hotsync_log/hotsync_log_control.h"
#include "passes/merge_target.h"
#include "platform/desktop_services.h"
#include "platform/posix/posix_syscall_faults.h"
#include "tests/support/faulty_desktop.h"
#include "tests/support/session_home.h"

namespace {

using krvtest::FileExists;
using krvtest::ReadFileBytes;
using krvtest::SessionHome;
using krvtest::WriteFileBytes;

// The one line the search adds to the HotSync log. It appears only when a new "MergeLog.txt" is
// written from the INI, and tests compare Log() against exactly this text.
const char kCreatedMessage[] = "Korvalo - Created default \"MergeLog.txt\" file";
// The separator the resolver puts between the INI's Default Directory and the file name. Expected
// paths are built with it so the cases hold whatever the platform's separator is.
const std::string kSep(1, DesktopPathSeparator);

// A registry file whose Korvalo key holds the given lines (already in
// regedit form), beside an unrelated key.
std::string Registry(const std::string& valueLines) {
  // The text ends right after valueLines with no trailing blank line. A test can therefore append
  // further keys, and comparing the file with Registry(values) shows whether the resolver rewrote
  // it.
  return "Windows Registry Editor Version 5.00\r\n\r\n"
         "[HKEY_CURRENT_USER\\Software\\Unrelated]\r\n\"Keep\"=\"this\"\r\n\r\n"
         "[HKEY_CURRENT_USER\\Software\\Ormwell Software\\The Korvalo/Windows]\r\n" +
         valueLines;
}

// Each test gets a fresh SessionHome. SetUp clears the HotSync log, so Log() holds only what that
// test's own resolutions added.
class MergeTarget : public ::testing::Test {
 protected:
  void SetUp() override { HotSyncLogClear(); }
  std::string Resolve() {
    char target[MergeTargetSize];
    // Filling the buffer with 'x' first means a result of "" shows the resolver itself wrote an
    // empty string rather than leaving earlier contents.
    memset(target, 'x', sizeof target);
    // The result code is dropped here because only the text is compared. Tests that check
    // MergeTargetResult call ResolveMergeTarget themselves.
    static_cast<void>(ResolveMergeTarget(home_.user().c_str(), target));
    return target;
  }
  std::vector<std::string> Log() const {
    std::vector<std::string> lines;
    for (uint32_t i = 0; i < HotSyncLogCount(); ++i) lines.push_back(HotSyncLogText(i));
    return lines;
  }
  // registry.reg lives in the home folder, not in the user folder that holds "MergeLog.txt".
  std::string RegistryPath() const { return home_.home() + "/registry.reg"; }
  std::string IniPath() const { return home_.windows() + "/KRVWIN.INI"; }
  SessionHome home_;
};

// FindChar returns the index of the first match at or after start, or -1. A start that is negative
// or at or past the end gives -1. For example, from 2 in "a\b\c" it finds the backslash at 3, and
// from 3 it finds that same index. Byte 0xE9 must still match, so a signed char must not change
// the comparison.
TEST(FindChar, FindsTheFirstOccurrenceFromTheStart) {
  struct Case {
    int32_t start;
    const char* text;
    char character;
    int32_t expected;
  } cases[] = {
      {0, "a\\b\\c", '\\', 1},
      {2, "a\\b\\c", '\\', 3},
      {3, "a\\b\\c", '\\', 3},
      {4, "a\\b\\c", '\\', -1},
      {5, "a\\b\\c", 'c', -1},   // at the end
      {9, "a\\b\\c", 'c', -1},   // past the end
      {-1, "a\\b\\c", 'a', -1},
      {0, "", '\\', -1},
      {0, "abc", '/', -1},
      {0, "x\xE9y", '\xE9', 1},  // bytes above 127
  };
  // The streamed text and start name the case that failed.
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, FindChar(c.start, c.text, c.character)) << c.text << " from " << c.start;
  }
}

// The first line of "MergeLog.txt", ended by CR LF, wins over the registry. A lone LF is not a
// line end and control bytes are dropped, so "/logs/Season.DAT\n\x01tail" gives
// "/logs/Season.DATtail". A 259-character path is still accepted, and drive and UNC paths are kept
// as they are, not joined to the user folder.
TEST_F(MergeTarget, MergeLogFileGivesItsFirstLine) {
  struct Case {
    std::string content;
    std::string expected;
  } cases[] = {
      {"/logs/Season.DAT\r\n/other/Second.DAT\r\nmore\r\n", "/logs/Season.DAT"},
      {"/logs/Season.DAT", "/logs/Season.DAT"},  // no line end, as the conduit writes it
      {"/logs/Season.DAT\n\x01tail", "/logs/Season.DATtail"},  // LF is no line end; controls vanish
      {"/" + std::string(258, 'p'), "/" + std::string(258, 'p')},
      {"C:\\Logs\\Season.DAT", "C:\\Logs\\Season.DAT"},  // a drive: not relative
      {"\\\\server\\Season.DAT", "\\\\server\\Season.DAT"},
  };
  // A registry value is present so that any fall-through shows up as "from the registry".
  WriteFileBytes(RegistryPath(), Registry("\"Merge Log\"=\"from the registry\"\r\n"));
  for (const Case& c : cases) {
    WriteFileBytes(home_.UserFile("MergeLog.txt"), c.content);
    EXPECT_EQ(c.expected, Resolve()) << c.content;
  }
  EXPECT_TRUE(Log().empty());
}

TEST_F(MergeTarget, AnEmptyOrOverlongMergeLogFileSendsTheSearchOn) {
  WriteFileBytes(RegistryPath(), Registry("\"Merge Log\"=\"from the registry\"\r\n"));
  // An empty file, a 260-character first line (one more than fits), and an empty first line each
  // count as no value, so the registry's Merge Log is used.
  for (const std::string& content : {std::string(), std::string(260, 'p') + "\r\n", std::string("\r\nsecond\r\n")}) {
    WriteFileBytes(home_.UserFile("MergeLog.txt"), content);
    EXPECT_EQ("from the registry", Resolve()) << content.size();
  }
}

// When both registry values are set, Merge Log wins over Default Log and over the INI. The regedit
// escapes "\\\\" come back as single backslashes, the registry is not rewritten, and no
// "MergeLog.txt" is created.
TEST_F(MergeTarget, RegistryMergeLogWinsAndNothingIsWritten) {
  const std::string registry = Registry("\"Default Log\"=\"C:\\\\KRV\\\\Default.DAT\"\r\n"
                                        "\"Merge Log\"=\"C:\\\\Logs\\\\Season.DAT\"\r\n");
  WriteFileBytes(RegistryPath(), registry);
  WriteFileBytes(IniPath(), "[Default Log]\r\nName=Ini\r\n");
  EXPECT_EQ("C:\\Logs\\Season.DAT", Resolve());
  EXPECT_EQ(registry, ReadFileBytes(RegistryPath()));
  EXPECT_FALSE(FileExists(home_.UserFile("MergeLog.txt")));
  EXPECT_TRUE(Log().empty());
}

// With only Default Log set, its value is used and then added as Merge Log at the end of the same
// key. The key that follows stays byte for byte as it was.
TEST_F(MergeTarget, OnlyDefaultLogIsUsedAndStoredBackAsMergeLog) {
  const std::string values = "\"Default Log\"=\"C:\\\\KRV\\\\Season.DAT\"\r\n";
  WriteFileBytes(RegistryPath(), Registry(values) + "\r\n[HKEY_CURRENT_USER\\Software\\After]\r\n\"A\"=\"b\"\r\n");
  EXPECT_EQ("C:\\KRV\\Season.DAT", Resolve());
  EXPECT_EQ(Registry(values + "\"Merge Log\"=\"C:\\\\KRV\\\\Season.DAT\"\r\n") +
                "\r\n[HKEY_CURRENT_USER\\Software\\After]\r\n\"A\"=\"b\"\r\n",
            ReadFileBytes(RegistryPath()));
  // The next session finds it as "Merge Log", even when "Default Log" moves on.
  std::string stored = ReadFileBytes(RegistryPath());
  // "Moved!" has the same length as "Season", so only Default Log's text changes. Getting the old
  // path back proves the second resolution read the stored Merge Log.
  stored.replace(stored.find("Season"), 6, "Moved!");  // the first is Default Log's
  WriteFileBytes(RegistryPath(), stored);
  EXPECT_EQ("C:\\KRV\\Season.DAT", Resolve());
}

// The INI supplies a fallback result. registryChanges records whether the resolver rewrote
// registry.reg after reading the case's values.
TEST_F(MergeTarget, RegistryValuesThatGiveNoPath) {
  WriteFileBytes(IniPath(), "[Default Log]\r\nName=FromIni\r\n[Default Directory]\r\nName=/ini\r\n");
  // The INI name gets ".DAT" appended and is joined to Default Directory with the platform
  // separator.
  const std::string fromIni = "/ini" + kSep + "FromIni.DAT";
  // 260 characters is one more than the 259 that fit in the target with its terminator, as the
  // third case shows.
  const std::string long260(260, 'q');
  struct Case {
    std::string values;
    std::string expected;
    bool registryChanges;
    const char* why;
  } cases[] = {
      {"\"Merge Log\"=\"" + long260 + "\"\r\n\"Default Log\"=\"/d/Season.DAT\"\r\n", "/d/Season.DAT", true,
       "an overlong Merge Log counts as failed; Default Log is stored over it"},
      {"\"Default Log\"=\"" + long260 + "\"\r\n", fromIni, false, "an overlong Default Log is neither used nor stored"},
      {"\"Merge Log\"=\"" + std::string(259, 'q') + "\"\r\n", std::string(259, 'q'), false, "259 characters fit"},
      {"\"Merge Log\"=\"\"\r\n\"Default Log\"=\"/d/Season.DAT\"\r\n", fromIni, false,
       "an empty Merge Log is a value: Default Log is not consulted"},
      {"\"Merge Log\"=hex:2f,61,00,62\r\n", "/a", false, "data ends at a NUL within its length"},
      {"\"Other\"=\"x\"\r\n", fromIni, false, "no values"},
  };
  for (const Case& c : cases) {
    // The INI cases write "MergeLog.txt". Left in place, it would be found first in the next case.
    std::remove(home_.UserFile("MergeLog.txt").c_str());  // the INI cases create it
    WriteFileBytes(RegistryPath(), Registry(c.values));
    EXPECT_EQ(c.expected, Resolve()) << c.why;
    // The registry counts as changed exactly when its bytes differ from what the case wrote.
    EXPECT_EQ(c.registryChanges, ReadFileBytes(RegistryPath()) != Registry(c.values)) << c.why;
  }
}

// Both a registry with no value-bearing key and one whose value has unescaped backslashes leave
// the choice to the INI, and neither file is rewritten. With no Default Directory in the INI, the
// folder is "C:\KRV".
TEST_F(MergeTarget, NoKeyOrAMalformedRegistrySendsTheSearchToTheIni) {
  WriteFileBytes(IniPath(), "[Default Log]\r\nName=FromIni\r\n");
  const std::string malformed = "Windows Registry Editor Version 5.00\r\n"
                                "[HKEY_CURRENT_USER\\Software\\Ormwell Software\\The Korvalo/Windows]\r\n"
                                "\"Default Log\"=\"C:\\KRV\\x\"\r\n";  // unescaped backslashes
  for (const std::string& registry : {std::string("Windows Registry Editor Version 5.00\r\n"), malformed}) {
    WriteFileBytes(RegistryPath(), registry);
    EXPECT_EQ("C:\\KRV" + kSep + "FromIni.DAT", Resolve());
    EXPECT_EQ(registry, ReadFileBytes(RegistryPath()));
  }
}

// The folder part "D:\Old\" of the name is dropped, ".DAT" is appended, and the result is joined
// with Default Directory. The path is written to "MergeLog.txt" with no line end, and one creation
// message is logged.
TEST_F(MergeTarget, IniExampleBuildsThePathAndRecordsIt) {
  WriteFileBytes(IniPath(), "[Default Log]\r\nName=D:\\Old\\Season\r\n[Default Directory]\r\nName=C:\\Logs\r\n");
  const std::string expected = "C:\\Logs" + kSep + "Season.DAT";
  EXPECT_EQ(expected, Resolve());
  EXPECT_EQ(expected, ReadFileBytes(home_.UserFile("MergeLog.txt")));
  EXPECT_EQ(std::vector<std::string>{kCreatedMessage}, Log());
  // The next session reads it back from "MergeLog.txt" and creates nothing.
  HotSyncLogClear();
  // After the INI changes, getting the old path proves it came from "MergeLog.txt".
  WriteFileBytes(IniPath(), "[Default Log]\r\nName=Changed\r\n");
  EXPECT_EQ(expected, Resolve());
  EXPECT_TRUE(Log().empty());
}

// INI lines ended by a bare LF are accepted. Only ".dat" and ".DAT" are kept as they are; any
// other name gets ".DAT". The file name starts after the last '/' or '\'. An empty or absent file
// name gives "". The last case fails because 250 + 1 + 10 = 261 characters exceeds the 259 that
// fit.
TEST_F(MergeTarget, IniNamesAndFolders) {
  struct Case {
    std::string ini;
    std::string expected;  // empty: nothing found, no "MergeLog.txt"
    const char* why;
  } cases[] = {
      {"[Default Log]\nName=Season.dat\n[Default Directory]\nName=/d\n", "/d" + kSep + "Season.dat", ".dat kept"},
      {"[Default Log]\nName=Season.DAT\n[Default Directory]\nName=/d\n", "/d" + kSep + "Season.DAT", ".DAT kept"},
      {"[Default Log]\nName=Season.Dat\n[Default Directory]\nName=/d\n", "/d" + kSep + "Season.Dat.DAT",
       "only .DAT and .dat count"},
      {"[Default Log]\nName=/home/me/Season\n[Default Directory]\nName=/d\n", "/d" + kSep + "Season.DAT",
       "slash separators"},
      {"[Default Log]\nName=a/b\\c/Season\n[Default Directory]\nName=/d\n", "/d" + kSep + "Season.DAT",
       "mixed separators: after the last of either"},
      {"[Default Log]\nName=a\\b/c\\Season\n[Default Directory]\nName=/d\n", "/d" + kSep + "Season.DAT",
       "mixed the other way"},
      {"[Default Log]\nName=Season\n", "C:\\KRV" + kSep + "Season.DAT", "no Default Directory"},
      {"[Default Directory]\nName=/d\n", "", "no Default Log"},
      {"[Default Log]\nName=\n", "", "an empty Default Log"},
      {"[Default Log]\nName=D:\\Old\\\n", "", "a name with no file-name part"},
      {"[Default Log]\nName=D:/Old/\n", "", "the same with a slash"},
      {"[Default Log]\nName=Season\n[Default Directory]\nName=" + std::string(250, 'd') + "\n", "",
       "a path that would not fit"},
  };
  // Each case starts with no "MergeLog.txt" and an empty log, so a case expecting nothing can
  // check that nothing was created or logged.
  for (const Case& c : cases) {
    std::remove(home_.UserFile("MergeLog.txt").c_str());
    HotSyncLogClear();
    WriteFileBytes(IniPath(), c.ini);
    EXPECT_EQ(c.expected, Resolve()) << c.why;
    if (c.expected.empty()) {
      EXPECT_FALSE(FileExists(home_.UserFile("MergeLog.txt"))) << c.why;
      EXPECT_TRUE(Log().empty()) << c.why;
    } else {
      EXPECT_EQ(c.expected, ReadFileBytes(home_.UserFile("MergeLog.txt"))) << c.why;
    }
  }
}

// With no "MergeLog.txt", registry or INI, the target is empty, and nothing is created or logged.
TEST_F(MergeTarget, NoSourceGivesNothing) {
  EXPECT_EQ("", Resolve());
  EXPECT_FALSE(FileExists(home_.UserFile("MergeLog.txt")));
  EXPECT_TRUE(Log().empty());
}

// The user folder does not exist, so "MergeLog.txt" cannot be created. The path is still returned,
// and no creation message is logged.
TEST_F(MergeTarget, AMergeLogFileThatCannotBeCreatedIsSilent) {
  WriteFileBytes(IniPath(), "[Default Log]\nName=Season\n[Default Directory]\nName=/d\n");
  char target[MergeTargetSize];
  // The trailing separator matches how user folders are given: the relative-path test joins
  // home_.user() directly with a file name.
  const std::string missingFolder = home_.home() + "/no such folder/";
  static_cast<void>(ResolveMergeTarget(missingFolder.c_str(), target));
  EXPECT_EQ("/d" + kSep + "Season.DAT", std::string(target));
  EXPECT_TRUE(Log().empty());
}

TEST_F(MergeTarget, AMergeLogFileThatCannotBeWrittenWholeIsRemoved) {
  WriteFileBytes(IniPath(), "[Default Log]\nName=Season\n[Default Directory]\nName=/d\n");
  krvtest::FaultyDesktop faulty;
  // The write of "MergeLog.txt" fails with NoSpace. The half-written file must be removed so a
  // later session does not read a truncated path from it.
  faulty.Add({krvtest::DesktopOp::WriteFile, 1, DesktopStatus::NoSpace, false, "MergeLog.txt"});
  EXPECT_EQ("/d" + kSep + "Season.DAT", Resolve());
  EXPECT_FALSE(FileExists(home_.UserFile("MergeLog.txt")));
  EXPECT_TRUE(Log().empty());
}

// Storing Default Log back as Merge Log fails with IoError. The value is still returned, the
// registry bytes are unchanged, and nothing is logged.
TEST_F(MergeTarget, AFailedStoreOfMergeLogIsSilent) {
  const std::string registry = Registry("\"Default Log\"=\"/d/Season.DAT\"\r\n");
  WriteFileBytes(RegistryPath(), registry);
  krvtest::FaultyDesktop faulty;
  faulty.Add({krvtest::DesktopOp::SetRegistryValue, 1, DesktopStatus::IoError, false, ""});
  EXPECT_EQ("/d/Season.DAT", Resolve());
  EXPECT_EQ(registry, ReadFileBytes(RegistryPath()));
  EXPECT_TRUE(Log().empty());
}

// A settings file that is there but cannot be read is not one that is not
// set: the search stops with MergeTargetResult::Unreadable and writes nothing (a
// default read in place of a value would record a wrong "MergeLog.txt", or
// say that automerge is not set up).
TEST_F(MergeTarget, ASettingThatCannotBeReadStopsTheSearchAndWritesNothing) {
  // Both the INI and the registry would give a path, so any non-empty target shows a fault was
  // ignored.
  const std::string ini = "[Default Log]\r\nName=Season\r\n[Default Directory]\r\nName=/d\r\n";
  const std::string registry = Registry("\"Default Log\"=\"/r/Season.DAT\"\r\n");
  struct Case {
    bool withRegistry;  // else the INI is the source
    int kind;
    uint32_t at;
    int error;
    bool fromThenOn;
    const char* why;
  } cases[] = {
      {false, SyscallRead, 1, EIO, true, "every read of the INI fails: not \"not activated\""},
      {false, SyscallRead, 2, EIO, false, "the read of Default Directory fails: not C:\\KRV recorded"},
      {false, SyscallOpen, 3, EACCES, false, "the INI is there and cannot be opened"},
      {false, SyscallFstat, 1, EIO, false, "the INI's check as a regular file fails"},
      {true, SyscallRead, 1, EIO, true, "the registry file cannot be read: not stored, not the INI"},
  };
  for (const Case& c : cases) {
    std::remove(home_.UserFile("MergeLog.txt").c_str());
    // The registry is removed so the INI cases run with no registry at all.
    std::remove(RegistryPath().c_str());
    HotSyncLogClear();
    WriteFileBytes(IniPath(), ini);
    if (c.withRegistry) WriteFileBytes(RegistryPath(), registry);
    char target[MergeTargetSize];
    // The 'x' fill makes the later "" check prove the target was cleared even on Unreadable.
    memset(target, 'x', sizeof target);
    PosixFailSyscall(c.kind, c.at, c.error, c.fromThenOn ? 1 : 0);
    MergeTargetResult resolved = ResolveMergeTarget(home_.user().c_str(), target);
    // The count is read before the reset, which lets the test's own file reads below run normally.
    // The ASSERT ensures each case actually exercised its fault.
    uint32_t struck = PosixSyscallFaultsInjected();
    PosixResetSyscalls();
    ASSERT_GE(struck, 1u) << c.why << ": the fault did not strike";
    EXPECT_EQ(MergeTargetResult::Unreadable, resolved) << c.why;
    EXPECT_EQ("", std::string(target)) << c.why;
    EXPECT_FALSE(FileExists(home_.UserFile("MergeLog.txt"))) << c.why;
    if (c.withRegistry) {
      EXPECT_EQ(registry, ReadFileBytes(RegistryPath())) << c.why;
    }
    EXPECT_TRUE(Log().empty()) << c.why;
  }
  // Readable again, the same files give their path.
  std::remove(RegistryPath().c_str());
  EXPECT_EQ("/d" + kSep + "Season.DAT", Resolve());
}

// A folder named like the INI is an INI that cannot be read, not an absent
// one.
TEST_F(MergeTarget, AFolderInPlaceOfTheIniIsUnreadable) {
  // Creates a directory where the INI file would be.
  krvtest::MakeDirs(IniPath());
  char target[MergeTargetSize];
  EXPECT_EQ(MergeTargetResult::Unreadable, ResolveMergeTarget(home_.user().c_str(), target));
  EXPECT_EQ("", std::string(target));
  EXPECT_FALSE(FileExists(home_.UserFile("MergeLog.txt")));
}

// A relative path in "MergeLog.txt" is taken from the user folder, the
// file's own folder, not from the folder the process runs in: a home copied
// or moved merges into its own desktop log.
TEST_F(MergeTarget, ARelativeMergeLogPathIsTakenFromTheUserFolder) {
  // A relative path is prefixed with the user folder string as it is, and "../" is not collapsed.
  WriteFileBytes(home_.UserFile("MergeLog.txt"), "../desktop/Log.DAT");
  EXPECT_EQ(home_.user() + "../desktop/Log.DAT", Resolve());
  WriteFileBytes(home_.UserFile("MergeLog.txt"), "Season.DAT\r\n");
  EXPECT_EQ(home_.user() + "Season.DAT", Resolve());
  // Joined with the folder it would not fit: no path from this source.
  WriteFileBytes(RegistryPath(), Registry("\"Merge Log\"=\"from the registry\"\r\n"));
  // This length makes the joined path 260 characters, one over the limit, so the search moves on
  // to the registry's value.
  WriteFileBytes(home_.UserFile("MergeLog.txt"), std::string(259 - home_.user().size() + 1, 'p'));
  EXPECT_EQ("from the registry", Resolve());
}

}  // namespace
