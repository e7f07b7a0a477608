// The built medrefs-check on productions made in a temporary folder: a data base made with
// medrefs-db make among media files, the exact output compared.
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/record_reading.h"
#include "writer/record_writer.h"

namespace medrefs {
namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

// Runs the checker as a separate process and pins its standard output, standard error and exit
// status. A data base is made in a TempDir by medrefs-db, or by the record writer for an owner
// file. Media files are put around it, and the checker runs with that folder as working directory,
// so the expected paths stay relative. Status 0 goes with every name found, 1 with names left
// open, 2 with a check that could not be done. kScript, make_production and kProductionCheck
// describe one production and have to change together.
const std::string kCheck = MEDREFS_CHECK_PROGRAM;
const std::string kMedrefsDb = MEDREFS_DB_PROGRAM;

// A production with a name of every status: in the folder prod, its data base GAME.DTA
// among media files in capitals, as DOS left them.
const std::vector<std::string> kScript = {
    "show \"title.pcx\" at 0 0",  // 1: found, in other case
    "show \"Logo.pcx\" at 0 0",   // 2: found in exactly its case, LOGO.PCX loses
    "animate \"boat\" loop 1",    // 3: ambiguous, BOAT.FLC and BOAT.FLI
    "show \"gone.pcx\" at 0 0",   // 4: missing
    "show nope at 0 0",           // 5: undetermined
    "font \"cam50\"",             // 6
    "speak \"hello\" \"gone\"",   // 7: found, missing
    "calc pic = \"title.pcx\"",   // 8
    "show pic at 1 1",            // 9
};

void make_production(const TempDir& dir) {
  make_database_with_tool(kMedrefsDb, dir, "prod/GAME.DTA", kScript);
  // This needs a file system that tells letter case apart: otherwise Logo.pcx and LOGO.PCX would
  // be one file. BOAT.FLI is written before BOAT.FLC, yet the expected text lists FLC first, so
  // the order of making must not show.
  for (const char* file : {"PICS/TITLE.PCX", "PICS/Logo.pcx", "PICS/LOGO.PCX", "PICS/OLD.PCX",
                           "ANIM/BOAT.FLI", "ANIM/BOAT.FLC", "FONTS/CAM50.FNT",
                           "SPEECH/HELLO.VOC"}) {
    dir.write(std::string("prod/") + file, std::string("bytes of ") + file + "\n");
  }
}

// Found are Logo.pcx, title.pcx, cam50 and hello; missing are gone.pcx and the speech gone. Of the
// 8 media files 4 are found, 2 are candidates for boat, 1 is mentioned and 1 unused, so a
// candidate is not also unused. Names sort by byte, capitals before small letters.
const std::string kProductionCheck =
    "Data base: prod/GAME.DTA (9 records)\n"
    "Media: prod\n"
    "\n"
    "Pictures:\n"
    "  Logo.pcx: PICS/Logo.pcx\n"
    "  UnDetermined: UNDETERMINED\n"
    "  gone.pcx: MISSING\n"
    "  title.pcx: PICS/TITLE.PCX\n"
    "\n"
    "Animations:\n"
    "  boat: AMBIGUOUS: ANIM/BOAT.FLC, ANIM/BOAT.FLI\n"
    "\n"
    "Fonts:\n"
    "  cam50: FONTS/CAM50.FNT\n"
    "\n"
    "Speech:\n"
    "  gone: MISSING\n"
    "  hello: SPEECH/HELLO.VOC\n"
    "\n"
    "Mentioned:\n"
    "  PICS/LOGO.PCX: other\n"
    "      record 2: show \"Logo.pcx\" at 0 0\n"
    "\n"
    "Unused:\n"
    "  PICS/OLD.PCX\n"
    "\n"
    "Warnings:\n"
    "  (none)\n"
    "\n"
    "found 4, missing 2, ambiguous 1, undetermined 1, mentioned 1, unused 1, warnings 0\n";

TEST(CheckRun, AProductionShowsEveryStatusAndExitsWithOne) {
  TempDir dir;
  make_production(dir);
  // The data base found by the DOS rules: "\" a separator, any case, ".dta" added.
  const ProcessResult run = run_process({kCheck, "PROD\\game"}, "", dir.path());
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, kProductionCheck);
  EXPECT_EQ(run.exit_status, 1);
}

