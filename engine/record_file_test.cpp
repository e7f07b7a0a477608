// The engine on the real sample files, on copies of them made wrong in one place each, and on
// paths that are no readable file.
#include "engine/record_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

#include "engine/engine_bytes.h"
#include "engine/record_file_engine.h"
#include "engine/status.h"
#include "tests/support/crc32.h"
#include "tests/support/db_samples.h"
#include "tests/support/process.h"

namespace medrefs {
namespace {

using testing::ReadOutcome;

// MEDREFS_SOURCE_DIR must be defined by the build as a string, so the samples are found whatever
// folder the tests run in.
const std::string kSamples = std::string(MEDREFS_SOURCE_DIR) + "/tests/data/samples/";

std::string sample(const std::string& name) { return testing::read_whole_file(kSamples + name); }

// Every record through open_record_file, the way the program reads a file on disk.
ReadOutcome read_path(const std::string& path) {
  ReadOutcome outcome;
  std::unique_ptr<RecordFile> file;
  outcome.open_status = open_record_file(path, file);
  // A refused open leaves no file to read from, so the outcome goes back at once with its records
  // empty.
  if (outcome.open_status != kStatusSuccess) return outcome;
  std::string record;
  // The first status other than success ends the loop and stays in end_status, so a caller can
  // tell a clean end from an error. The records delivered before it are kept either way.
  for (outcome.end_status = file->read_first(record); outcome.end_status == kStatusSuccess;
       outcome.end_status = file->read_next(record)) {
    outcome.records.push_back(record);
  }
  return outcome;
}

// The parameter is a bare file name that serves twice: added to kSamples as a path, and looked up
// in expected.json. A sample added to the list below needs an entry there too.
class SampleFile : public ::testing::TestWithParam<const char*> {};

TEST_P(SampleFile, DeliversEveryRecordWholeInKeyOrder) {
  const std::string name = GetParam();
  const testing::ExpectedRecords expected =
      testing::expected_records(sample("expected.json"), name);
  // With an expected count of 0, a file that delivers nothing would pass every comparison below.
  ASSERT_GT(expected.count, 0u);
  const ReadOutcome read = read_path(kSamples + name);
  ASSERT_EQ(read.open_status, kStatusSuccess);
  EXPECT_EQ(read.end_status, kStatusEndOfFile);
  // This has to stop the test on a mismatch, since the loop uses each record's position to index
  // the expected lists.
  ASSERT_EQ(read.records.size(), expected.count);
  for (std::size_t i = 0; i < read.records.size(); ++i) {
    EXPECT_EQ(read.records[i].size(), expected.lengths[i]) << "record " << i;
    // Comparing by position checks the order as well as the content: two swapped records with
    // different bytes fail here even if their lengths agree.
    EXPECT_EQ(testing::crc32(read.records[i]), expected.crc32[i]) << "record " << i;
  }
}

TEST_P(SampleFile, ReadsAgainFromTheStartAndStaysAtTheEnd) {
  std::unique_ptr<RecordFile> file;
  ASSERT_EQ(open_record_bytes(sample(GetParam()), file), kStatusSuccess);
  std::string first;
  std::string record;
  ASSERT_EQ(file->read_first(first), kStatusSuccess);
  while (file->read_next(record) == kStatusSuccess) {
  }
  // The loop above has already used up the status that ended it. This further call shows that the
  // end is lasting and that reading past it does not wrap round or fail.
  EXPECT_EQ(file->read_next(record), kStatusEndOfFile);
  ASSERT_EQ(file->read_first(record), kStatusSuccess);
  EXPECT_EQ(record, first);
}

INSTANTIATE_TEST_SUITE_P(Samples, SampleFile,
                         ::testing::Values("MBBSEMU.DAT", "VARIABLE.DAT", "GALTELA.DAT"));

// Each sample with the page id of its key-0 root page spoilt: the records must come in the same
// order from the data pages (ties, VARIABLE.DAT's duplicates, in the order they were stored).
TEST(RecordFileOrder, ADamagedKey0IndexGivesTheSameOrderFromTheDataPages) {
  struct Case {
    const char* file;
    std::size_t offset;  // a byte of the root page's id
  };
  // Each offset is the page's place in the file times the page size, plus a byte within the id: 1
  // * 512 + 3 = 515. For the 6.x file the physical page counts, not the logical one, so the byte
  // is 29 * 4096 + 1 = 118785.
  const Case cases[] = {
      {"MBBSEMU.DAT", 1 * 512 + 3},   // pre-6, root page 1
      {"VARIABLE.DAT", 8 * 512 + 3},  // pre-6, root page 8 of a two-level tree
      {"GALTELA.DAT", 29 * 4096 + 1}, // 6.x, logical page 2 on physical page 29
  };
  for (const Case& c : cases) {
    const std::string original = sample(c.file);
    std::string damaged = original;
    // Flipping one bit changes the byte whatever it held, so the id is sure to be wrong.
    damaged[c.offset] = static_cast<char>(damaged[c.offset] ^ 0x40);
    std::unique_ptr<engine::EngineRecordFile> file;
    ASSERT_EQ(engine::open_engine(engine::make_memory_bytes(damaged), file, nullptr), kStatusSuccess) << c.file;
    // Without this check the comparison below could pass simply because the index was still in
    // use.
    EXPECT_TRUE(file->order_rebuilt()) << c.file;
    const ReadOutcome good = testing::read_all_records(original, 100000);
    const ReadOutcome rebuilt = testing::read_all_records(damaged, 100000);
    EXPECT_EQ(rebuilt.end_status, kStatusEndOfFile) << c.file;
    EXPECT_TRUE(rebuilt.records == good.records) << c.file;
  }
}

// Stores v with its low byte first: 0x0600 at offset 6 puts 00 at 6 and 06 at 7. The caller must
// see to it that at + 1 lies inside the string, as the indexing checks nothing.
void put16(std::string& bytes, std::size_t at, std::uint16_t v) {
  bytes[at] = static_cast<char>(v & 0xFF);
  bytes[at + 1] = static_cast<char>(v >> 8);
}

// MBBSEMU.DAT's four records lie in the slots of page 5, from 0xA06 to 0xB6E.
void scramble_mbbsemu_records(std::string& bytes) {
  // Page 5 starts at 5 * 512 = 0xA00, so its first six bytes keep their values and the page still
  // passes for a data page. The 0x168 = 360 bytes changed are four slots of 90. Every byte
  // changes, and a second call would restore them.
  for (std::size_t i = 0xA06; i < 0xB6E; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
}

TEST(RecordFileStatus, RefusedAndDamagedHeaders) {
  struct Case {
    const char* name;
    const char* file;
    std::function<void(std::string&)> change;
    std::int16_t open_status;
  };
  // The expected numbers are written out, so a changed constant shows up here. 30 answers a file
  // of a kind that is not read, 2 a header or structure that does not hold together, 51 a missing
  // owner name, and 0 a change that must not stop the open. Slot length 73 is one byte less than
  // the 74 of this file's records.
  const Case cases[] = {
      {"another signature", "MBBSEMU.DAT", [](std::string& b) { b.replace(0, 4, "ABCD"); }, 30},
      {"6.x second header missing", "GALTELA.DAT", [](std::string& b) { b[4096] = 'X'; }, 2},
      {"page size 0", "MBBSEMU.DAT", [](std::string& b) { put16(b, 8, 0); }, 30},
      {"page size 768", "MBBSEMU.DAT", [](std::string& b) { put16(b, 8, 768); }, 30},
      {"page size 8192", "MBBSEMU.DAT", [](std::string& b) { put16(b, 8, 8192); }, 30},
      {"version 2", "MBBSEMU.DAT", [](std::string& b) { put16(b, 6, 0x0200); }, 30},
      {"version 6 in a pre-6 file", "MBBSEMU.DAT", [](std::string& b) { put16(b, 6, 0x0600); }, 30},
      {"version 3", "MBBSEMU.DAT", [](std::string& b) { put16(b, 6, 0x0300); }, 0},
      {"version 5", "MBBSEMU.DAT", [](std::string& b) { put16(b, 6, 0x0500); }, 0},
      {"6.x version 7.0", "GALTELA.DAT", [](std::string& b) { put16(b, 4096 + 0x4A, 0x0700); }, 30},
      {"6.x version 6.1", "GALTELA.DAT", [](std::string& b) { put16(b, 4096 + 0x4A, 0x0610); }, 0},
      {"compression", "MBBSEMU.DAT", [](std::string& b) { b[0x106] |= 0x08; }, 30},
      {"blank truncation", "VARIABLE.DAT", [](std::string& b) { b[0x38] = '\xFD'; }, 30},
      {"no key", "MBBSEMU.DAT", [](std::string& b) { put16(b, 0x14, 0); }, 30},
      {"unknown key-0 type", "MBBSEMU.DAT", [](std::string& b) { b[0x110 + 0x1C] = 12; }, 30},
      {"left needing recovery", "MBBSEMU.DAT", [](std::string& b) { put16(b, 0x22, 0xFFFF); }, 2},
      {"record length 0", "MBBSEMU.DAT", [](std::string& b) { put16(b, 0x16, 0); }, 2},
      {"slot too small", "MBBSEMU.DAT", [](std::string& b) { put16(b, 0x18, 73); }, 2},
      {"key outside the record", "MBBSEMU.DAT", [](std::string& b) { put16(b, 0x110 + 0x14, 60); }, 2},
      {"page table without its mark", "GALTELA.DAT", [](std::string& b) { b[3 * 4096] = 'X'; }, 2},
      {"deleted-record chain in a circle", "MBBSEMU.DAT",
       [](std::string& b) {
         // Addresses are stored as two 16-bit words, the high one first, each with its low byte
         // first: 0x00000B6E becomes 00 00 6E 0B. The length 4 is needed because the text starts
         // with a zero byte; without it the string would be empty and replace would shorten the
         // file.
         b.replace(0x10, 4, std::string("\0\0\x6e\x0b", 4));   // head: the unused slot 0xB6E
         // A walk along the chain that did not notice a repeated slot would never end.
         b.replace(0xB6E, 4, std::string("\0\0\x6e\x0b", 4));  // which links to itself
       }, 2},
      {"shorter than a page", "MBBSEMU.DAT", [](std::string& b) { b.resize(100); }, 30},
      {"empty", "MBBSEMU.DAT", [](std::string& b) { b.clear(); }, 30},
      {"owner set, read without the name, records plain", "MBBSEMU.DAT",
       [](std::string& b) {
         // An owner name is marked by a negated version word: 0x10000 - 0xFC00 = 0x0400, version
         // 4.0. The byte at 0x37 then decides whether the file may be read without the name; the
         // next case leaves it alone and gets 51.
         put16(b, 6, 0xFC00);
         b[0x37] = 1;
       }, 0},
      {"owner set, the name needed to read", "MBBSEMU.DAT", [](std::string& b) { put16(b, 6, 0xFC00); }, 51},
      {"owner set, records encrypted though the access byte says plain", "MBBSEMU.DAT",
       [](std::string& b) {
         put16(b, 6, 0xFC00);
         b[0x37] = 1;
         // The access byte is not taken at its word: records that do not read as plain turn the
         // answer into 51. The same scrambling without an owner name opens and fails only at the
         // first read.
         scramble_mbbsemu_records(b);
       }, 51},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case keeps one change from adding to the next.
    std::string bytes = sample(c.file);
    c.change(bytes);
    std::unique_ptr<RecordFile> file;
    EXPECT_EQ(open_record_bytes(bytes, file), c.open_status) << c.name;
  }
}

// What a user is told when a file is refused: the real cause, never damage where there is none.
TEST(RecordFileStatus, RefusalsNameTheirCause) {
  struct Case {
    const char* name;
    const char* file;
    std::function<void(std::string&)> change;
    std::int16_t open_status;
    // Compared as a whole, so rewording a message means changing it here too. It is empty for a
    // file that opens.
    const char* why;
  };
  const Case cases[] = {
      {"6.x file of version 7.0", "GALTELA.DAT", [](std::string& b) { put16(b, 4096 + 0x4A, 0x0700); },
       30, "version 7.0 files are not read"},
      {"version 8.0, whose page size lies elsewhere", "GALTELA.DAT",
       [](std::string& b) {
         // Both header copies get a page size of 0, which would itself be refused with 30. The
         // expected reason therefore holds only if the version is judged before the page size.
         for (std::size_t copy : {0, 4096}) {
           put16(b, copy + 8, 0);
           put16(b, copy + 0x4A, 0x0800);
         }
       }, 30, "version 8.0 files are not read"},
      {"version 9.0 under an owner name", "GALTELA.DAT",
       [](std::string& b) {
         put16(b, 8, 3);
         // Negated, 0xF700 is 0x0900, and the message must name 9.0 rather than the raw word.
         put16(b, 0x4A, 0xF700);
       }, 30, "version 9.0 files are not read"},
      {"compression behind a fixed part", "MBBSEMU.DAT", [](std::string& b) { b[0x106] |= 0x08; }, 30,
       "compressed records behind a fixed part of 74 bytes are not read"},
      {"compressed 6.x records", "GALTELA.DAT",
       [](std::string& b) {
         // A record length of 0 gives 2 in an uncompressed file, so compression has to be
         // recognised before the lengths are checked.
         b[4096 + 0x106] |= 0x08;
         put16(b, 4096 + 0x16, 0);
         put16(b, 4096 + 0x18, 7);
       }, 30, "compressed records of a 6.x file are not read"},
      {"blank truncation of variable-length records", "VARIABLE.DAT",
       [](std::string& b) { b[0x106] |= 0x02; }, 30, "blank truncation of variable-length records"},
      {"blank truncation of fixed-length records, which has no effect", "MBBSEMU.DAT",
       [](std::string& b) { b[0x106] |= 0x02; }, 0, ""},
      {"owner name needed", "MBBSEMU.DAT", [](std::string& b) { put16(b, 6, 0xFC00); }, 51,
       "the file's owner name is needed to read it"},
  };
  for (const Case& c : cases) {
    std::string bytes = sample(c.file);
    c.change(bytes);
    std::unique_ptr<engine::EngineRecordFile> file;
    engine::EngineOpenReport report;
    EXPECT_EQ(engine::open_engine(engine::make_memory_bytes(bytes), file, &report), c.open_status) << c.name;
    EXPECT_EQ(report.why, c.why) << c.name;
  }
}

// A page past the header's page count is no part of the file, though it may look like a data
// page: the order rebuilt from the data pages must not take its slots for records.
TEST(RecordFileStatus, APagePastTheHeadersPageCountHoldsNoRecords) {
  std::string bytes = sample("MBBSEMU.DAT");
  std::string extra = bytes.substr(5 * 512, 512);  // the data page, as page 6
  // The copy must carry its own page number; still numbered 5, it could be passed over for its id
  // alone and the page count would go untested.
  extra[2] = 6;
  bytes += extra;
  // With the index sound, the records would be found through it and the extra page never met. The
  // damage forces the search of the data pages.
  bytes[1 * 512 + 3] ^= 0x20;  // key 0's index page loses its own number
  std::unique_ptr<engine::EngineRecordFile> file;
  ASSERT_EQ(engine::open_engine(engine::make_memory_bytes(bytes), file, nullptr), kStatusSuccess);
  EXPECT_TRUE(file->order_rebuilt());
  std::string record;
  std::size_t count = 0;
  for (std::int16_t s = file->read_first(record); s == kStatusSuccess; s = file->read_next(record)) ++count;
  // Taking in the extra page would give up to 8 records. The loop also stops on an error, so the
  // reason is printed with a wrong count.
  EXPECT_EQ(count, 4u) << file->why();
}

TEST(RecordFileStatus, RecordsThatDoNotMatchTheirIndexEndTheReadsWith2) {
  std::string bytes = sample("MBBSEMU.DAT");
  scramble_mbbsemu_records(bytes);
  // The open succeeds because header and index are untouched. The first record read already
  // differs from its index entry, so none is delivered.
  const ReadOutcome read = testing::read_all_records(bytes, 100);
  EXPECT_EQ(read.open_status, kStatusSuccess);
  EXPECT_TRUE(read.records.empty());
  EXPECT_EQ(read.end_status, kStatusIoError);
}

TEST(RecordFileStatus, PathsThatAreNoReadableFile) {
  TempDir dir;
  dir.write("plain.dta", sample("MBBSEMU.DAT"));
  // This must succeed, or the pipe's case would meet a missing file and test the wrong status.
  ASSERT_EQ(::mkfifo(dir.at("pipe.dta").c_str(), 0600), 0);
  ::mkdir(dir.at("folder").c_str(), 0700);
  struct Case {
    std::string path;
    std::int16_t status;
  };
  // The sound file comes first as a control: the same folder and the same call give success when
  // the path is good. A path that goes through a plain file counts as missing, just like one
  // through an absent folder.
  const Case cases[] = {
      {dir.at("plain.dta"), kStatusSuccess},
      {dir.at("missing.dta"), kStatusNoSuchFile},
      {dir.at("nodir/plain.dta"), kStatusNoSuchFile},
      {dir.at("plain.dta/inside.dta"), kStatusNoSuchFile},
      {dir.at("folder"), kStatusNoSuchFile},
      {dir.at("pipe.dta"), kStatusNotDataFile},  // and no wait for a writer
      {"", kStatusNoSuchFile},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_path(c.path).open_status, c.status) << c.path;
  }
}

TEST(RecordFileStatus, AFileThatMayNotBeReadGives94) {
  // Permission bits do not hold root back, so the open would succeed and the test would fail for
  // no fault of the engine.
  if (::geteuid() == 0) GTEST_SKIP() << "root may read every file";
  TempDir dir;
  dir.write("locked.dta", sample("MBBSEMU.DAT"));
  ASSERT_EQ(::chmod(dir.at("locked.dta").c_str(), 0), 0);
  EXPECT_EQ(read_path(dir.at("locked.dta")).open_status, kStatusPermissionDenied);
}

}  // namespace
}  // namespace medrefs
