// The built medrefs-check on a whole production made in a temporary folder: two data bases in
// its scripts folder, files that the records name although the DOS rules take none of them, a
// name whose folder part a subset of the media folders cannot resolve, and the archive that
// gathers everything the production may use.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace medrefs {
namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

// Both program paths are macros that the build has to define as string literals; without them this
// file does not compile.
const std::string kCheck = MEDREFS_CHECK_PROGRAM;
const std::string kMedrefsDb = MEDREFS_DB_PROGRAM;

// The production: prod/SCRIPTS holds two data bases, the media files lie beside it.
void make_production(const TempDir& dir) {
  // Records are numbered from 1 in the order given here, and the expected texts below cite those
  // numbers. A record put in the middle shifts every later one, so add new ones at the end or
  // renumber the expectations.
  make_database_with_tool(kMedrefsDb, dir, "prod/SCRIPTS/HARBOUR.DTA", {
      "calc night = \"NIGHT.PCX\"",                    // 1: stored, not listed here
      "show night at 0 0",                             // 2: lists NIGHT.PCX
      "display \"the font of the sign\" font \"cam12\"",  // 3: the rules take "of"
      "show \"PICS\\STREET03.PCX\" at 0 0",            // 4
      "speak \"rain\"",                                // 5: RAIN.VOC and RAIN.WAV
      "show narr02 at 0 0",                            // 6: no calc assigned narr02
      "SHOW \"logo.pcx\" at 0 0",                      // 7: not read in capitals
  });
  // Record 1 names the same picture as HARBOUR.DTA does, but in small letters, so the report gives
  // it an entry of its own that leads to the same PICS/NIGHT.PCX. No file is made for "bell",
  // which gives the production its one missing name.
  make_database_with_tool(kMedrefsDb, dir, "prod/SCRIPTS/extra.dta", {
      "show \"night.pcx\" at 1 1",  // 1
      "speak \"bell\"",             // 2
  });
  // PICS/street03.pcx is in small letters while record 4 asks for STREET03.PCX, so finding it
  // needs a match that ignores case. No record names PICS/OLD.PCX in any form, which makes it the
  // unused file.
  for (const char* file : {"PICS/NIGHT.PCX", "PICS/street03.pcx", "PICS/LOGO.PCX",
                           "PICS/OLD.PCX", "FONTS/CAM12.FNT", "SPEECH/RAIN.VOC",
                           "SPEECH/RAIN.WAV"}) {
    // Each file holds its own path, so contents differ from file to file and a mixed-up copy would
    // show. PICS/OLD.PCX, for example, is 9 + 12 + 1 = 22 bytes long.
    dir.write(std::string("prod/") + file, std::string("bytes of ") + file + "\n");
  }
}

