// The built medrefs with its answers piped in: the exact console bytes, the files it creates,
// keeps or replaces, and its exit status. Every run here ends before the data base is read, or
// at a data base that does not exist.
#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/app_child.h"
#include "tests/support/app_env.h"
#include "tests/support/dialogue_texts.h"
#include "tests/support/process.h"

namespace medrefs {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAreArray;

// The tests start medrefs in a fresh folder with some words and piped answers, then compare the
// console text, the exit status and the files left. The first word is the data base and the second
// the output; what is missing is asked for in that order. The output is settled before the data
// base is looked up, so many runs name a data base that is not there and end at that message.
// Others copy in a sample to carry a report to a full device or a spooler, with a substitute lp
// put on PATH through ScopedPath.
const std::string kMedrefs = MEDREFS_PROGRAM;

// The newline belongs to the text compared after a run; the Ctrl-C test cuts it off while it waits
// for the question.
const std::string kReplace = "File already exists, replace it (Y/N)? \n";

// Folders are listed as well as files, by path relative to the test folder. The iteration order is
// unspecified, so lists of several names are compared unordered.
std::vector<std::string> entries(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
    names.push_back(entry.path().lexically_relative(dir.path()).string());
  }
  return names;
}

std::string lower_case_name(std::string name) {
  // tolower is undefined for negative values other than EOF, which a plain char can hold, hence
  // the cast to unsigned char.
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

// The run starts in the test folder, so relative names in words and answers refer to files there.
ProcessResult medrefs(const TempDir& dir, const std::vector<std::string>& words,
                      const std::string& typed) {
  std::vector<std::string> argv = {kMedrefs};
  argv.insert(argv.end(), words.begin(), words.end());
  return run_process(argv, typed, dir.path());
}

TEST(Dialogue, NoWordsAndEnterTwiceShowTheHelpOnceAndCreateNothing) {
  // Lines of blanks or tabs count as empty, and an input that ends at once behaves like two empty
  // lines.
  for (const char* typed : {"\n\n", "\r\n\r\n", "   \n\t\n", ""}) {
    TempDir dir;
    const ProcessResult run = medrefs(dir, {}, typed);
    EXPECT_EQ(run.exit_status, 0) << typed;
    EXPECT_EQ(run.out, "Data base scan? \n" + kHelpLines + "Data Base to Scan? \n") << typed;
    EXPECT_EQ(run.err, "") << typed;
    EXPECT_TRUE(entries(dir).empty()) << typed;
  }
}

// Blanks around words are dropped and a third word is ignored. The name scrn: is the screen and
// creates nothing, while SCRN without the colon creates a file scrn. An unquoted comma is
// rejected: a,b brings "Redo from start", and "a,b" in quotes then creates the file a,b.
TEST(Dialogue, TheQuestionsFollowTheWordsOnTheCommandLine) {
  const std::string missing = "\"db.dta\" does not exist.\n";
  struct Case {
    const char* name;
    std::vector<std::string> words;
    const char* typed;
    std::string shown;
    std::vector<std::string> created;
  } cases[] = {
      {"a name typed", {}, "db\nout.txt\n",
       "Data base scan? \n" + kOutputLines + "Output file name? \n" + missing, {"out.txt"}},
      {"the second question", {}, "\nDB\nOUT.TXT\n",
       "Data base scan? \n" + kHelpLines + "Data Base to Scan? \n" + kOutputLines +
           "Output file name? \n" + missing,
       {"out.txt"}},
      {"one word", {"db"}, "Report.Txt\n",
       kOutputLines + "Output file name? \n" + missing, {"report.txt"}},
      {"one word, the screen", {"db"}, "\n", kOutputLines + "Output file name? \n" + missing, {}},
      {"two words", {"db", "out.txt"}, "", missing, {"out.txt"}},
      {"two words in mixed case", {"Db", "Out.Txt"}, "", missing, {"out.txt"}},
      {"a third word", {"db", "out.txt", "third"}, "", missing, {"out.txt"}},
      {"blanks around the words", {"  db  ", "  out.txt  "}, "", missing, {"out.txt"}},
      {"the screen by name", {"db", "scrn:"}, "", missing, {}},
      {"scrn is a file", {"db", "SCRN"}, "", missing, {"scrn"}},
      {"a rejected answer", {"db"}, "a,b\n\"a,b\"\n",
       kOutputLines + "Output file name? \nRedo from start\nOutput file name? \n" + missing,
       {"a,b"}},
      {"a tab inside a word", {"d\tb", "out"}, "", "\"d\tb.dta\" does not exist.\n", {"out"}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const ProcessResult run = medrefs(dir, c.words, c.typed);
    EXPECT_EQ(run.exit_status, 0) << c.name;
    EXPECT_EQ(run.out, c.shown) << c.name;
    EXPECT_THAT(entries(dir), UnorderedElementsAreArray(c.created)) << c.name;
    // The output file is created before the data base is found missing, so it exists but holds
    // nothing.
    for (const std::string& file : c.created) EXPECT_EQ(dir.read(file), "") << c.name;
  }
}

TEST(Dialogue, AnExistingFileWithContentIsReplacedOnlyAfterYes) {
  const std::string kept = "old report\r\nsecond line\r\n\x1a";
  // Among these answers, those beginning with y or Y after any blanks mean yes. The others,
  // including an empty line and the end of input, keep the file.
  struct Case {
    const char* typed;
    bool replaced;
  } cases[] = {
      {"y\n", true},  {"Y\n", true},  {"yes\n", true}, {"  y\n", true}, {"Yes\r\n", true},
      {"n\n", false}, {"\n", false},  {"", false},     {"no\n", false}, {"x\n", false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("out.txt", kept);
    const ProcessResult run = medrefs(dir, {"db", "OUT.TXT"}, c.typed);
    EXPECT_EQ(run.exit_status, 0) << c.typed;
    // After a no the run ends with status 0 and without a word about the missing data base, which
    // shows that the question comes before the lookup.
    EXPECT_EQ(run.out, kReplace + (c.replaced ? "\"db.dta\" does not exist.\n" : ""))
        << c.typed;
    // A yes empties the file even though the data base then turns out to be missing, so the old
    // report is gone with nothing in its place.
    EXPECT_EQ(dir.read("out.txt"), c.replaced ? "" : kept) << c.typed;
  }
}

TEST(Dialogue, AnExistingEmptyFileIsReplacedWithoutAQuestion) {
  TempDir dir;
  dir.write("out.txt", "");
  // The n would end the run if a question were asked; reaching the message about the data base
  // shows that none was.
  const ProcessResult run = medrefs(dir, {"db", "out.txt"}, "n\n");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, "\"db.dta\" does not exist.\n");
}

// The names lpt and lpt9: are ordinary files here, unlike lpt1 and lpt3 in the printer tests
// below, so their content is kept unless the answer is yes.
TEST(Dialogue, AFileWhoseNameBeginsLptIsAskedAboutLikeAnyOther) {
  struct Case {
    const char* name;
    const char* typed;
    const char* left;  // what the file holds afterwards
  } cases[] = {
      {"lpt_notes.txt", "n\n", "precious notes\n"},
      {"LPT_NOTES.TXT", "n\n", "precious notes\n"},
      {"lpt", "no\n", "precious notes\n"},
      {"lpt9:", "\n", "precious notes\n"},
      {"lpt_notes.txt", "y\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.typed);
    TempDir dir;
    const std::string file = lower_case_name(c.name);
    dir.write(file, "precious notes\n");
    const ProcessResult run = medrefs(dir, {"db", c.name}, c.typed);
    EXPECT_EQ(run.exit_status, 0);
    // An empty left marks the case answered with yes, the one that goes on to the missing data
    // base.
    const std::string missing = c.left[0] == '\0' ? "\"db.dta\" does not exist.\n" : "";
    EXPECT_EQ(run.out, kReplace + missing);
    EXPECT_EQ(dir.read(file), c.left);
    // A single entry shows that LPT_NOTES.TXT was matched to the lower-case file instead of
    // creating a second one.
    EXPECT_THAT(entries(dir), ElementsAre(file));
  }
}

// The file keeps its own spelling, Reports/Out.TXT, even when replaced; no reports/out.txt appears
// beside it.
TEST(Dialogue, AnExistingFileIsFoundWhateverTheCaseOfItsName) {
  for (const char* typed : {"n\n", "y\n"}) {
    TempDir dir;
    std::filesystem::create_directory(dir.at("Reports"));
    dir.write("Reports/Out.TXT", "kept");
    const ProcessResult run = medrefs(dir, {"db", "REPORTS\\OUT.TXT"}, typed);
    EXPECT_EQ(run.exit_status, 0) << typed;
    EXPECT_THAT(entries(dir), UnorderedElementsAreArray({"Reports", "Reports/Out.TXT"}))
        << typed;
    EXPECT_EQ(dir.read("Reports/Out.TXT"), typed[0] == 'y' ? "" : "kept") << typed;
  }
}

// An existing folder is matched whatever its case, but a part that does not exist yet is
// lower-cased: REPORTS\NEW.TXT becomes Reports/new.txt.
TEST(Dialogue, ANewFileInAnExistingDirectoryOfAnotherCaseIsCreatedLowerCased) {
  TempDir dir;
  std::filesystem::create_directory(dir.at("Reports"));
  const ProcessResult run = medrefs(dir, {"db", "REPORTS\\NEW.TXT"}, "");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_THAT(entries(dir), UnorderedElementsAreArray({"Reports", "Reports/new.txt"}));
}

// The message shows the name lower-cased but with the slash as given, and the missing folder is
// not created.
TEST(Dialogue, ADirectoryThatDoesNotExistFailsBeforeAnyQuestion) {
  for (const char* name : {"NODIR\\OUT.TXT", "nodir/out.txt"}) {
    TempDir dir;
    const ProcessResult run = medrefs(dir, {"db", name}, "y\n");
    EXPECT_EQ(run.exit_status, 255) << name;
    // Wrapping one side in std::string makes the comparison one of text; two plain char pointers
    // would be compared by address.
    EXPECT_EQ(run.out, "Error 76 occurred\nwhile testing whether " +
                           std::string(name == std::string("nodir/out.txt") ? "nodir/out.txt"
                                                                            : "nodir\\out.txt") +
                           " exists (No such file or directory)\n")
        << name;
    EXPECT_TRUE(entries(dir).empty()) << name;
  }
}

TEST(Dialogue, Lpt1WithoutASpoolerIsAFailureBeforeTheScan) {
  TempDir dir, empty;
  // PATH names an empty folder, so no lp can be found. Error 68 appears instead of the message
  // about db.dta, so the printer is checked first.
  ScopedPath path(empty.path());
  const ProcessResult run = medrefs(dir, {"db", "lpt1:"}, "");
  EXPECT_EQ(run.exit_status, 255);
  EXPECT_EQ(run.out, "Error 68 occurred\nwhile opening lpt1: (no print spooler lp on PATH)\n");
}

TEST(Dialogue, Lpt1WithASpoolerSendsNoJobWhenTheDataBaseIsMissing) {
  TempDir dir, spool;
  // The second argument is the exit status that the substitute lp ends with.
  write_fake_lp(spool.path(), 0);
  ScopedPath path(spool.path());
  const ProcessResult run = medrefs(dir, {"db"}, "LPT1:\n");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, kOutputLines + "Output file name? \n\"db.dta\" does not exist.\n");
  // The substitute records its arguments in lp.args when it runs, so a missing file means that it
  // was not started.
  EXPECT_FALSE(spool.exists("lp.args"));
}

TEST(Dialogue, AClosedStandardOutputDoesNotSendConsoleTextIntoTheOutputFile) {
  TempDir dir;
  const ProcessResult run =
      run_process({"/bin/sh", "-c", "exec \"$0\" db out.txt >&-", kMedrefs}, "", dir.path());
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(dir.read("out.txt"), "");
}

// A real data base whose scan gives four empty sections: the report that the tests below send
// to a full disk and to the spooler.
void copy_sample(const TempDir& dir, const std::string& name) {
  // The tests work on a copy, named .dta so that the word sample finds it. copy_file throws if the
  // target already exists.
  std::filesystem::copy_file(std::string(MEDREFS_SOURCE_DIR) + "/tests/data/samples/MBBSEMU.DAT",
                             dir.at(name));
}

const std::string kEmptyReport =
    "Pictures:\r\n\r\n 0 files.\r\n\r\nAnimations:\r\n\r\n 0 files.\r\n\r\n"
    "Fonts:\r\n\r\n 0 files.\r\n\r\nSpeech:\r\n\r\n 0 files.\r\n\r\n";

TEST(Dialogue, AFullDiskIsError61AndGives255) {
  TempDir dir;
  copy_sample(dir, "sample.dta");
  // The name is lower-cased to /dev/full, a Linux device that opens normally but fails each write
  // for lack of space. That is why "Scanning..." appears before the error.
  const ProcessResult run = medrefs(dir, {"sample", "/DEV/FULL"}, "");
  EXPECT_EQ(run.exit_status, 255);
  EXPECT_EQ(run.out,
            "Scanning...\nError 61 occurred\n"
            "while writing to /dev/full (No space left on device)\n");
}

TEST(Dialogue, Lpt1PipesTheReportWithCrLfIntoTheSpooler) {
  TempDir dir, spool;
  copy_sample(dir, "sample.dta");
  write_fake_lp(spool.path(), 0);
  ScopedPath path(spool.path());
  const ProcessResult run = medrefs(dir, {"sample", "LPT1:"}, "");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, "Scanning...\n");
  EXPECT_EQ(spool.read("lp.input"), kEmptyReport);
  // A lone newline stands for no arguments, so no printer is named to lp.
  EXPECT_EQ(spool.read("lp.args"), "\n") << "lpt1 is lp's default printer";
}

// With or without the colon, lpt1 goes to the printer. The n would stop the run if the existing
// file were asked about, yet the report arrives and the file is untouched.
TEST(Dialogue, APrinterPortIsTheSpoolerEvenWhenAFileHasItsName) {
  for (const char* name : {"lpt1:", "LPT1"}) {
    SCOPED_TRACE(name);
    TempDir dir, spool;
    copy_sample(dir, "sample.dta");
    write_fake_lp(spool.path(), 0);
    ScopedPath path(spool.path());
    dir.write(lower_case_name(name), "precious notes\n");
    const ProcessResult run = medrefs(dir, {"sample", name}, "n\n");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, "Scanning...\n") << "no question asked";
    EXPECT_EQ(dir.read(lower_case_name(name)), "precious notes\n");
    EXPECT_EQ(spool.read("lp.input"), kEmptyReport);
  }
}

