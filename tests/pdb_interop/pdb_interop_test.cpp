// Our .pdb files against an independent Palm database tool (perl's
// Palm::PDB): a file it writes reads identically here, and a file we write
// reads identically there.  Both sides print the same canonical dump.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "host/pdb/pdb_reader.h"
#include "host/pdb/pdb_writer.h"
#include "tests/support/test_support.h"

namespace {

// Runs a shell command through popen and returns everything it wrote to stdout. status gets
// pclose's result, or -1 with empty output when the pipe could not be opened. The pipe is read to
// its end before pclose waits for the child.
std::string Run(const std::string& command, int* status) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    *status = -1;
    return output;
  }
  char buffer[4096];
  size_t got = 0;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  *status = pclose(pipe);
  return output;
}

// Single-quotes the perl path and the tool script so spaces in either survive the shell. Arguments
// go through as they are, so callers quote their own paths.
std::string Tool(const std::string& arguments, int* status) {
  return Run(std::string("'") + KRV_PERL + "' '" + KRV_PDB_TOOL + "' " + arguments, status);
}

// An empty KRV_PERL counts as no perl. Otherwise the tool's check command must exit with status 0,
// and its stderr is dropped so a missing module prints nothing.
bool ToolUsable() {
  if (strlen(KRV_PERL) == 0) return false;
  int status = 0;
  Tool("check x 2>/dev/null", &status);
  return status == 0;
}

// Expands to an if statement, so GTEST_SKIP leaves the test body before any tool call is made.
#define SKIP_WITHOUT_TOOL()                                                             \
  if (!ToolUsable()) GTEST_SKIP() << "perl with Palm::PDB not found (apt-get install libpalm-perl)"

// Two lowercase hex digits per byte, high nibble first: {0x0a, 0xff} gives "0aff", and empty data
// gives "". The text must match the tool's dump exactly.
std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

// Turns each byte, from high to low, into one character: 0x61626364 gives "abcd".
std::string FourChars(uint32_t value) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) text += static_cast<char>((value >> shift) & 0xFF);
  return text;
}

// The dump palm_pdb_tool.pl prints, made from our reading of a database.
std::string Dump(const PdbDatabase& db) {
  char line[256];
  std::string out;
  // strnlen stops at the end of the name field, so a name that fills the whole array without a NUL
  // is still read within it.
  out += "name " + std::string(db.name, strnlen(db.name, sizeof db.name)) + "\n";
  snprintf(line, sizeof line, "attributes 0x%04X\nversion %u\n", db.attributes, db.version);
  out += line;
  snprintf(line, sizeof line, "creationDate %u\nmodificationDate %u\nbackupDate %u\nmodificationNumber %u\n",
           db.creationDate, db.modificationDate, db.backupDate, db.modificationNumber);
  out += line;
  out += "type " + FourChars(db.type) + "\ncreator " + FourChars(db.creator) + "\n";
  out += "uniqueIdSeed " + std::to_string(db.uniqueIdSeed) + "\n";
  out += "appInfo " + Hex(db.appInfo) + "\nsortInfo " + Hex(db.sortInfo) + "\n";
  // Records are printed in order with index, id, category, two-digit uppercase flags and data hex.
  // Any difference from the tool's format fails the comparison.
  for (size_t i = 0; i < db.records.size(); ++i) {
    const PdbRecord& r = db.records[i];
    snprintf(line, sizeof line, "record %zu id %u category %u flags 0x%02X data ", i, r.uniqueId, r.category,
             r.attributes);
    out += line + Hex(r.data) + "\n";
  }
  return out;
}

TEST(PdbInterop, AFileTheOtherToolWroteReadsIdentically) {
  SKIP_WITHOUT_TOOL();
  krvtest::TempDir dir;
  std::string path = dir / "reference.pdb";
  int status = 0;
  // The tool writes its reference file and then dumps it; both runs must exit with status 0.
  Tool("write '" + path + "'", &status);
  ASSERT_EQ(0, status);
  std::string theirs = Tool("dump '" + path + "'", &status);
  ASSERT_EQ(0, status);

  PdbDatabase db;
  std::string error;
  ASSERT_EQ(PdbOk, LoadPdbFile(path, &db, &error)) << error;
  EXPECT_EQ(theirs, Dump(db));
  // What the reference database holds, so that an empty dump cannot pass.
  EXPECT_STREQ("KRVLog", db.name);
  EXPECT_EQ(0x0018, db.attributes);
  EXPECT_EQ(3600000123u, db.modificationDate);
  EXPECT_EQ(1626u, db.appInfo.size());
  ASSERT_EQ(4u, db.records.size());
  EXPECT_EQ(15, db.records[0].category);
  EXPECT_EQ(kPdbRecordDirty, db.records[1].attributes);
  EXPECT_EQ(0xFFFFFFu, db.records[3].uniqueId);
  EXPECT_EQ(300u, db.records[3].data.size());

  // Both tools lay files out the same way: ours writes it back unchanged.
  std::vector<uint8_t> written;
  ASSERT_EQ(PdbOk, EncodePdb(db, &written, &error));
  std::string original = krvtest::ReadFileBytes(path);
  EXPECT_EQ(std::vector<uint8_t>(original.begin(), original.end()), written);
}

TEST(PdbInterop, AFileWeWroteReadsIdenticallyInTheOtherTool) {
  SKIP_WITHOUT_TOOL();
  struct Case {
    const char* why;
    bool blocks;
  } cases[] = {{"with application info and sort info", true}, {"without either block", false}};
  // Each case saves to a fresh temporary folder. The dump runs with stderr merged into the output,
  // so the tool's own error text appears in a failure message.
  for (const Case& c : cases) {
    PdbDatabase db;
    strcpy(db.name, "Interop Test");
    db.attributes = 0x0008;
    db.version = 1;
    db.creationDate = 3700000000u;
    db.modificationDate = 3700000500u;
    db.backupDate = 3600000000u;
    db.modificationNumber = 7;
    db.type = 0x44415441u;
    db.creator = 0x4B525664u;
    db.uniqueIdSeed = 0x800004;
    if (c.blocks) {
      // The app info block is 1626 bytes, the same size as the reference file's, with four
      // characters written at offset 2.
      db.appInfo.assign(1626, 0);
      memcpy(&db.appInfo[2], "None", 4);
      db.sortInfo = {1, 2, 3};
    }
    // Braces follow PdbRecord's member order: data, attributes, category, unique id. The third
    // record's 2048 bytes of data are much larger than the other two.
    db.records = {{{0, 0, 'R', 0}, 0, 15, 0x800001},
                  {{0x21, 0x9A, '0', '1', 0}, kPdbRecordDirty, 3, 0x800002},
                  {std::vector<uint8_t>(2048, 0xEE), kPdbRecordSecret, 0, 0x800003}};
    krvtest::TempDir dir;
    std::string path = dir / "ours.pdb";
    std::string error;
    ASSERT_EQ(PdbOk, SavePdbFileAtomically(path, db, &error)) << error;
    int status = 0;
    std::string theirs = Tool("dump '" + path + "' 2>&1", &status);
    ASSERT_EQ(0, status) << c.why << ": " << theirs;
    EXPECT_EQ(Dump(db), theirs) << c.why;
  }
}

}  // namespace
