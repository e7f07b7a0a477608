// medrefs-db stat, dump and list over real files and files that are no data base.
#include "dbtool/db_tool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "dbtool/make_database.h"
#include "tests/support/crc32.h"
#include "tests/support/db_samples.h"
#include "tests/support/hostile_files.h"
#include "tests/support/process.h"
#include "tests/support/record_reading.h"
#include "writer/record_writer.h"

namespace medrefs {
namespace {

using ::testing::HasSubstr;

// Absolute, from a macro set by the build, so the tests do not depend on the directory they run
// in.
const std::string kSamples = std::string(MEDREFS_SOURCE_DIR) + "/tests/data/samples/";

// The newline at the end of the text adds no extra line, but empty lines within it count, so the
// size equals the number of records written.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Expects digit pairs: an odd digit at the end is dropped, and std::stoi throws when a pair does
// not start with a hexadecimal digit. Callers that need an exact match check the digits first.
std::string from_hex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

// The expected file holds a count and a CRC-32 per record, so both the order and the content of
// the decoded lines are checked without storing the records themselves.
TEST(DumpCommand, GivesEverySampleRecordWholeInLowerCaseHex) {
  const std::string json = testing::read_whole_file(kSamples + "expected.json");
  for (const char* name : {"MBBSEMU.DAT", "VARIABLE.DAT", "GALTELA.DAT"}) {
    std::ostringstream out;
    std::ostringstream err;
    ASSERT_EQ(run_dump_command(kSamples + name, out, err), 0) << name << err.str();
    EXPECT_EQ(err.str(), "");
    const testing::ExpectedRecords expected = testing::expected_records(json, name);
    const std::vector<std::string> lines = lines_of(out.str());
    ASSERT_EQ(lines.size(), expected.count) << name;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // This has to stop the test, because from_hex on the next line would throw or misread when
      // given other characters.
      ASSERT_EQ(lines[i].find_first_not_of("0123456789abcdef"), std::string::npos) << name << " " << i;
      EXPECT_EQ(testing::crc32(from_hex(lines[i])), expected.crc32[i]) << name << " record " << i;
    }
  }
}

// A record longer than the pieces it is read in comes out whole on one line; a chain that runs
// into another record's is damage that stat names.
TEST(DumpCommand, GivesALongRecordWholeAndStatNamesAMergedChain) {
  TempDir dir;
  // The dumped record has 4 fixed bytes and 204803 variable ones, 204807 in all. That is more than
  // three pieces of 65536 bytes, and the odd 3 bytes leave a last piece that is not full.
  const std::string long_record = testing::long_variable_record(200 * 1024 + 3);
  dir.write("long.dta", long_record);
  dir.write("merged.dta", testing::shared_long_chain(2, 1000));
  std::ostringstream out;
  std::ostringstream err;
  ASSERT_EQ(run_dump_command(dir.at("long.dta"), out, err), 0) << err.str();
  const std::vector<std::string> lines = lines_of(out.str());
  ASSERT_EQ(lines.size(), 1u);
  const std::string record = from_hex(lines[0]);
  ASSERT_EQ(record.size(), 4 + 200 * 1024 + 3u);
  // The variable part repeats a to z, so a lost, doubled or swapped piece would shift the letters.
  // One flag gathers the result, so a fault gives a single failure instead of one for each byte.
  bool pattern = true;
  for (std::size_t i = 4; i < record.size(); ++i) pattern = pattern && record[i] == static_cast<char>('a' + (i - 4) % 26);
  EXPECT_TRUE(pattern);
  std::ostringstream stat_out;
  std::ostringstream stat_err;
  // The first record is read whole and counted before the damage is met, so stat fails but still
  // says how far it got.
  EXPECT_EQ(run_stat_command(dir.at("merged.dta"), stat_out, stat_err), 1);
  EXPECT_THAT(stat_out.str(), HasSubstr("readable: no, stopped after 1 record: status 2"));
  EXPECT_THAT(stat_out.str(), HasSubstr("runs into a fragment of another record"));
}

TEST(ListCommand, GivesEachCommandTextWithoutTrailingBlanks) {
  TempDir dir;
  // The second line ends in blanks that must disappear, and the third is empty: it has to become a
  // record of its own and come back as an empty line.
  const std::string listing = "show \"pict1.pcx\" at 100 100\ncalc count = count + 1   \n\nspeak \"x\"\n";
  std::string bytes;
  std::string error;
  ASSERT_TRUE(make_script_database(listing, bytes, error)) << error;
  dir.write("script.dta", bytes);
  std::ostringstream out;
  std::ostringstream err;
  ASSERT_EQ(run_list_command(dir.at("script.dta"), out, err), 0) << err.str();
  EXPECT_EQ(out.str(), "show \"pict1.pcx\" at 100 100\ncalc count = count + 1\n\nspeak \"x\"\n");
}

TEST(StatCommand, DescribesTheHeaderAndItsKeys) {
  std::ostringstream out;
  std::ostringstream err;
  ASSERT_EQ(run_stat_command(kSamples + "GALTELA.DAT", out, err), 0) << err.str();
  const std::string text = out.str();
  // Each entry is matched together with its newline, so nothing may follow it on the line;
  // "records: 73" would not match 730.
  for (const char* line : {"format: 6.x, version 6.0", "page size: 4096", "record length: 950",
                           "physical record length: 968", "records: 73",
                           "variable-length records: no", "collating sequence: GALCAPS",
                           "keys: 3",
                           "  segment 2: offset 16, length 16, zstring, flags 0x0120 alternate-collating extended-type",
                           "readable: yes, 73 records"}) {
    EXPECT_THAT(text, HasSubstr(std::string(line) + "\n"));
  }
  std::ostringstream pre6;
  ASSERT_EQ(run_stat_command(kSamples + "MBBSEMU.DAT", pre6, err), 0);
  EXPECT_THAT(pre6.str(), HasSubstr("format: pre-6, version 4\n"));
  EXPECT_THAT(pre6.str(), HasSubstr("key 0: length 32, linked duplicates, 1 distinct value\n"));
  EXPECT_THAT(pre6.str(), HasSubstr("owner: none\n"));
}

TEST(StatCommand, SaysWhatMedrefsGetsOfEachSample) {
  TempDir dir;
  std::string bytes;
  std::string error;
  ASSERT_TRUE(make_script_database("show \"a.pcx\"\n", bytes, error)) << error;
  dir.write("one.dta", bytes);
  struct Case {
    std::string path;
    std::vector<std::string> lines;
  };
  // The three samples are chosen by record length against medrefs' 128-byte buffer. A record of
  // 128 bytes fits exactly, and one of 950 is refused at the first read. One of 74 ends before
  // offset 121, where the command text stops, so 53 of its 100 bytes are new and 47 are left from
  // the record before.
  const Case cases[] = {
      {dir.at("one.dta"),
       {"readable: yes, 1 record",
        "medrefs gets: every record, each with its command text whole (100 bytes at offset 21)"}},
      {kSamples + "GALTELA.DAT",
       {"medrefs gets: nothing: record 1 has 950 bytes, more than its 128-byte buffer, so its "
        "first read returns status 22 (data buffer too short) and the scan ends there"}},
      {kSamples + "MBBSEMU.DAT",
       {"medrefs gets: every record; records of 74 bytes end before the end of the command "
        "text (100 bytes at offset 21), so the rest of it comes from the record before"}},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    std::ostringstream err;
    // Stat succeeds for all of them: what medrefs would get does not affect the exit status, which
    // depends on whether the engine can read the file.
    EXPECT_EQ(run_stat_command(c.path, out, err), 0) << c.path << err.str();
    // The newline in front pins the entry to the start of a line as well as to its end.
    for (const std::string& line : c.lines) {
      EXPECT_THAT(out.str(), HasSubstr("\n" + line + "\n")) << c.path;
    }
  }
}

TEST(ListCommand, GivesOneLineOfPrintableAsciiPerRecordWhateverTheFile) {
  for (const char* name : {"MBBSEMU.DAT", "VARIABLE.DAT", "GALTELA.DAT"}) {
    std::ostringstream out;
    std::ostringstream err;
    const std::string path = kSamples + name;
    // Exit status 1 comes with a full listing: the lengths are judged only after the last record,
    // so the line count below must still match.
    EXPECT_EQ(run_list_command(path, out, err), 1) << name;
    const testing::ExpectedRecords expected =
        testing::expected_records(testing::read_whole_file(kSamples + "expected.json"), name);
    EXPECT_EQ(lines_of(out.str()).size(), expected.count) << name;
    for (const char c : out.str()) {
      // Bytes from 0x80 up fail here whether char is signed or not: they are either negative or
      // above 126.
      ASSERT_TRUE(c == '\n' || (c >= 32 && c <= 126)) << name << ": byte " << static_cast<int>(c);
    }
    EXPECT_THAT(err.str(),
                HasSubstr("medrefs-db: " + path + ": no script data base: its records are of "))
        << name;
    EXPECT_THAT(err.str(), HasSubstr(" bytes, not 128\n")) << name;
  }
}

TEST(ListCommand, ShowsControlBytesInACommandEscaped) {
  TempDir dir;
  std::string bytes;
  std::string error;
  // Tab, escape and delete each stand inside a command. At the end, one carriage return belongs to
  // the line ending and is dropped when the data base is made, while the one before it stays in
  // the text and is listed as \x0d.
  const std::string listing = "show \"a\tb.pcx\"\x1b[2J\ncalc x = \"\x7f\"\r\r\n";
  ASSERT_TRUE(make_script_database(listing, bytes, error)) << error;
  dir.write("script.dta", bytes);
  std::ostringstream out;
  std::ostringstream err;
  ASSERT_EQ(run_list_command(dir.at("script.dta"), out, err), 0) << err.str();
  EXPECT_EQ(out.str(), "show \"a\\tb.pcx\"\\x1b[2J\ncalc x = \"\\x7f\"\\x0d\n");
}

TEST(DbCommands, CallADirectoryADirectory) {
  TempDir dir;
  // The three commands have the same signature, so one loop over their addresses covers them all.
  for (auto* command : {&run_stat_command, &run_dump_command, &run_list_command}) {
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ((*command)(dir.path(), out, err), 1);
    // The status is still 12, as for a missing file; only the wording in brackets differs.
    EXPECT_EQ(err.str(), "medrefs-db: " + dir.path() + ": status 12 (is a directory)\n");
    EXPECT_EQ(out.str(), "");
  }
}

TEST(DbCommands, NameTheFileTheStatusAndItsMeaningOnFailure) {
  TempDir dir;
  dir.write("text.dta", std::string(1024, 'x'));
  std::string damaged = testing::read_whole_file(kSamples + "MBBSEMU.DAT");
  // Flipping one bit changes the byte whatever it held. Offset 0xA02 is 5 * 512 + 2, so with
  // 512-byte pages it lies near the start of page 5, the page named in the expected message.
  damaged[0xA02] ^= 0x01;  // the data page's id
  dir.write("damaged.dta", damaged);
  struct Case {
    std::string path;
    std::string message;
  };
  // The cases fail at three stages: finding the file, recognising its header and reading its
  // records. The messages must agree across the commands, although stat reports through its own
  // path and not through for_each_record.
  const Case cases[] = {
      {dir.at("missing.dta"), "medrefs-db: " + dir.at("missing.dta") + ": status 12 (no such file)\n"},
      {dir.at("text.dta"), "medrefs-db: " + dir.at("text.dta") +
                               ": status 30 (not a data file this program reads): no data file signature\n"},
      {dir.at("damaged.dta"), "medrefs-db: " + dir.at("damaged.dta") +
                                  ": status 2 (I/O error or damaged file): data page 5 has a wrong header\n"},
  };
  for (const Case& c : cases) {
    for (auto* command : {&run_stat_command, &run_dump_command, &run_list_command}) {
      std::ostringstream out;
      std::ostringstream err;
      EXPECT_EQ((*command)(c.path, out, err), 1) << c.path;
      EXPECT_EQ(err.str(), c.message) << c.path;
    }
  }
}

// A compressed, encrypted script data base under an owner name, as the accounting productions
// wrote theirs: two records of 128 bytes with the command text at 21, key 0 their first 4 bytes.
std::string owner_database(std::uint8_t access, writer::OwnerCipher cipher) {
  // Only the access flags and the cipher vary between callers. The version, page size, owner name
  // and records stay fixed, so a differing result comes from those two arguments.
  writer::FileDescription d;
  d.version = 0x0500;
  d.page_size = 1024;
  d.compressed = true;
  d.owner = true;
  d.owner_name = "Secret";
  d.owner_access = access;
  d.cipher = cipher;
  writer::KeyDescription key;
  key.segments.push_back({0, 4, writer::KeyType::kString});
  d.keys = {key};
  // The keys R0 and R1 are already in ascending order, so the records come back in the order given
  // here.
  return write_for_test(d, {script_record("R0", "show \"a.pcx\""),
                            script_record("R1", "speak \"b\"")})
      .bytes;
}

TEST(OwnerFiles, DumpAndListOpenThemWithTheOwnerNameAndNeverTellIt) {
  TempDir dir;
  dir.write("owned.dta", owner_database(writer::kOwnerEncrypted, writer::OwnerCipher::kBlockWords));
  const std::string path = dir.at("owned.dta");
  struct Case {
    const char* owner;
    int exit_status;
    std::string out;
    std::string err;
  };
  const std::string refused = "medrefs-db: " + path + ": status 51 (the owner name is missing or "
                              "wrong, or the data is encrypted): ";
  // A missing name and a wrong one share status 51 but differ in the reason. The second case
  // differs from the right name only in the case of its first letter, which shows that names are
  // compared exactly.
  const Case cases[] = {
      {"", 1, "", refused + "the file's owner name is needed to read it\n"},
      {"secret", 1, "", refused + "the owner name does not fit the file\n"},
      {"Secret", 0, "show \"a.pcx\"\nspeak \"b\"\n", ""},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(run_list_command_with_owner(path, c.owner, out, err), c.exit_status) << c.owner;
    EXPECT_EQ(out.str(), c.out) << c.owner;
    EXPECT_EQ(err.str(), c.err) << c.owner;
    std::ostringstream dump_out;
    std::ostringstream dump_err;
    EXPECT_EQ(run_dump_command_with_owner(path, c.owner, dump_out, dump_err), c.exit_status);
    // A refused file must give no output at all, not even part of a record, because the open fails
    // before the first piece is handed on.
    EXPECT_EQ(lines_of(dump_out.str()).size(), c.exit_status == 0 ? 2u : 0u) << c.owner;
    EXPECT_EQ(dump_err.str(), c.err) << c.owner;
  }
}

TEST(OwnerFiles, StatTellsTheOwnerTheAccessAndTheCipherWithoutTheName) {
  TempDir dir;
  struct Case {
    std::uint8_t access;
    writer::OwnerCipher cipher;
    std::vector<std::string> lines;
    int exit_status;
  };
  // The access flags decide what stat can do. Encrypted data that needs the name is described but
  // not read, so the exit status is 1. With reading allowed without the name, the same kind of
  // data is read. The last case names a cipher but lacks the encryption flag, so stat must answer
  // "none".
  const Case cases[] = {
      {writer::kOwnerEncrypted, writer::OwnerCipher::kBlockWords,
       {"owner: set; the owner name is needed to read the file",
        "encryption: every page but the header, a 2-byte key word per 256 bytes",
        "compressed records: yes", "format: pre-6, version 5",
        "readable: no: status 51 (the owner name is missing or wrong, or the data is encrypted): "
        "the file's owner name is needed to read it"},
       1},
      {writer::kOwnerEncrypted | writer::kOwnerReadWithoutName, writer::OwnerCipher::kRepeatingKey,
       {"owner: set; the records may be read without the owner name",
        "encryption: every page but the header, the 8-byte key repeated", "readable: yes, 2 records"},
       0},
      {writer::kOwnerReadWithoutName, writer::OwnerCipher::kRepeatingKey,
       {"owner: set; the records may be read without the owner name", "encryption: none"}, 0},
  };
  for (const Case& c : cases) {
    // Each case overwrites the same file, so it must be written before the command runs.
    dir.write("owned.dta", owner_database(c.access, c.cipher));
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(run_stat_command(dir.at("owned.dta"), out, err), c.exit_status) << int(c.access);
    for (const std::string& line : c.lines) EXPECT_THAT(out.str(), HasSubstr(line + "\n"));
    // Both streams are searched, since the name could slip into the description as well as into a
    // failure message.
    EXPECT_THAT(out.str() + err.str(), ::testing::Not(HasSubstr("Secret")));
  }
}

TEST(StatCommand, DescribesA95FileWithItsSystemDataAndIndexTree) {
  writer::FileDescription d;
  d.format = writer::FileFormat::kV95;
  d.version = 0x0950;
  d.page_size = 4096;
  d.record_length = 128;
  d.system_data = true;
  // Goes with the expected "key 0's index tree: 1" below, which would not stand out if key 0 had
  // tree 0, the number also printed for a file without keys.
  d.system_key_tree_first = true;
  writer::KeyDescription key;
  key.segments.push_back({0, 4, writer::KeyType::kString});
  d.keys = {key};
  std::vector<std::string> records;
  // The numbers 1000 to 1029 all have four digits, so each record is 4 + 124 = 128 bytes, the
  // declared length. They also fill the 4-byte key exactly, which makes the keys distinct and
  // ascending.
  for (int i = 0; i < 30; ++i) records.push_back(std::to_string(1000 + i) + std::string(124, ' '));
  writer::WrittenFile file;
  std::string error;
  // A refused description stops the test here with the writer's reason, before an incomplete file
  // could be blamed on stat.
  ASSERT_TRUE(writer::write_record_file(d, records, file, error)) << error;
  TempDir dir;
  dir.write("new.dta", file.bytes);
  std::ostringstream out;
  std::ostringstream err;
  ASSERT_EQ(run_stat_command(dir.at("new.dta"), out, err), 0) << err.str();
  // The physical length of 138 is 10 bytes more than the record length, and the two are printed
  // separately, so mixing them up would be noticed.
  for (const char* line : {"format: 9.5", "page size: 4096", "record length: 128",
                           "physical record length: 138", "records: 30", "owner: none",
                           "system data: yes", "variable-tail tables: no",
                           "slot bits of a record address: 5", "key 0's index tree: 1",
                           "  segment 1: offset 0, length 4, string, flags 0x0100 extended-type",
                           "readable: yes, 30 records"}) {
    EXPECT_THAT(out.str(), HasSubstr(std::string(line) + "\n"));
  }
}

}  // namespace
}  // namespace medrefs