TEST(CheckRun, AProductionsFolderStandsForItsOneDataBase) {
  TempDir dir;
  make_production(dir);
  const ProcessResult run = run_process({kCheck, "Prod"}, "", dir.path());
  // Naming the folder gives the same bytes as naming the file, and Prod is shown as prod, its name
  // on the disk.
  EXPECT_EQ(run.out, kProductionCheck);
  EXPECT_EQ(run.exit_status, 1);
  // The copy is a second data base, so the folder no longer stands for just one; both are then
  // checked in one run and the heading turns plural.
  fs::copy_file(dir.at("prod/GAME.DTA"), dir.at("prod/old.dta"));
  const ProcessResult two = run_process({kCheck, "prod"}, "", dir.path());
  EXPECT_EQ(two.err, "");
  EXPECT_THAT(two.out, ::testing::StartsWith("Data bases: prod/GAME.DTA (9 records), "
                                             "prod/old.dta (9 records)\nMedia: prod\n"));
  EXPECT_EQ(two.exit_status, 1);
  fs::create_directories(dir.at("empty/PICS"));
  const ProcessResult none = run_process({kCheck, "empty"}, "", dir.path());
  EXPECT_EQ(none.err, "medrefs-check: no data base in the folder empty: no file there or below "
                      "it has a name ending in .dta\n");
  EXPECT_EQ(none.exit_status, 2);
}

TEST(CheckRun, ExtensionsForAKindSettleAnAmbiguousName) {
  TempDir dir;
  make_production(dir);
  // With only .fli and .gif for animations, BOAT.FLC is no candidate any more and boat is found.
  // The file moves to Mentioned under record 3, not to Unused. The status stays 1, as gone.pcx,
  // gone and nope are still open.
  const ProcessResult run =
      run_process({kCheck, "--ext", "animations=.fli,.gif", "prod/GAME.DTA"}, "", dir.path());
  EXPECT_THAT(run.out, HasSubstr("Animations:\n  boat: ANIM/BOAT.FLI\n"));
  EXPECT_THAT(run.out, HasSubstr("Mentioned:\n  ANIM/BOAT.FLC: other\n"
                                 "      record 3: animate \"boat\" loop 1\n"
                                 "  PICS/LOGO.PCX: other\n"));
  EXPECT_EQ(run.exit_status, 1);
}

TEST(CheckRun, WhereListsTheRecordsOfEachName) {
  TempDir dir;
  make_production(dir);
  const ProcessResult run = run_process({kCheck, "--where", "prod/game"}, "", dir.path());
  // Record 8 puts the name in pic and record 9 shows it through pic, so both count for title.pcx
  // beside record 1. The Animations heading pins that no further record or picture follows.
  EXPECT_THAT(run.out, HasSubstr("  title.pcx: PICS/TITLE.PCX\n"
                                 "      record 1: show \"title.pcx\" at 0 0\n"
                                 "      record 8: calc pic = \"title.pcx\"\n"
                                 "      record 9: show pic at 1 1\n"
                                 "\nAnimations:\n"));
  EXPECT_THAT(run.out, HasSubstr("  gone: MISSING\n      record 7: speak \"hello\" \"gone\"\n"));
}

