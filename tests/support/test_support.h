// Helpers shared by the tests: temporary folders and whole files.
#ifndef KRV_TESTS_SUPPORT_TEST_SUPPORT_H
#define KRV_TESTS_SUPPORT_TEST_SUPPORT_H

#include <string>
#include <vector>

namespace krvtest {

// A fresh, empty folder under the system's temporary folder, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Whole-file helpers; ReadFileBytes gives "" for a missing file, and
// FileExists tells the two apart.
std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);
void MakeDirs(const std::string& path);

// A transfer file's text: every line followed by CR LF.
std::string CrLfLines(const std::vector<std::string>& lines);

}  // namespace krvtest

#endif