// The scan succeeds and the failure comes from lp's own exit status, which the message repeats.
// Any port but lpt1 would not be inferred from this: lpt3 is passed as a named printer, with -d
// and lpt3 on separate lines.
TEST(Dialogue, ASpoolerThatFailsGivesTheFailureReport) {
  TempDir dir, spool;
  copy_sample(dir, "sample.dta");
  write_fake_lp(spool.path(), 1);
  ScopedPath path(spool.path());
  const ProcessResult run = medrefs(dir, {"sample", "lpt3"}, "");
  EXPECT_EQ(run.exit_status, 255);
  EXPECT_EQ(run.out,
            "Scanning...\nError 25 occurred\n"
            "while printing on lpt3 (the print spooler exited with status 1)\n");
  EXPECT_EQ(spool.read("lp.args"), "-d\nlpt3\n");
}

TEST(Dialogue, CtrlCWhileAQuestionWaitsOnAPipeShowsBreakAndEndsWith0) {
  TempDir dir;
  dir.write("out.txt", "kept");
  Child child({kMedrefs, "db", "out.txt"}, Child::Streams::kPipes, dir.path());
  // The signal must wait until the question has been shown; sent earlier, it could end the program
  // before the text compared below was written.
  ASSERT_TRUE(child.wait_for(kReplace.substr(0, kReplace.size() - 1))) << child.output();
  child.send_signal(SIGINT);
  EXPECT_EQ(child.wait_for_end(), 0);
  EXPECT_EQ(child.output(), kReplace + "*Break*\n");
  EXPECT_EQ(dir.read("out.txt"), "kept");
}

}  // namespace
}  // namespace medrefs
