// Private-profile (INI) strings of the POSIX backend, read from the home's
// Windows directory.
#include <gtest/gtest.h>
#include <errno.h>
#include <stdlib.h>

#include <filesystem>

#include <string>

#include "platform/desktop_services.h"
#include "platform/posix/posix_syscall_faults.h"
#include "tests/support/test_support.h"

using krvtest::TempDir;
using krvtest::WriteFileBytes;

namespace {

// Fixture that points KRVSYNC_HOME at a fresh temporary folder holding an empty "windows"
// subfolder, where the profile reader looks for its INI files, and puts the variable back as it
// found it afterwards.
class PosixProfile : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = getenv("KRVSYNC_HOME");
    // hadHome_ tells an unset variable from one set to an empty string, so TearDown can unset it
    // rather than leave it set to "".
    if (old != nullptr) oldHome_ = old, hadHome_ = true;
    setenv("KRVSYNC_HOME", dir_.path().c_str(), 1);
    krvtest::MakeDirs(dir_ / "windows");
  }
  void TearDown() override {
    if (hadHome_) {
      setenv("KRVSYNC_HOME", oldHome_.c_str(), 1);
    } else {
      unsetenv("KRVSYNC_HOME");
    }
  }
  // Reads section/key of fileName into a buffer of `room` characters.
  std::string Read(const char* section, const char* key, const char* defaultValue, uint32_t room = 260,
                   const char* fileName = "KRVWIN.INI") {
    // One character more than the room: out[room] is a '#' sentinel, so with room 5 the string
    // holds six '#' and out[5] must still be '#' after the call.
    std::string out(room + 1, '#');
    // Starts far from any expected length so that a call which never sets it fails the strlen
    // check.
    uint32_t length = 12345;
    EXPECT_EQ(DesktopStatus::Ok, DesktopReadProfileString(section, key, defaultValue, &out[0], room, fileName, &length));
    EXPECT_EQ(strlen(out.c_str()), length) << "length is what was copied";
    EXPECT_EQ('#', out[room]) << "nothing written past the buffer";
    // Built from c_str so the result stops at the terminator the call wrote and drops the '#'
    // filler after it.
    return out.c_str();
  }
  TempDir dir_;
  std::string oldHome_;
  bool hadHome_ = false;
};

TEST_F(PosixProfile, FollowsThePrivateProfileRules) {
  WriteFileBytes(dir_ / "windows/KRVWIN.INI",
                 "; settings of the desktop program\r\n"
                 "[Other]\r\n"
                 "Name=wrong section\r\n"
                 "  [ default log ]  \r\n"
                 "name  =   D:\\Old\\Season  \r\n"
                 "Name=second, not used\r\n"
                 "Quoted=\"  kept blanks  \"\r\n"
                 "Single='x'\r\n"
                 "Unpaired=\"x'\r\n"
                 "Lone=\"\r\n"
                 "Empty=\r\n"
                 "NoEquals\r\n"
                 "Inner=a=b ; not a comment\r\n"
                 "[Default Directory]\n"
                 "Name=C:\\Logs\n");
  struct Case {
    const char* section;
    const char* key;
    const char* expected;
    const char* why;
  } cases[] = {
      {"Default Log", "Name", "D:\\Old\\Season", "names ignore case and blanks; the value loses its blanks"},
      {"DEFAULT LOG", "NAME", "D:\\Old\\Season", "upper case"},
      {"Default Log", "Quoted", "  kept blanks  ", "one pair of double quotes removed"},
      {"Default Log", "Single", "x", "single quotes too"},
      {"Default Log", "Unpaired", "\"x'", "quotes that do not match stay"},
      {"Default Log", "Lone", "\"", "a single quote character stays"},
      {"Default Log", "Empty", "", "present but empty: not the default"},
      {"Default Log", "NoEquals", "dflt", "a line without = gives no value"},
      {"Default Log", "Inner", "a=b ; not a comment", "the first = splits; ; inside stays"},
      {"Default Directory", "Name", "C:\\Logs", "LF line ends"},
      {"Missing", "Name", "dflt", "no such section"},
      {"Other", "Missing", "dflt", "no such key"},
  };
  // Every lookup gives "dflt" as its default, so a case expecting "dflt" proves that no value was
  // found, while Empty expecting "" proves a present empty value wins over the default.
  for (const Case& c : cases) EXPECT_EQ(c.expected, Read(c.section, c.key, "dflt")) << c.why;
}