TEST(CheckProduction, AFolderChecksAllItsDataBasesAndNamedFilesAreMentionedNotUnused) {
  TempDir dir;
  make_production(dir);
  // The program is started in the temporary folder and given the relative name "prod", which is
  // why the expected paths begin with "prod" and not with a folder that changes from run to run.
  const ProcessResult run = run_process({kCheck, "--where", "prod"}, "", dir.path());
  EXPECT_EQ(run.err, "");
  // Status 1 comes with a complete report and an empty error stream: names are unresolved, but the
  // run itself worked. The refusal in the next test gives 2.
  EXPECT_EQ(run.exit_status, 1);
  // The whole output is compared, so order and blank lines count too. The totals count names, not
  // files: found is 3 because NIGHT.PCX and night.pcx are two entries for one file, and
  // undetermined is 2 because UnDetermined stands once under pictures and once under fonts.
  EXPECT_EQ(run.out,
      "Data bases: prod/SCRIPTS/HARBOUR.DTA (7 records), prod/SCRIPTS/extra.dta (2 records)\n"
      "Media: prod\n"
      "\n"
      "Pictures:\n"
      "  NIGHT.PCX: PICS/NIGHT.PCX\n"
      "      SCRIPTS/HARBOUR.DTA:2: show night at 0 0\n"
      "  PICS\\STREET03.PCX: PICS/street03.pcx\n"
      "      SCRIPTS/HARBOUR.DTA:4: show \"PICS\\STREET03.PCX\" at 0 0\n"
      "  UnDetermined: UNDETERMINED\n"
      "      SCRIPTS/HARBOUR.DTA:6: show narr02 at 0 0 (unset: narr02)\n"
      "  night.pcx: PICS/NIGHT.PCX\n"
      "      SCRIPTS/extra.dta:1: show \"night.pcx\" at 1 1\n"
      "\n"
      "Animations:\n"
      "  (none)\n"
      "\n"
      "Fonts:\n"
      "  UnDetermined: UNDETERMINED\n"
      "      SCRIPTS/HARBOUR.DTA:3: display \"the font of the sign\" font \"cam12\" (unset: of)\n"
      "\n"
      "Speech:\n"
      "  bell: MISSING\n"
      "      SCRIPTS/extra.dta:2: speak \"bell\"\n"
      "  rain: AMBIGUOUS: SPEECH/RAIN.VOC, SPEECH/RAIN.WAV\n"
      "      SCRIPTS/HARBOUR.DTA:5: speak \"rain\"\n"
      "\n"
      "Mentioned:\n"
      "  FONTS/CAM12.FNT: display-font\n"
      "      SCRIPTS/HARBOUR.DTA:3: display \"the font of the sign\" font \"cam12\"\n"
      "  PICS/LOGO.PCX: letter-case\n"
      "      SCRIPTS/HARBOUR.DTA:7: SHOW \"logo.pcx\" at 0 0\n"
      "\n"
      "Unused:\n"
      "  PICS/OLD.PCX\n"
      "\n"
      "Warnings:\n"
      "  SCRIPTS/HARBOUR.DTA:1, capital-extension: calc night = \"NIGHT.PCX\" (not listed by "
      "this calc, listed through SCRIPTS/HARBOUR.DTA:2)\n"
      "  SCRIPTS/HARBOUR.DTA:3, display-font: display \"the font of the sign\" font \"cam12\" "
      "(took \"of\" (UnDetermined); the font argument \"cam12\" is not in the report)\n"
      "  SCRIPTS/HARBOUR.DTA:7, letter-case: SHOW \"logo.pcx\" at 0 0\n"
      "\n"
      "found 3, missing 1, ambiguous 1, undetermined 2, mentioned 2, unused 1, warnings 3\n");
}

TEST(CheckProduction, NoDataBaseOfTheProductionIsEverWrittenOver) {
  TempDir dir;
  make_production(dir);
  const std::string before = dir.read("prod/SCRIPTS/extra.dta");
  // A relative link target is resolved from the folder that holds the link, here the top of the
  // temporary folder. The output name thus differs from the data base's path, and only following
  // the link shows that both are one file.
  fs::create_symlink("prod/SCRIPTS/extra.dta", dir.at("out.zip"));
  // With --force given, an existing out.zip is no reason to refuse by itself, so the refusal must
  // come from the data base behind it.
  const ProcessResult run =
      run_process({kCheck, "--gather", "out.zip", "--force", "prod"}, "", dir.path());
  EXPECT_EQ(run.exit_status, 2);
  EXPECT_EQ(run.err, "medrefs-check: out.zip is a data base being checked: nothing is written\n");
  EXPECT_EQ(dir.read("prod/SCRIPTS/extra.dta"), before);
}

TEST(CheckProduction, ChosenDataBasesAreCheckedAlone) {
  TempDir dir;
  make_production(dir);
  // The path after --database is taken from inside the production folder: SCRIPTS/extra.dta is
  // reported as prod/SCRIPTS/extra.dta.
  const ProcessResult run =
      run_process({kCheck, "--database", "SCRIPTS/extra.dta", "prod"}, "", dir.path());
  EXPECT_EQ(run.err, "");
  EXPECT_THAT(run.out, ::testing::StartsWith("Data base: prod/SCRIPTS/extra.dta (2 records)\n"
                                             "Media: prod\n"));
  // Without the other data base's records, nothing names these files; the data base left out
  // is a file of the folder like any other.
  EXPECT_THAT(run.out, HasSubstr("Unused:\n  FONTS/CAM12.FNT\n  PICS/LOGO.PCX\n  PICS/OLD.PCX\n"
                                 "  PICS/street03.pcx\n  SCRIPTS/HARBOUR.DTA\n  SPEECH/RAIN.VOC\n"
                                 "  SPEECH/RAIN.WAV\n"));
}

