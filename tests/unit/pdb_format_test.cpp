// Palm database files: the byte layout read and written field by field, the
// round trip, the refusal of every kind of damaged file, the atomic save, and
// the append-only file the change logs are written to.
#include <gtest/gtest.h>

#include <string.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/pdb/pdb_database.h"
#include "host/pdb/pdb_file_system.h"
#include "host/pdb/pdb_reader.h"
#include "host/pdb/pdb_writer.h"
#include "tests/support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Both helpers store big-endian, most significant byte first, as the parser expects for every
// multi-byte field of the file.
void Put16(Bytes* b, size_t at, uint16_t v) {
  (*b)[at] = static_cast<uint8_t>(v >> 8);
  (*b)[at + 1] = static_cast<uint8_t>(v);
}
void Put32(Bytes* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A file laid out by hand, independent of the writer: two records after an
// application info block of 4 bytes and a sort info block of 2.
Bytes HandBuiltFile() {
  // The list of two 8-byte entries ends at 94, and two zero bytes follow it before the first
  // block. The bytes pushed at the end make the app info 4 bytes, the sort info 2, record 0 three
  // and record 1 four.
  const size_t list = 78 + 2 * 8;
  Bytes b(list + 2, 0);
  memcpy(&b[0], "KRVLog", 6);
  // The header fields are laid out as follows: a 32-byte name, then attributes at 32 and version
  // at 34. The creation, modification and backup dates are at 36, 40 and 44, and the modification
  // number is at 48. The app info and sort info offsets are at 52 and 56, type and creator at 60
  // and 64, and the unique id seed at 68. The chained-list field at 72 stays zero, and the record
  // count is at 76.
  Put16(&b, 32, 0x0008);
  Put16(&b, 34, 1);
  Put32(&b, 36, 0xB0000001u);
  Put32(&b, 40, 0xB0000002u);
  Put32(&b, 44, 0xB0000003u);
  Put32(&b, 48, 17);
  Put32(&b, 52, static_cast<uint32_t>(list + 2));      // app info
  Put32(&b, 56, static_cast<uint32_t>(list + 2 + 4));  // sort info
  memcpy(&b[60], "DATAKRVd", 8);
  Put32(&b, 68, 0x00800003u);
  Put16(&b, 76, 2);
  // Each list entry holds a 4-byte offset, one attribute byte whose high four bits are flags and
  // low four bits the category, and a 3-byte unique id.
  Put32(&b, 78, static_cast<uint32_t>(list + 2 + 6));
  b[82] = 0x4F;  // dirty, category 15
  b[83] = 0x80; b[84] = 0x00; b[85] = 0x01;
  Put32(&b, 86, static_cast<uint32_t>(list + 2 + 6 + 3));
  b[90] = 0x92;  // deleted, secret, category 2
  b[91] = 0x12; b[92] = 0x34; b[93] = 0x56;
  // Record 0 carries its trailing NUL as data. Record 1 has no stated length and runs to the end
  // of the file.
  for (uint8_t c : {'A', 'P', 'P', '!', 'S', 'O', 'r', '1', '\0', 'r', 'e', 'c', '2'}) b.push_back(c);
  return b;
}

int Parse(const Bytes& bytes, PdbDatabase* db, std::string* error) {
  return ParsePdbBytes(bytes.data(), bytes.size(), "test.pdb", db, error);
}

TEST(PdbFormat, ReadsEveryFieldOfAFileLaidOutByHand) {
  PdbDatabase db;
  std::string error;
  ASSERT_EQ(PdbOk, Parse(HandBuiltFile(), &db, &error)) << error;
  EXPECT_STREQ("KRVLog", db.name);
  EXPECT_EQ(0x0008, db.attributes);
  EXPECT_EQ(1, db.version);
  EXPECT_EQ(0xB0000001u, db.creationDate);
  EXPECT_EQ(0xB0000002u, db.modificationDate);
  EXPECT_EQ(0xB0000003u, db.backupDate);
  EXPECT_EQ(17u, db.modificationNumber);
  // Type and creator are the eight bytes written at 60, read as two big-endian words.
  EXPECT_EQ(0x44415441u, db.type);
  EXPECT_EQ(0x4B525664u, db.creator);
  EXPECT_EQ(0x00800003u, db.uniqueIdSeed);
  EXPECT_EQ(Text("APP!"), db.appInfo);
  EXPECT_EQ(Text("SO"), db.sortInfo);
  ASSERT_EQ(2u, db.records.size());
  EXPECT_EQ(Bytes({'r', '1', 0}), db.records[0].data);
  // The attributes come back as the flag bits only, with the category nibble reported separately.
  EXPECT_EQ(kPdbRecordDirty, db.records[0].attributes);
  EXPECT_EQ(15, db.records[0].category);
  EXPECT_EQ(0x800001u, db.records[0].uniqueId);
  EXPECT_EQ(Text("rec2"), db.records[1].data);
  EXPECT_EQ(kPdbRecordDeleted | kPdbRecordSecret, db.records[1].attributes);
  EXPECT_EQ(2, db.records[1].category);
  EXPECT_EQ(0x123456u, db.records[1].uniqueId);
}

TEST(PdbFormat, WritesTheConventionalLayoutByteForByte) {
  PdbDatabase db;
  std::string error;
  Bytes original = HandBuiltFile();
  ASSERT_EQ(PdbOk, Parse(original, &db, &error)) << error;
  Bytes written;
  ASSERT_EQ(PdbOk, EncodePdb(db, &written, &error)) << error;
  // Encoding the parsed file gives back the same 109 bytes. The writer therefore packs the blocks
  // in this order, directly after the list and its two zero bytes.
  EXPECT_EQ(original, written);
}

TEST(PdbFormat, RoundTripKeepsEveryField) {
  struct Case {
    const char* why;
    bool appInfo;
    bool sortInfo;
    std::vector<PdbRecord> records;
  } cases[] = {
      {"no records, no blocks", false, false, {}},
      {"app info only", true, false, {}},
      {"sort info without app info", false, true, {{Text("x"), 0, 1, 5}}},
      {"empty records between others and at the end",
       true,
       true,
       {{Text("first"), kPdbRecordDirty, 3, 0x800001},
        {Bytes(), 0, 0, 0x800002},
        {Text("third"), kPdbRecordBusy | kPdbRecordSecret, 15, 0xFFFFFF},
        {Bytes(), kPdbRecordDeleted, 7, 0}}},
  };
  for (const Case& c : cases) {
    PdbDatabase db;
    // The bytes after the name's NUL must survive too, so the comparison below covers all 32
    // bytes.
    memcpy(db.name, "Round\0trip keeps the tail bytes", 32);
    db.attributes = 0x1238;  // every flag but the resource bit
    db.version = 0xBEEF;
    db.creationDate = 1;
    db.modificationDate = 0xFFFFFFFFu;
    db.backupDate = 0x80000000u;
    db.modificationNumber = 99;
    db.type = 0x54455354u;
    db.creator = 0x71776572u;
    db.uniqueIdSeed = 0x00ABCDEFu;
    if (c.appInfo) db.appInfo = Text(std::string(1626, 'a'));
    if (c.sortInfo) db.sortInfo = Text("sort");
    db.records = c.records;

    Bytes bytes;
    std::string error;
    ASSERT_EQ(PdbOk, EncodePdb(db, &bytes, &error)) << c.why << ": " << error;
    PdbDatabase back;
    ASSERT_EQ(PdbOk, Parse(bytes, &back, &error)) << c.why << ": " << error;
    EXPECT_EQ(0, memcmp(db.name, back.name, 32)) << c.why;
    EXPECT_EQ(db.attributes, back.attributes) << c.why;
    EXPECT_EQ(db.version, back.version) << c.why;
    EXPECT_EQ(db.creationDate, back.creationDate) << c.why;
    EXPECT_EQ(db.modificationDate, back.modificationDate) << c.why;
    EXPECT_EQ(db.backupDate, back.backupDate) << c.why;
    EXPECT_EQ(db.modificationNumber, back.modificationNumber) << c.why;
    EXPECT_EQ(db.type, back.type) << c.why;
    EXPECT_EQ(db.creator, back.creator) << c.why;
    EXPECT_EQ(db.uniqueIdSeed, back.uniqueIdSeed) << c.why;
    EXPECT_EQ(db.appInfo, back.appInfo) << c.why;
    EXPECT_EQ(db.sortInfo, back.sortInfo) << c.why;
    ASSERT_EQ(db.records.size(), back.records.size()) << c.why;
    for (size_t i = 0; i < db.records.size(); ++i) {
      EXPECT_EQ(db.records[i].data, back.records[i].data) << c.why << " record " << i;
      EXPECT_EQ(db.records[i].attributes, back.records[i].attributes) << c.why << " record " << i;
      EXPECT_EQ(db.records[i].category, back.records[i].category) << c.why << " record " << i;
      EXPECT_EQ(db.records[i].uniqueId, back.records[i].uniqueId) << c.why << " record " << i;
    }
    // Encoding the parsed copy must reproduce the first encoding byte for byte, so a read followed
    // by a write loses or reorders nothing.
    Bytes again;
    ASSERT_EQ(PdbOk, EncodePdb(back, &again, &error)) << c.why;
    EXPECT_EQ(bytes, again) << c.why;
  }
}

TEST(PdbFormat, RefusesDamagedFilesNamingTheFileAndTheFault) {
  // The hand-built file: record list ends at 94, app info at 96, sort info
  // at 100, records at 102 and 105, 109 bytes in all.
  struct Case {
    const char* why;
    void (*damage)(Bytes*);
    int status;
    const char* phrase;  // expected in the error text
  } cases[] = {
      {"shorter than a header", [](Bytes* b) { b->resize(77); }, PdbCorrupt, "truncated: 77 bytes"},
      {"empty file", [](Bytes* b) { b->clear(); }, PdbCorrupt, "truncated: 0 bytes"},
      {"record list longer than the file", [](Bytes* b) { Put16(b, 76, 40000); }, PdbCorrupt,
       "record count 40000 does not fit"},
      {"list cut off by truncation", [](Bytes* b) { b->resize(80); }, PdbCorrupt, "record count 2 does not fit"},
      {"name without its NUL", [](Bytes* b) { memset(&(*b)[0], 'N', 32); }, PdbCorrupt, "not NUL-terminated"},
      {"app info offset inside the header", [](Bytes* b) { Put32(b, 52, 40); }, PdbCorrupt,
       "application info offset 40 lies inside the header"},
      {"app info offset inside the record list", [](Bytes* b) { Put32(b, 52, 90); }, PdbCorrupt,
       "application info offset 90 lies inside"},
      {"app info offset past the end", [](Bytes* b) { Put32(b, 52, 0x7FFFFFFF); }, PdbCorrupt,
       "application info offset 2147483647 is beyond the end"},
      {"sort info offset inside the header", [](Bytes* b) { Put32(b, 56, 1); }, PdbCorrupt,
       "sort info offset 1 lies inside"},
      {"sort info offset past the end", [](Bytes* b) { Put32(b, 56, 0xFFFFFFFF); }, PdbCorrupt,
       "sort info offset 4294967295 is beyond the end"},
      {"sort info before app info", [](Bytes* b) { Put32(b, 56, 78 + 16); }, PdbCorrupt,
       "comes before the application info"},
      {"first record before the sort info", [](Bytes* b) { Put32(b, 78, 99); }, PdbCorrupt,
       "record 0 offset 99 overlaps the sort info block at 100"},
      {"first record before the app info", [](Bytes* b) { Put32(b, 56, 0); Put32(b, 78, 95); }, PdbCorrupt,
       "record 0 offset 95 overlaps the application info block at 96"},
      {"record offset inside the header", [](Bytes* b) { Put32(b, 52, 0); Put32(b, 56, 0); Put32(b, 78, 10); },
       PdbCorrupt, "record 0 offset 10 lies inside"},
      {"record offset past the end", [](Bytes* b) { Put32(b, 86, 0x7F000000); }, PdbCorrupt,
       "record 1 offset 2130706432 is beyond the end"},
      {"records out of order", [](Bytes* b) { Put32(b, 86, 78 + 16 + 2 + 6 - 1); }, PdbCorrupt,
       "record 1 offset 101 comes before record 0"},
      {"resource database", [](Bytes* b) { Put16(b, 32, 0x0001); }, PdbUnsupported, "resource database"},
      {"chained record list", [](Bytes* b) { Put32(b, 72, 200); }, PdbUnsupported, "chained record list"},
  };
  // Each case damages one field of a valid file. The parser must return the given status, an error
  // text that starts with the name passed to it, and an empty record list. An offset of 0 marks a
  // block absent, which is how two cases move the overlap check from the sort info to the app info
  // and then to the header.
  for (const Case& c : cases) {
    Bytes bytes = HandBuiltFile();
    c.damage(&bytes);
    PdbDatabase db;
    db.records.resize(3);  // must be emptied on failure
    std::string error;
    EXPECT_EQ(c.status, Parse(bytes, &db, &error)) << c.why;
    EXPECT_EQ(0u, error.find("test.pdb: ")) << c.why << ": " << error;
    EXPECT_NE(std::string::npos, error.find(c.phrase)) << c.why << ": " << error;
    EXPECT_TRUE(db.records.empty()) << c.why;
  }
}

TEST(PdbFormat, EveryTruncationIsReadWithinBoundsOrRefused) {
  // A record runs to the end of the file, so a file cut inside its last
  // record still reads, with that record shorter; a cut before any block
  // starts is refused.  Under the sanitizers this also shows that no cut
  // reads past the end.
  Bytes whole = HandBuiltFile();
  // Record 1 starts at 105, and a cut from there on only shortens that last record. Any earlier
  // cut leaves a block or record offset beyond the end, or cuts the header or list, and is
  // refused. A record offset equal to the file size is accepted as an empty record.
  const size_t lastRecord = whole.size() - 4;
  for (size_t size = 0; size < whole.size(); ++size) {
    Bytes cut(whole.begin(), whole.begin() + static_cast<long>(size));
    PdbDatabase db;
    std::string error;
    int status = Parse(cut, &db, &error);
    if (size < lastRecord) {
      EXPECT_EQ(PdbCorrupt, status) << "cut at " << size;
    } else {
      ASSERT_EQ(PdbOk, status) << "cut at " << size << ": " << error;
      // At a cut of 105 the last record is empty, and at 108 it holds three bytes.
      EXPECT_EQ(size - lastRecord, db.records[1].data.size());
    }
  }
}

TEST(PdbFormat, EncodingRefusesWhatTheLayoutCannotHold) {
  struct Case {
    const char* why;
    PdbRecord record;
    size_t copies;
  } cases[] = {
      {"category above 15", {Text("x"), 0, 16, 1}, 1},
      {"unique id above 24 bits", {Text("x"), 0, 0, 0x1000000}, 1},
      {"category bits among the flags", {Text("x"), 0x41, 0, 1}, 1},
      {"more than 65535 records", {Bytes(), 0, 0, 1}, 65536},
  };
  // Each record breaks one limit of the entry layout. The category needs more than four bits, the
  // id more than 24, the flags 0x41 spill into the category nibble, or the count exceeds the
  // 16-bit field at 76.
  for (const Case& c : cases) {
    PdbDatabase db;
    db.records.assign(c.copies, c.record);
    Bytes bytes;
    std::string error;
    EXPECT_EQ(PdbTooLarge, EncodePdb(db, &bytes, &error)) << c.why;
    EXPECT_FALSE(error.empty()) << c.why;
  }
}

TEST(PdbFormat, SavesAtomicallyAndLoadsBack) {
  krvtest::TempDir dir;
  std::string path = dir / "KRVLog.pdb";
  PdbDatabase db;
  std::string error;
  ASSERT_EQ(PdbOk, Parse(HandBuiltFile(), &db, &error));
  // The save goes through path + .tmp, which must be gone afterwards, and the file on disk must
  // equal the hand-built bytes.
  ASSERT_EQ(PdbOk, SavePdbFileAtomically(path, db, &error)) << error;
  EXPECT_FALSE(krvtest::FileExists(path + ".tmp"));
  std::string saved = krvtest::ReadFileBytes(path);
  EXPECT_EQ(HandBuiltFile(), Bytes(saved.begin(), saved.end()));

  PdbDatabase loaded;
  ASSERT_EQ(PdbOk, LoadPdbFile(path, &loaded, &error)) << error;
  EXPECT_EQ(db.records[1].data, loaded.records[1].data);

  // A save that cannot write its temporary file leaves the old file alone.
  krvtest::MakeDirs(path + ".tmp");
  // A directory at the temporary path makes the write fail. The error starts with the path, and
  // the saved file keeps its previous bytes even though the records were cleared.
  db.records.clear();
  EXPECT_EQ(PdbIoError, SavePdbFileAtomically(path, db, &error));
  EXPECT_EQ(0u, error.find(path + ": ")) << error;
  EXPECT_EQ(saved, krvtest::ReadFileBytes(path));
}

TEST(PdbFormat, LoadNamesAMissingOrCorruptFile) {
  krvtest::TempDir dir;
  PdbDatabase db;
  std::string error;
  // A missing file is an I/O error that names the path. A 40-byte file is shorter than the 78-byte
  // header and is reported as truncated.
  EXPECT_EQ(PdbIoError, LoadPdbFile(dir / "none.pdb", &db, &error));
  EXPECT_NE(std::string::npos, error.find(dir / "none.pdb")) << error;
  krvtest::WriteFileBytes(dir / "short.pdb", std::string(40, 'x'));
  EXPECT_EQ(PdbCorrupt, LoadPdbFile(dir / "short.pdb", &db, &error));
  EXPECT_EQ(0u, error.find(dir / "short.pdb: truncated")) << error;
}

TEST(PdbFormat, AnAppendFileHoldsEveryAppendAcrossItsReservations) {
  krvtest::TempDir dir;
  std::string path = dir / "log.wal";
  AppendFile file;
  std::string reason;
  // The second argument empties the file on opening. The third is the length already kept, after
  // which appends go.
  ASSERT_TRUE(OpenAppendFile(path, true, 0, &file, &reason)) << reason;
  std::string expected;
  // About 300 KB in appends of 1 to 200 bytes: several reservations.
  for (int i = 0; expected.size() < 300 * 1024; ++i) {
    std::string chunk(1 + i % 200, static_cast<char>('a' + i % 26));
    bool intact = false;
    // AppendToFile fills in the intact flag, but this test does not check it.
    ASSERT_TRUE(AppendToFile(&file, reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size(), &reason, &intact))
        << reason;
    expected += chunk;
  }
  // file.length counts only the appended bytes, not any space reserved beyond them.
  EXPECT_EQ(expected.size(), file.length);
  // What was appended is in the file while it is still open (so a process
  // ended now keeps it); any space reserved after it reads as zero bytes.
  std::string bytes = krvtest::ReadFileBytes(path);
  ASSERT_GE(bytes.size(), expected.size());
  EXPECT_TRUE(bytes.compare(0, expected.size(), expected) == 0);
  EXPECT_EQ(std::string::npos, bytes.find_first_not_of('\0', expected.size()));
  EXPECT_TRUE(FlushAppendFile(&file));
  CloseAppendFile(&file);
  // Closing sets the descriptor to -1.
  EXPECT_EQ(-1, file.fd);

  // Reopened after a cut, appends follow the bytes kept.
  ASSERT_TRUE(TruncatePath(path, 1000));
  ASSERT_TRUE(OpenAppendFile(path, false, 1000, &file, &reason)) << reason;
  bool intact = false;
  ASSERT_TRUE(AppendToFile(&file, reinterpret_cast<const uint8_t*>("xyz"), 3, &reason, &intact)) << reason;
  CloseAppendFile(&file);
  EXPECT_EQ(expected.substr(0, 1000) + "xyz", krvtest::ReadFileBytes(path).substr(0, 1003));

  // Opened to truncate, the file starts empty.
  ASSERT_TRUE(OpenAppendFile(path, true, 0, &file, &reason)) << reason;
  CloseAppendFile(&file);
  EXPECT_EQ("", krvtest::ReadFileBytes(path));
  // A path inside a missing directory fails to open, and the reason names that path.
  EXPECT_FALSE(OpenAppendFile(dir / "absent/log.wal", true, 0, &file, &reason));
  EXPECT_NE(std::string::npos, reason.find("absent/log.wal")) << reason;
}

}  // namespace