TEST_F(PosixProfile, TheDefaultWhenThereIsNoFile) {
  // No INI file is written here, so each call returns its default; a null default reads as an
  // empty string.
  EXPECT_EQ("C:\\KRV", Read("Default Directory", "Name", "C:\\KRV"));
  EXPECT_EQ("", Read("Default Log", "Name", ""));
  EXPECT_EQ("", Read("Default Log", "Name", nullptr));
  EXPECT_EQ("x", Read("Default Log", "Name", "x  ")) << "trailing blanks of the default go";
}

TEST_F(PosixProfile, TheFileNameIgnoresCase) {
  WriteFileBytes(dir_ / "windows/krvwin.ini", "[Default Log]\nName=lower\n");
  EXPECT_EQ("lower", Read("Default Log", "Name", ""));
}

TEST_F(PosixProfile, TheBufferBoundIsHeld) {
  WriteFileBytes(dir_ / "windows/KRVWIN.INI", "[S]\nK=0123456789\nLong=" + std::string(5000, 'y') + "\n");
  // The room counts the terminator: room 5 yields four characters, room 1 only the terminator, and
  // room 11 fits all ten digits.
  EXPECT_EQ("0123", Read("S", "K", "", 5));
  EXPECT_EQ("", Read("S", "K", "", 1));
  EXPECT_EQ("0123456789", Read("S", "K", "", 11));
  EXPECT_EQ("01", Read("Missing", "K", "0123456789", 3)) << "the default is cut too";
  // The 5000-character value is cut to 255 characters plus the terminator.
  EXPECT_EQ(std::string(255, 'y'), Read("S", "Long", "", 256));
  char out[4] = "abc";
  uint32_t length = 7;
  // With no room at all the call fails, sets length to 0 and leaves the buffer as it was.
  EXPECT_NE(DesktopStatus::Ok, DesktopReadProfileString("S", "K", "", out, 0, "KRVWIN.INI", &length));
  EXPECT_EQ(0u, length);
  EXPECT_EQ(std::string("abc"), out) << "no room: nothing written";
}

// A file that is there but cannot be read is not a file that is absent: the
// call fails and gives no value, never the default.
TEST_F(PosixProfile, AnUnreadableFileFailsInsteadOfGivingTheDefault) {
  WriteFileBytes(dir_ / "windows/KRVWIN.INI", "[S]\nK=value\n");
  struct Case {
    int kind;
    int error;
    const char* why;
  } cases[] = {
      {SyscallOpen, EACCES, "the open is refused"},
      {SyscallRead, EIO, "the read fails"},
      {SyscallFstat, EIO, "the check that it is a regular file fails"},
  };
  for (const Case& c : cases) {
    char out[16] = "#";
    uint32_t length = 7;
    // Fails the first call of this kind, and every later one, with the chosen errno; the reset
    // right after the read lets the checks and the next case use the real calls.
    PosixFailSyscall(c.kind, 1, c.error, 1);
    DesktopStatus status = DesktopReadProfileString("S", "K", "dflt", out, sizeof out, "KRVWIN.INI", &length);
    PosixResetSyscalls();
    EXPECT_NE(DesktopStatus::Ok, status) << c.why;
    EXPECT_NE(DesktopStatus::NotFound, status) << c.why;
    // The buffer starts as "#", so an empty string shows the call wrote a terminator rather than
    // the default.
    EXPECT_STREQ("", out) << c.why;
    EXPECT_EQ(0u, length) << c.why;
  }
  // A folder in its place, and a folder of that name in another case.
  std::filesystem::remove(dir_ / "windows/KRVWIN.INI");
  // Only a lower-case folder remains, yet the lookup ignores case, finds it under the upper-case
  // name and reports NotRegular instead of the default.
  krvtest::MakeDirs(dir_ / "windows/krvwin.ini");
  char out[16] = "#";
  uint32_t length = 7;
  EXPECT_EQ(DesktopStatus::NotRegular, DesktopReadProfileString("S", "K", "dflt", out, sizeof out, "KRVWIN.INI", &length));
  // Listing the Windows directory fails: no proof that the file is absent.
  std::filesystem::remove(dir_ / "windows/krvwin.ini");
  // Only the first readdir fails; an unlisted directory gives no proof that the file is absent, so
  // the result is IoError and not the default.
  PosixFailSyscall(SyscallReaddir, 1, EIO, 0);
  DesktopStatus status = DesktopReadProfileString("S", "K", "dflt", out, sizeof out, "KRVWIN.INI", &length);
  PosixResetSyscalls();
  EXPECT_EQ(DesktopStatus::IoError, status);
  // Absent: the default, as before.
  EXPECT_EQ("dflt", Read("S", "K", "dflt"));
}

}  // namespace