TEST(CheckRun, TheJsonDocumentHoldsTheWholeCheck) {
  TempDir dir;
  make_production(dir);
  // A second cam50 in another media folder makes the font ambiguous, so 4 found and 1 ambiguous
  // become 3 and 2.
  dir.write("more/FONTS/CAM50.FNT", "a second cam50\n");
  const ProcessResult run = run_process({kCheck, "--json", "--media", "prod", "--media", "more",
                                         "prod/GAME.DTA"}, "", dir.path());
  EXPECT_EQ(run.exit_status, 1);
  // Both sides are parsed, so spacing and key order do not matter, but the order inside arrays
  // does. The candidates for cam50 follow the --media options, prod before more, not the alphabet.
  const nlohmann::json expected = nlohmann::json::parse(R"({
    "version": 1, "database": "prod/GAME.DTA", "media": ["prod", "more"],
    "references": [
      {"kind": "pictures", "name": "Logo.pcx", "status": "found", "path": "prod/PICS/Logo.pcx",
       "in_report": true, "records": [2]},
      {"kind": "pictures", "name": "UnDetermined", "status": "undetermined",
       "unset": [{"record": 5, "word": "nope"}], "in_report": true, "records": [5]},
      {"kind": "pictures", "name": "gone.pcx", "status": "missing", "in_report": true,
       "records": [4]},
      {"kind": "pictures", "name": "title.pcx", "status": "found", "path": "prod/PICS/TITLE.PCX",
       "in_report": true, "records": [1, 8, 9]},
      {"kind": "animations", "name": "boat", "status": "ambiguous",
       "candidates": ["prod/ANIM/BOAT.FLC", "prod/ANIM/BOAT.FLI"],
       "in_report": true, "records": [3]},
      {"kind": "fonts", "name": "cam50", "status": "ambiguous",
       "candidates": ["prod/FONTS/CAM50.FNT", "more/FONTS/CAM50.FNT"],
       "in_report": true, "records": [6]},
      {"kind": "speech", "name": "gone", "status": "missing", "in_report": true, "records": [7]},
      {"kind": "speech", "name": "hello", "status": "found", "path": "prod/SPEECH/HELLO.VOC",
       "in_report": true, "records": [7]}],
    "mentioned": [{"path": "prod/PICS/LOGO.PCX", "records": [2], "reason": "other"}],
    "unused": ["prod/PICS/OLD.PCX"],
    "warnings": [],
    "counts": {"found": 3, "missing": 2, "ambiguous": 2, "undetermined": 1, "mentioned": 1,
               "unused": 1, "warnings": 0}})");
  EXPECT_EQ(nlohmann::json::parse(run.out), expected) << run.out;
}

TEST(CheckRun, EveryKindOfWarningNamesItsRecordAndCommand) {
  TempDir dir;
  // Records 1 to 3 cause one warning each, and their names are not counted: the p names alone make
  // up the 1000 missing below.
  std::vector<std::string> script = {
      "SHOW \"a.pcx\" at 0 0",      // 1
      "  show \"b.pcx\" at 0 0",    // 2
      "calc pic = \"C.PCX\"",       // 3
  };
  // With pic, 999 variables fill the table.
  for (int i = 1; i <= 998; ++i) script.push_back("calc v" + std::to_string(i) + " = \"1\"");
  // pic and v1 to v998 come from records 3 to 1001, so this one asks for the 1000th variable.
  script.push_back("calc lost = \"1\"");  // 1002
  // The names run from p1001 to p2000 in records 1003 to 2002. Starting at 1001 gives them all
  // four digits, so they sort in number order and p2000.pcx is the one left over.
  for (int i = 1; i <= 1000; ++i) {
    script.push_back("show \"p" + std::to_string(1000 + i) + ".pcx\"");
  }
  make_database_with_tool(kMedrefsDb, dir, "game.dta", script);
  const ProcessResult run = run_process({kCheck, "game"}, "", dir.path());
  const std::size_t warnings = run.out.find("Warnings:\n");
  // Checked first because substr would throw on npos.
  ASSERT_NE(warnings, std::string::npos);
  EXPECT_EQ(run.out.substr(warnings),
      "Warnings:\n"
      "  record 1, letter-case: SHOW \"a.pcx\" at 0 0\n"
      "  record 2, leading-blank:   show \"b.pcx\" at 0 0\n"
      "  record 3, capital-extension: calc pic = \"C.PCX\" (not listed by this calc)\n"
      "  record 1002, table-full: calc lost = \"1\" (variable lost not stored: table full)\n"
      "  record 2002, list-full: show \"p2000.pcx\" (p2000.pcx not in the report: list full)\n"
      "\n"
      "found 0, missing 1000, ambiguous 0, undetermined 0, mentioned 0, unused 0, warnings 5\n");
  // Checked all the same, past the report's 999 names.
  EXPECT_NE(run.out.find("  p1999.pcx: MISSING\n  p2000.pcx: MISSING (not in the report: list "
                         "full)\n\nAnimations:\n"), std::string::npos);
}

