// seed_handheld FOLDER: writes FOLDER/KRVLog.pdb, a training log for the Wine
// sessions: sports Run (R) and Bike (B), dates month first, one entry
// uploaded before and two entries changed on the handheld since the last
// HotSync.  Made through the virtual handheld's own operations (natively),
// so the file is exactly what SYNC20.dll reads under Wine.
#include <stdio.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/session_home.h"

namespace {

// The handheld's date word: years since 1904 in bits 15-9, month in 8-5,
// day in 4-0.
uint16_t DateWord(int year, int month, int day) {
  return static_cast<uint16_t>((year - 1904) << 9 | month << 5 | day);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: seed_handheld FOLDER\n");
    return 2;
  }
  krvtest::SessionHome home;
  std::string block = krvtest::AppInfoBlock({"Run\tRMmpm", "Bike\tBMmph"}, 0, {});
  std::vector<krvtest::HandheldRecord> records(3);
  records[0].category = 1;
  records[0].data = krvtest::RecordBytes(DateWord(2026, 11, 1), "11/01/26  R\t5.20\t0:44:05\tRiver loop\tEasy");
  records[1].category = 1;
  records[1].attributes = 0x40;
  records[1].data = krvtest::RecordBytes(DateWord(2026, 11, 8), "11/08/26  R\t3.10\t0:27:55\tHill repeats\tRace");
  records[2].category = 2;
  records[2].attributes = 0x40;
  records[2].data = krvtest::RecordBytes(DateWord(2026, 11, 9), "11/09/26  B\t30.5\t1:30:20\t\tLong ride");
  home.SeedLog(block, records);
  std::error_code error;
  std::filesystem::create_directories(argv[1], error);
  std::filesystem::copy_file(home.handheld() + "/KRVLog.pdb", std::string(argv[1]) + "/KRVLog.pdb",
                             std::filesystem::copy_options::overwrite_existing, error);
  if (error) {
    fprintf(stderr, "seed_handheld: %s\n", error.message().c_str());
    return 1;
  }
  return 0;
}
