// Running the `hotsync` command as a separate process in the cli tests, and
// what the tests compare: its exit status, standard output and error, and a
// digest of every file of a home.
#ifndef KRV_TESTS_CLI_CLI_SUPPORT_H
#define KRV_TESTS_CLI_CLI_SUPPORT_H

#include <map>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace clitest {

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs `program` with `args` (already shell-quoted where needed), its
// standard input empty, its outputs kept in files of `scratch`.
Outcome RunProgram(const std::string& program, const krvtest::TempDir& scratch, const std::string& args);

// The hotsync of the build tree.
inline Outcome Hotsync(const krvtest::TempDir& scratch, const std::string& args) {
  return RunProgram(KRV_HOTSYNC_PATH, scratch, args);
}

// 'text' for the shell.
std::string Quoted(const std::string& text);

// A home made by `hotsync init`, in a folder of its own (`root`) that tests
// may digest whole; the command's outputs, and whatever files a test writes
// beside the home, go to `outputs`.
struct InitHome {
  krvtest::TempDir outputs;
  krvtest::TempDir root;
  std::string home = root / "home";
  InitHome();
  // hotsync with `args`.
  Outcome Run(const std::string& args) const { return Hotsync(outputs, args); }
  // " --home HOME", quoted, to append to a command.
  std::string Arg() const { return " --home " + Quoted(home); }
  // `args` with HOME and ROOT replaced by the quoted paths.
  std::string Expand(std::string args) const;
};

// Every file under `root` (path relative to it) with its content.
std::map<std::string, std::string> Snapshot(const std::string& root);
// A digest of the same: the paths, sizes and contents, FNV-1a, in hex.
std::string HomeDigest(const std::string& root);

// The lines of `text` (split at LF, no empty last line).
std::vector<std::string> Lines(const std::string& text);
// The lines that do not start with "hotsync: " (the command's own messages).
std::vector<std::string> LinesNotFromHotsync(const std::string& text);

}  // namespace clitest

#endif