TEST(CheckProduction, ASubsetOfTheMediaFoldersGivesNearFilesInTextAndJson) {
  TempDir dir;
  make_production(dir);
  const std::vector<std::string> args = {kCheck, "--media", "prod/PICS", "--media",
                                         "prod/SPEECH", "prod/SCRIPTS/HARBOUR.DTA"};
  const ProcessResult text = run_process(args, "", dir.path());
  EXPECT_THAT(text.out, HasSubstr("  PICS\\STREET03.PCX: MISSING (near: prod/PICS/street03.pcx)\n"));
  // The near file is no unused one; the record that names it says why it was not taken.
  EXPECT_THAT(text.out, HasSubstr("Mentioned:\n  prod/PICS/LOGO.PCX: letter-case\n"
                                  "      record 7: SHOW \"logo.pcx\" at 0 0\n"
                                  "  prod/PICS/street03.pcx: folder-part\n"
                                  "      record 4: show \"PICS\\STREET03.PCX\" at 0 0\n"
                                  "\nUnused:\n  prod/PICS/OLD.PCX\n\n"));
  std::vector<std::string> json_args = args;
  // The option goes in right behind the program name, ahead of the data base argument; working on
  // a copy keeps both runs otherwise identical.
  json_args.insert(json_args.begin() + 1, "--json");
  const ProcessResult json = run_process(json_args, "", dir.path());
  const nlohmann::json doc = nlohmann::json::parse(json.out);
  // Inside the raw string a double backslash is JSON's escape for one, so the name reads
  // PICS\STREET03.PCX. Key order within an object does not matter to the comparison, but the order
  // of the array does.
  const nlohmann::json expected_references = nlohmann::json::parse(R"([
    {"kind": "pictures", "name": "NIGHT.PCX", "status": "found", "path": "prod/PICS/NIGHT.PCX",
     "in_report": true, "records": [2]},
    {"kind": "pictures", "name": "PICS\\STREET03.PCX", "status": "missing",
     "near": ["prod/PICS/street03.pcx"], "in_report": true, "records": [4]},
    {"kind": "pictures", "name": "UnDetermined", "status": "undetermined",
     "unset": [{"record": 6, "word": "narr02"}], "in_report": true, "records": [6]},
    {"kind": "fonts", "name": "UnDetermined", "status": "undetermined",
     "unset": [{"record": 3, "word": "of"}], "in_report": true, "records": [3]},
    {"kind": "speech", "name": "rain", "status": "ambiguous",
     "candidates": ["prod/SPEECH/RAIN.VOC", "prod/SPEECH/RAIN.WAV"], "in_report": true,
     "records": [5]}])");
  EXPECT_EQ(doc["references"], expected_references);
  EXPECT_EQ(doc["mentioned"], nlohmann::json::parse(R"([
    {"path": "prod/PICS/LOGO.PCX", "records": [7], "reason": "letter-case"},
    {"path": "prod/PICS/street03.pcx", "records": [4], "reason": "folder-part"}])"));
  EXPECT_EQ(doc["unused"], nlohmann::json::parse(R"(["prod/PICS/OLD.PCX"])"));
  // Record 1 only assigns the name; listed_by points to record 2, whose "show night" puts it in
  // the report.
  EXPECT_EQ(doc["warnings"][0], nlohmann::json::parse(R"(
    {"record": 1, "kind": "capital-extension", "text": "calc night = \"NIGHT.PCX\"",
     "name": "NIGHT.PCX", "listed_by": 2})"));
  EXPECT_EQ(doc["warnings"][1], nlohmann::json::parse(R"(
    {"record": 3, "kind": "display-font",
     "text": "display \"the font of the sign\" font \"cam12\"", "name": "cam12", "took": "of",
     "took_value": "UnDetermined"})"));
  EXPECT_EQ(doc["counts"]["mentioned"], 2);
}

TEST(CheckProduction, SeveralDataBasesNameTheirRecordsInJson) {
  TempDir dir;
  make_production(dir);
  // The third data base repeats both names of extra.dta at the same record numbers, so a number
  // alone cannot tell which data base is meant.
  make_database_with_tool(kMedrefsDb, dir, "prod/SCRIPTS/more.dta", {"show \"night.pcx\"", "speak \"bell\""});
  const ProcessResult run = run_process({kCheck, "--json", "prod"}, "", dir.path());
  const nlohmann::json doc = nlohmann::json::parse(run.out);
  EXPECT_EQ(doc["databases"], nlohmann::json::parse(R"([
    {"path": "prod/SCRIPTS/HARBOUR.DTA", "records": 7},
    {"path": "prod/SCRIPTS/extra.dta", "records": 2},
    {"path": "prod/SCRIPTS/more.dta", "records": 2}])"));
  // If no reference matches, this stays null and the expectations below fail on a null value. The
  // name is compared with its case, so the NIGHT.PCX entry of HARBOUR.DTA is passed over.
  nlohmann::json night;
  for (const nlohmann::json& reference : doc["references"]) {
    if (reference["name"] == "night.pcx") night = reference;
  }
  // Record 1 of both data bases folds into a single 1 here; the "databases" list keeps them apart.
  EXPECT_EQ(night["records"], nlohmann::json::parse("[1]"));
  EXPECT_EQ(night["databases"], nlohmann::json::parse(R"([
    {"path": "prod/SCRIPTS/extra.dta", "records": [1]},
    {"path": "prod/SCRIPTS/more.dta", "records": [1]}])"));
}

// The lines of a MANIFEST.tsv below its head, by path: size, reason, what brought it.
std::map<std::string, std::vector<std::string>> manifest_of(const std::string& text) {
  std::map<std::string, std::vector<std::string>> rows;
  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "path\tsize\treason\tbrought by");
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::istringstream parts(line);
    for (std::string field; std::getline(parts, field, '\t');) fields.push_back(field);
    // Reading up to a tab yields no last field when the line ends in one, so a row with nothing
    // under "brought by" splits into three. The empty fourth is put back so that index 2 of the
    // stored row exists.
    if (fields.size() == 3) fields.emplace_back();
    // A fatal ASSERT is not possible in a function that returns a value, so a malformed line is
    // reported and reading goes on.
    EXPECT_EQ(fields.size(), 4u) << line;
    // The path becomes the key, which leaves size at index 0, reason at 1 and what brought the
    // file at 2.
    rows[fields[0]] = {fields.begin() + 1, fields.end()};
  }
  return rows;
}