TEST(CheckRun, NamesAreReadAsCodePage437AndShownEscapedWhenUnprintable) {
  TempDir dir;
  // The byte 82 is é in code page 437; the file below has the same letter in UTF-8, as c3 a9. A
  // hex escape reads on over hex digits, so the "." and "[" after these are what ends them.
  make_database_with_tool(kMedrefsDb, dir, "game.dta", {"show \"caf\x82.pcx\"", "show \"bad\x1b[2J.pcx\""});
  dir.write("caf\xc3\xa9.pcx", "");
  const ProcessResult run = run_process({kCheck, "game.dta"}, "", dir.path());
  // The printable é comes out as itself, the escape byte as four plain characters.
  EXPECT_THAT(run.out, HasSubstr("  bad\\x1b[2J.pcx: MISSING\n"
                                 "  caf\xc3\xa9.pcx: caf\xc3\xa9.pcx\n"));
}

TEST(CheckRun, LinksAreFollowedButNeverRoundALoop) {
  TempDir dir;
  make_database_with_tool(kMedrefsDb, dir, "prod/game.dta", {"show \"far.pcx\"", "show \"near.pcx\""});
  dir.write("elsewhere/FAR.PCX", "");
  dir.write("prod/PICS/NEAR.PCX", "");
  // A relative target is read from the folder holding the link, so this one leads out of prod.
  // FAR.PCX is reported by its path through the link.
  fs::create_directory_symlink("../elsewhere", dir.at("prod/LINKED"));
  fs::create_directory_symlink("..", dir.at("prod/PICS/UP"));  // back into prod: a loop
  // The same file by a second path is one file, found once and never unused.
  fs::create_symlink("NEAR.PCX", dir.at("prod/PICS/ALSO.PCX"));
  // ALSO.PCX sorts before NEAR.PCX and NEAR2.PCX after it, so the links must stay out of Unused on
  // either side of the real file.
  fs::create_symlink("NEAR.PCX", dir.at("prod/PICS/NEAR2.PCX"));
  const ProcessResult run = run_process({kCheck, "prod/game"}, "", dir.path());
  EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
  EXPECT_THAT(run.out, HasSubstr("  far.pcx: LINKED/FAR.PCX\n  near.pcx: PICS/NEAR.PCX\n"));
  EXPECT_THAT(run.out, HasSubstr("Unused:\n  (none)\n"));
}

TEST(CheckRun, EveryFileFoundGivesExitStatusZero) {
  TempDir dir;
  make_database_with_tool(kMedrefsDb, dir, "game.dta", {"show \"a.pcx\"", "font \"cam\""});
  dir.write("A.PCX", "");
  // Without --media the data base's own folder is searched, subfolders included, and cam is
  // completed to CAM.FNT.
  dir.write("F/CAM.FNT", "");
  const ProcessResult run = run_process({kCheck, "game.dta"}, "", dir.path());
  EXPECT_THAT(run.out, HasSubstr("found 2, missing 0, ambiguous 0, undetermined 0, mentioned 0, unused 0"));
  EXPECT_EQ(run.exit_status, 0);
}

