/*
 * Runs hotsync through the shell with its outputs caught in files, and gives the tests what they
 * compare: a map or FNV-1a digest of every file under a folder, and the lines of an output. Quoted
 * makes any text one shell word, and RunProgram, InitHome and Expand rely on it for paths with
 * spaces or quotes. InitHome runs init in its constructor, so the home exists before any test
 * command.
 */
#include "tests/cli/cli_support.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <utility>

namespace fs = std::filesystem;

namespace clitest {

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  // Each single quote ends the quoted run, adds an escaped quote and reopens it, so it's becomes
  // 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

Outcome RunProgram(const std::string& program, const krvtest::TempDir& scratch, const std::string& args) {
  std::string out = scratch / "stdout";
  std::string err = scratch / "stderr";
  std::string command = Quoted(program) + " " + args + " >" + Quoted(out) + " 2>" + Quoted(err) + " </dev/null";
  int raw = std::system(command.c_str());
  Outcome run;
  // A run ended by a signal has no exit code and reads as -1.
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = krvtest::ReadFileBytes(out);
  run.err = krvtest::ReadFileBytes(err);
  return run;
}

std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> files;
  std::error_code error;
  if (!fs::exists(root, error)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string relative = fs::relative(entry.path(), root).string();
    if (entry.is_regular_file()) {
      files[relative] = krvtest::ReadFileBytes(entry.path().string());
    } else if (entry.is_directory()) {
      // Folders get a trailing slash and empty content, so a folder that appears or disappears
      // changes the snapshot.
      files[relative + "/"] = "";
    }
  }
  return files;
}

std::string HomeDigest(const std::string& root) {
  // The 64-bit FNV offset basis and prime.
  uint64_t hash = 1469598103934665603ull;
  auto add = [&hash](const std::string& bytes) {
    for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
    // Each string's bytes are followed by its length in eight bytes, so moving bytes between a
    // path and its content changes the digest.
    for (int i = 0; i < 8; ++i) hash = (hash ^ ((bytes.size() >> (8 * i)) & 0xFF)) * 1099511628211ull;
  };
  for (const auto& file : Snapshot(root)) {
    add(file.first);
    add(file.second);
  }
  char text[24];
  snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // A trailing LF adds no empty last line: "a\nb\n" gives a and b, while an empty line in the
  // middle is kept.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> LinesNotFromHotsync(const std::string& text) {
  std::vector<std::string> kept;
  for (const std::string& line : Lines(text)) {
    if (line.compare(0, 9, "hotsync: ") != 0) kept.push_back(line);
  }
  return kept;
}

InitHome::InitHome() {
  Outcome made = Hotsync(outputs, "init --home " + Quoted(home));
  EXPECT_EQ(0, made.status) << made.err;
}

std::string InitHome::Expand(std::string args) const {
  for (const auto& name : {std::make_pair(std::string("HOME"), home), std::make_pair(std::string("ROOT"), root.path())}) {
    // The search resumes after the inserted quoted path, so a path that itself contains HOME or
    // ROOT is not replaced again.
    for (size_t at = args.find(name.first); at != std::string::npos; at = args.find(name.first, at)) {
      std::string quoted = Quoted(name.second);
      args.replace(at, name.first.size(), quoted);
      at += quoted.size();
    }
  }
  return args;
}

}  // namespace clitest