TEST(CheckProduction, TheArchiveHoldsEveryFileTheProductionMayUseWithItsReason) {
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> reasons;  // every file gathered but the three lists
  };
  const std::map<std::string, std::string> may_use = {
      {"SCRIPTS/HARBOUR.DTA", "database"}, {"SCRIPTS/extra.dta", "database"},
      {"PICS/NIGHT.PCX", "found"},         {"PICS/street03.pcx", "found"},
      {"SPEECH/RAIN.VOC", "ambiguous"},    {"SPEECH/RAIN.WAV", "ambiguous"},
      {"FONTS/CAM12.FNT", "mentioned"},    {"PICS/LOGO.PCX", "mentioned"}};
  // Adding --with-unused changes nothing but this: eight gathered files become nine.
  std::map<std::string, std::string> whole = may_use;
  whole["PICS/OLD.PCX"] = "unused";
  const Case cases[] = {
      {{"--gather", "out.tar", "prod"}, may_use},
      {{"--gather", "out.tar", "--with-unused", "prod"}, whole},
  };
  for (const Case& c : cases) {
    // The argument count, 3 or 4, is enough to tell in a failure message which case was running.
    SCOPED_TRACE(c.args.size());
    // A new folder for each case keeps the first case's out.tar and unpacked files out of the
    // second.
    TempDir dir;
    make_production(dir);
    std::vector<std::string> argv = {kCheck};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const ProcessResult run = run_process(argv, "", dir.path());
    EXPECT_EQ(run.exit_status, 1) << run.err;
    fs::create_directories(dir.at("x"));
    // Unpacking in x puts MANIFEST.tsv directly below it, as the archive has no top folder of its
    // own. Nothing after this makes sense without the files, hence the fatal check.
    ASSERT_EQ(run_process({"/usr/bin/tar", "-xf", dir.at("out.tar")}, "", dir.at("x")).exit_status,
              0);
    const auto manifest = manifest_of(dir.read("x/MANIFEST.tsv"));
    std::map<std::string, std::string> reasons;
    for (const auto& entry : fs::recursive_directory_iterator(dir.at("x"))) {
      if (!entry.is_regular_file()) continue;
      const std::string path = fs::relative(entry.path(), dir.at("x")).string();
      // The three lists describe the archive and have no rows in the manifest, so they are left
      // out before the lookup.
      if (path == "MANIFEST.tsv" || path == "SHA256SUMS" || path == "MISSING.txt") continue;
      const auto row = manifest.find(path);
      // This has to be fatal, since the next lines read through the iterator.
      ASSERT_NE(row, manifest.end()) << path << " is not in MANIFEST.tsv";
      EXPECT_EQ(row->second[0], std::to_string(fs::file_size(entry.path()))) << path;
      reasons[path] = row->second[1];
    }
    EXPECT_EQ(reasons, c.reasons);
    // Each unpacked file was found in the manifest above, so equal counts leave no room for a row
    // without a file.
    EXPECT_EQ(manifest.size(), c.reasons.size()) << "a line for a file not in the archive";
    EXPECT_EQ(manifest.at("SPEECH/RAIN.WAV")[2], "speech rain (record 5)");
    EXPECT_EQ(manifest.at("FONTS/CAM12.FNT")[2], "records 3 (display-font)");
    EXPECT_EQ(dir.read("x/MISSING.txt"),
              "undetermined pictures UnDetermined\n"
              "undetermined fonts UnDetermined\n"
              "missing speech bell\n"
              "ambiguous speech rain: SPEECH/RAIN.VOC, SPEECH/RAIN.WAV\n");
  }
}