TEST(CheckRun, FailuresEndWithStatusTwoAndAMessageOnTheStandardError) {
  TempDir dir;
  // Named alone, this file gives status 30. Beside a wrong option or media folder the other
  // message comes out, so those are looked at before its content.
  dir.write("notes.dta", std::string(2048, 'x'));
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // The first row shows a name tried as typed, then in small letters with .dta added. The rows
  // with the bytes 1b and 07 pin that arguments are escaped before they are shown.
  const Case cases[] = {
      {{"Missing"}, "medrefs-check: no data base Missing (tried Missing missing.dta)\n"},
      {{"notes"}, "medrefs-check: notes.dta: status 30 (not a data file this program reads): "
                  "no data file signature\n"},
      {{"--media", "nowhere", "notes.dta"}, "medrefs-check: nowhere: no such folder\n"},
      {{"--media", "notes.dta", "notes.dta"}, "medrefs-check: notes.dta: not a folder\n"},
      {{"--media", "notes.dta/x", "notes.dta"}, "medrefs-check: notes.dta/x: Not a directory\n"},
      {{"--ext", "movies=.fli", "notes.dta"},
       "medrefs-check: --ext movies=.fli: the kind is one of pictures, animations, fonts, "
       "speech\n"},
      {{"--force", "notes.dta"}, "medrefs-check: --force requires --gather\n"
                                 "Run with --help for more information.\n"},
      {{}, "medrefs-check: DATABASE is required\nRun with --help for more information.\n"},
      {{"--e\x1b[2Jx", "notes.dta"},
       "medrefs-check: The following argument was not expected: --e\\x1b[2Jx\n"
       "Run with --help for more information.\n"},
      {{"--ext", "pictures=\x07", "notes.dta"},
       "medrefs-check: --ext pictures=\\x07: each extension is a dot and letters, like .fli\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {kCheck};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const ProcessResult run = run_process(argv, "", dir.path());
    SCOPED_TRACE(c.err);
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
  }
}

// Script records under the owner name "Tape 7", whose pages need the name to be read.
void write_owned_database(const TempDir& dir, const std::string& name) {
  writer::FileDescription d;
  d.version = 0x0500;
  d.page_size = 512;
  d.record_length = 128;
  d.owner = true;
  d.owner_name = "Tape 7";
  d.owner_access = writer::kOwnerEncrypted;
  writer::KeyDescription key;
  // The key is the first six bytes, as long as the numbers 000000 and 000001 below, so key order
  // is script order.
  key.segments.push_back({0, 6, writer::KeyType::kString});
  d.keys = {key};
  dir.write(name,
      write_for_test(d, {script_record("000000", "show \"title.pcx\""),
                         script_record("000001", "speak \"hello\"")})
          .bytes);
}

TEST(CheckRun, AnOwnerFileIsReadWithItsOwnerName) {
  TempDir dir;
  write_owned_database(dir, "owned.dta");
  dir.write("TITLE.PCX", "");
  dir.write("HELLO.VOC", "");
  const ProcessResult with_name = run_process({kCheck, "--owner", "Tape 7", "owned"}, "",
                                              dir.path());
  EXPECT_EQ(with_name.exit_status, 0) << with_name.err;
  EXPECT_THAT(with_name.out, HasSubstr("Pictures:\n  title.pcx: TITLE.PCX\n"));
  EXPECT_THAT(with_name.out, HasSubstr("Speech:\n  hello: HELLO.VOC\n"));
  // No name and a wrong name end alike, with status 51 and no part of the records shown. The
  // vector type is spelled out because the loop could not deduce one from nested braces alone.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{kCheck, "owned"},
        std::vector<std::string>{kCheck, "--owner", "Tape 8", "owned"}}) {
    const ProcessResult refused = run_process(args, "", dir.path());
    EXPECT_EQ(refused.exit_status, 2);
    EXPECT_THAT(refused.err, ::testing::StartsWith("medrefs-check: owned.dta: status 51 ("));
    EXPECT_EQ(refused.out, "");
  }
}

TEST(CheckRun, HelpAndVersionGoToTheStandardOutput) {
  // --help and --version are answered without a data base, though DATABASE is required otherwise.
  const ProcessResult help = run_process({kCheck, "--help"}, "");
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_THAT(help.out, HasSubstr("Usage: medrefs-check [OPTIONS] DATABASE"));
  EXPECT_THAT(help.out, HasSubstr("--gather DEST"));
  const ProcessResult version = run_process({kCheck, "--version"}, "");
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_THAT(version.out, ::testing::StartsWith("medrefs-check "));
}

}  // namespace
}  // namespace medrefs
