// The built programs on compressed data bases under an owner name: medrefs opens without the
// name, as the DOS tool did, and medrefs-db takes it with --owner.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/record_reading.h"
#include "writer/record_writer.h"

namespace medrefs {
namespace {

// The test process writes a small compressed data base of three script records under one owner
// name, then runs the built programs on it. The access byte decides what medrefs can do: with
// kOwnerEncrypted alone it reports file error 51, and with kOwnerReadWithoutName it scans,
// encrypted or not. medrefs-db list opens the encrypted file when given the exact name.
const std::string kMedrefs = MEDREFS_PROGRAM;
const std::string kMedrefsDb = MEDREFS_DB_PROGRAM;

// An empty string gives a blank line: crlf({"a", ""}) is "a\r\n\r\n".
std::string crlf(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

// Script records of 128 bytes, the command text at 21, key 0 a line number in the first bytes;
// compressed, and under the owner name "Tape 7" with the given access byte.
void write_owned_database(const TempDir& dir, const std::string& name, std::uint8_t access) {
  writer::FileDescription d;
  d.version = 0x0500;
  d.page_size = 512;
  d.compressed = true;
  d.owner = true;
  d.owner_name = "Tape 7";
  d.owner_access = access;
  writer::KeyDescription key;
  // The key covers the first six bytes, matching line numbers such as 000001. They rise with the
  // records, so calc gives pic its value before show uses it.
  key.segments.push_back({0, 6, writer::KeyType::kString});
  d.keys = {key};
  dir.write(name, write_for_test(d, {script_record("000000", "calc pic = \"title.pcx\""),
                                     script_record("000001", "show pic"),
                                     script_record("000002", "speak \"hello\"")})
                      .bytes);
}

// The error is told on the console but the status stays 0, and out.txt has by then been created,
// empty.
TEST(OwnerRun, AnOwnerFileThatNeedsItsNameGivesFileError51) {
  TempDir dir;
  write_owned_database(dir, "owned.dta", writer::kOwnerEncrypted);
  const ProcessResult run = run_process({kMedrefs, "OWNED", "OUT.TXT"}, "", dir.path());
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, "A file error: 51 \nWas returned, unable to process.\n");
  EXPECT_EQ(dir.read("out.txt"), "");
}

TEST(OwnerRun, AnOwnerFileReadableWithoutItsNameIsScannedEncryptedOrNot) {
  // The bitwise or yields an int; the cast gives both items one type, as a braced list in a for
  // loop requires.
  for (std::uint8_t access : {writer::kOwnerReadWithoutName,
                              static_cast<std::uint8_t>(writer::kOwnerReadWithoutName | writer::kOwnerEncrypted)}) {
    TempDir dir;
    write_owned_database(dir, "owned.dta", access);
    const ProcessResult run = run_process({kMedrefs, "owned", "out.txt"}, "", dir.path());
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, "Scanning...\n");
    // title.pcx comes up twice, in calc and through show pic, yet is listed and counted once.
    EXPECT_EQ(dir.read("out.txt"),
              crlf({"Pictures:", "title.pcx ", " 1 files.", "", "Animations:", "", " 0 files.", "",
                    "Fonts:", "", " 0 files.", "", "Speech:", "hello ", " 1 files.", ""}))
        << int(access);
  }
}

TEST(OwnerRun, MedrefsDbListTakesTheOwnerNameBeforeOrAfterTheFile) {
  TempDir dir;
  write_owned_database(dir, "owned.dta", writer::kOwnerEncrypted);
  const std::string path = dir.at("owned.dta");
  const std::string listing = "calc pic = \"title.pcx\"\nshow pic\nspeak \"hello\"\n";
  struct Case {
    std::vector<std::string> argv;
    int exit_status;
    std::string out;
  };
  // The name is matched by case, so tape 7 fails. A missing name, a missing file and an unknown
  // option fail too, as do stat and make when given an owner.
  const Case cases[] = {
      {{kMedrefsDb, "list", "--owner", "Tape 7", path}, 0, listing},
      {{kMedrefsDb, "list", path, "--owner=Tape 7"}, 0, listing},
      {{kMedrefsDb, "list", "--owner", "tape 7", path}, 1, ""},
      {{kMedrefsDb, "list", path}, 1, ""},
      {{kMedrefsDb, "list", "--owner"}, 1, ""},
      {{kMedrefsDb, "list", "--owner", "Tape 7"}, 1, ""},
      {{kMedrefsDb, "list", "--name", "Tape 7", path}, 1, ""},
      {{kMedrefsDb, "stat", "--owner", "Tape 7", path}, 1, ""},
      {{kMedrefsDb, "stat", "--owner=Tape 7", path}, 1, ""},
      {{kMedrefsDb, "make", "--owner", "Tape 7", path, path + ".new"}, 1, ""},
  };
  for (const Case& c : cases) {
    const ProcessResult run = run_process(c.argv, "");
    EXPECT_EQ(run.exit_status, c.exit_status) << c.argv.back() << run.err;
    EXPECT_EQ(run.out, c.out) << c.argv.back();
    // Leaving off the first letter catches both Tape 7 and tape 7: messages must not repeat the
    // owner name.
    EXPECT_EQ(run.err.find("ape 7"), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace medrefs