TEST(CheckProduction, AMissingNameListsItsNearFilesInMissingTxt) {
  TempDir dir;
  make_production(dir);
  // An output name without an archive ending gives a plain folder, which the checks below read
  // directly.
  const ProcessResult run =
      run_process({kCheck, "--gather", "out", "--media", "prod/PICS", "--media", "prod/SPEECH",
                   "prod/SCRIPTS/HARBOUR.DTA"}, "", dir.path());
  EXPECT_EQ(run.exit_status, 1) << run.err;
  // Paths in the gathered folder start below the media folder, so the near file is street03.pcx
  // here, where the text report says prod/PICS/street03.pcx.
  EXPECT_THAT(dir.read("out/MISSING.txt"),
              HasSubstr("missing pictures PICS\\STREET03.PCX (near: street03.pcx)\n"));
  // The manifest writes a backslash doubled, unlike MISSING.txt. One row carries both causes, the
  // missing name and the record's folder part, and its reason is "near" rather than "mentioned".
  EXPECT_THAT(dir.read("out/MANIFEST.tsv"),
              HasSubstr("street03.pcx\t" +
                        std::to_string(fs::file_size(dir.at("prod/PICS/street03.pcx"))) +
                        "\tnear\tpictures PICS\\\\STREET03.PCX (record 4); records 4 "
                        "(folder-part)\n"));
  EXPECT_EQ(dir.read("out/street03.pcx"), dir.read("prod/PICS/street03.pcx"));
}

}  // namespace
}  // namespace medrefs
