// Neither built program writes its output over its own input: medrefs refuses a report file that
// is the data base it is to scan, medrefs-db make a data base that is its listing, and make
// replaces an existing file only when told to.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/dialogue_texts.h"
#include "tests/support/process.h"

namespace medrefs {
namespace {

using ::testing::HasSubstr;

// The tests run the two built programs as child processes in a fresh temporary folder and compare
// exit status, console text and the files left behind. The medrefs cases reach one file by two
// different spellings or links and expect a refusal. The make cases do the same with a listing,
// then turn to replacing an older file. Where a data base is needed, make_database builds it
// first, and the bytes it returns are the reference for showing that a refused or failed run
// changed nothing.
const std::string kMedrefs = MEDREFS_PROGRAM;
const std::string kMedrefsDb = MEDREFS_DB_PROGRAM;
// The forced make below is checked by comparing the output of list with this text, so it must keep
// the exact form that list prints.
const std::string kListing = "show \"a.pcx\"\nspeak \"hello\"\n";

// The data base of kListing at dir/name, made by medrefs-db make.
std::string make_database(const TempDir& dir, const std::string& name) {
  // The listing stays in the folder beside the data base. A folder within name, as in
  // sub/prod.dta, is made by the caller beforehand.
  dir.write("made.lst", kListing);
  const ProcessResult made =
      run_process({kMedrefsDb, "make", dir.at("made.lst"), dir.at(name)}, "");
  // The fatal ASSERT macros need a function returning void, so a failed make is recorded here and
  // the caller carries on.
  EXPECT_EQ(made.exit_status, 0) << made.err;
  return dir.read(name);
}

// A name without an ending gets .dta, and names are lower-cased in the refusal: the word PROD with
// the answer Prod.DTA is refused as "prod.dta".
TEST(OutputOverInput, MedrefsRefusesToWriteTheReportOverTheDataBase) {
  const std::string refusal =
      "\"prod.dta\" is the data base to scan: the report is not written over it.\n";
  // All cases but the lpt one have a y waiting on standard input, so a program that asked about
  // replacing, instead of refusing, would be told to go ahead and the byte comparison would fail.
  struct Case {
    const char* name;
    const char* database;  // the file made, in the test's folder
    std::vector<std::string> words;
    std::string typed;
    void (*arrange)(const TempDir&);  // further files, once the data base is there
    std::string out;                  // what the console shows
  } cases[] = {
      {"both names on the command line", "prod.dta", {"prod", "prod.dta"}, "y\n", nullptr,
       refusal},
      {"both names typed, and yes to any question", "prod.dta", {}, "prod\nprod.dta\ny\n",
       nullptr, "Data base scan? \n" + kOutputLines + "Output file name? \n" + refusal},
      {"the output name typed", "prod.dta", {"PROD"}, "Prod.DTA\ny\n", nullptr,
       kOutputLines + "Output file name? \n" + refusal},
      {"the names in capitals, the file in mixed case", "Prod.Dta", {"PROD", "PROD.DTA"}, "y\n",
       nullptr, refusal},
      {"a name beginning lpt is a file too", "lptprod.dta", {"lptprod", "lptprod.dta"}, "",
       nullptr, "\"lptprod.dta\" is the data base to scan: the report is not written over it.\n"},
      {"a backslash for the slash", "sub/prod.dta", {"sub\\prod", "SUB/PROD.DTA"}, "y\n",
       nullptr, "\"sub\\prod.dta\" is the data base to scan: the report is not written over it.\n"},
      {"a hard link to the data base", "prod.dta", {"prod", "other.txt"}, "y\n",
       [](const TempDir& d) {
         // A hard link has a path of its own and points to no other name, so comparing names or
         // resolved paths cannot reveal it; the identity of the file can. A failed ASSERT here
         // leaves the lambda, not the test.
         ASSERT_EQ(link(d.at("prod.dta").c_str(), d.at("other.txt").c_str()), 0);
       },
       refusal},
      {"a symbolic link to the data base", "prod.dta", {"prod", "alias.txt"}, "y\n",
       [](const TempDir& d) { ASSERT_EQ(symlink("prod.dta", d.at("alias.txt").c_str()), 0); },
       refusal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // Made for each case, although just the backslash case uses it, and before make_database,
    // which writes sub/prod.dta.
    ASSERT_EQ(mkdir(dir.at("sub").c_str(), 0755), 0);
    const std::string before = make_database(dir, c.database);
    // The links come after the data base because link() fails when its source does not exist.
    if (c.arrange != nullptr) c.arrange(dir);
    std::vector<std::string> argv = {kMedrefs};
    argv.insert(argv.end(), c.words.begin(), c.words.end());
    const ProcessResult run = run_process(argv, c.typed, dir.path());
    EXPECT_EQ(run.exit_status, 255);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(dir.read(c.database), before) << "the data base is untouched";
  }
}

// With no data base on disk there is no file to compare, so the match has to come from where the
// two names lead.
TEST(OutputOverInput, MedrefsRefusesAnOutputNamedAsADataBaseThatDoesNotExist) {
  struct Case {
    std::vector<std::string> words;
    std::string typed;
    const char* database;  // as the refusal names it
  } cases[] = {
      {{"prod", "alias.txt"}, "", "prod.dta"},  // a link to the data base that is not there
      {{"prod", "prod.dta"}, "", "prod.dta"},
      {{"PROD", "PROD.DTA"}, "", "prod.dta"},
      {{"prod.dta", "./prod.dta"}, "", "prod.dta"},
      {{"sub\\prod", "sub/../sub/PROD.DTA"}, "", "sub\\prod.dta"},
      {{"Sub\\Prod"}, "sub\\prod.dta\n", "sub\\prod.dta"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[0] + " " + c.typed);
    TempDir dir;
    // The folder is Sub while the words say sub or Sub, so the path is matched without regard to
    // case; the refusal still shows the lower-cased name, sub\prod.dta.
    ASSERT_EQ(mkdir(dir.at("Sub").c_str(), 0755), 0);
    // A dangling link: opening it for writing would create prod.dta, the very name of the data
    // base, which the check for prod.dta below would catch.
    ASSERT_EQ(symlink("prod.dta", dir.at("alias.txt").c_str()), 0);
    std::vector<std::string> argv = {kMedrefs};
    argv.insert(argv.end(), c.words.begin(), c.words.end());
    const ProcessResult run = run_process(argv, c.typed, dir.path());
    EXPECT_EQ(run.exit_status, 255);
    // The last case alone types its output name, so there the question precedes the refusal.
    const std::string asked = c.typed.empty() ? "" : kOutputLines + "Output file name? \n";
    EXPECT_EQ(run.out, asked + "\"" + c.database +
                           "\" is the data base to scan: the report is not written over it.\n");
    EXPECT_FALSE(dir.exists("prod.dta"));
    EXPECT_FALSE(dir.exists("Sub/prod.dta"));
    // A lower-case sub would mean that a second folder had been made beside Sub.
    EXPECT_FALSE(dir.exists("sub"));
  }
}

// The two names share a stem but not an ending, so nothing is refused; a missing data base ends
// with status 0, and the output file is created all the same.
TEST(OutputOverInput, AnOutputBesideAMissingDataBaseIsStillWritten) {
  TempDir dir;
  const ProcessResult run = run_process({kMedrefs, "prod", "prod.txt"}, "", dir.path());
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, "\"prod.dta\" does not exist.\n");
  EXPECT_TRUE(dir.exists("prod.txt"));
}

// The copy has equal bytes but is another file, so equal content must not lead to a refusal. The y
// answers the question about replacing a file that has content.
TEST(OutputOverInput, MedrefsReplacesACopyOfTheDataBase) {
  TempDir dir;
  const std::string bytes = make_database(dir, "prod.dta");
  dir.write("copy.dta", bytes);
  const ProcessResult run = run_process({kMedrefs, "prod", "copy.dta"}, "y\n", dir.path());
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_THAT(dir.read("copy.dta"), HasSubstr("Pictures:\r\na.pcx \r\n"));
  EXPECT_EQ(dir.read("prod.dta"), bytes);
}

// Force does not lift this refusal, and medrefs-db reports it with status 1 on standard error,
// where medrefs uses 255 and the console.
TEST(OutputOverInput, MakeNeverWritesOverItsListing) {
  struct Case {
    const char* name;
    std::vector<std::string> words;  // after "make", in the test's folder
  } cases[] = {
      {"the same name", {"script.lst", "script.lst"}},
      {"the same name, forced", {"--force", "script.lst", "script.lst"}},
      {"a symbolic link to the listing, forced", {"script.lst", "link.dta", "--force"}},
      {"another path to the listing", {"script.lst", "./sub/../script.lst"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("script.lst", kListing);
    ASSERT_EQ(symlink("script.lst", dir.at("link.dta").c_str()), 0);
    // The path ./sub/../script.lst resolves only while sub exists.
    ASSERT_EQ(mkdir(dir.at("sub").c_str(), 0755), 0);
    std::vector<std::string> argv = {kMedrefsDb, "make"};
    argv.insert(argv.end(), c.words.begin(), c.words.end());
    const ProcessResult run = run_process(argv, "", dir.path());
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_THAT(run.err, HasSubstr("is the listing script.lst itself"));
    EXPECT_EQ(dir.read("script.lst"), kListing);
  }
}

TEST(OutputOverInput, MakeReplacesAnExistingFileOnlyWithForce) {
  struct Case {
    std::vector<std::string> words;
    int status;
  } cases[] = {
      {{"script.lst", "old.dta"}, 1},
      {{"--force", "script.lst", "old.dta"}, 0},
      {{"script.lst", "old.dta", "--force"}, 0},
      {{"-f", "script.lst", "old.dta"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[0]);
    TempDir dir;
    dir.write("script.lst", kListing);
    // Even an empty file needs force here, whereas medrefs replaces an empty output file without
    // asking.
    dir.write("old.dta", "");
    std::vector<std::string> argv = {kMedrefsDb, "make"};
    argv.insert(argv.end(), c.words.begin(), c.words.end());
    const ProcessResult run = run_process(argv, "", dir.path());
    EXPECT_EQ(run.exit_status, c.status) << run.err;
    if (c.status == 0) {
      EXPECT_EQ(run.err, "");
      // Listing the new file shows that it holds the records of the listing, not merely that
      // something was written.
      const ProcessResult list = run_process({kMedrefsDb, "list", dir.at("old.dta")}, "");
      EXPECT_EQ(list.out, kListing);
    } else {
      EXPECT_EQ(run.err, "medrefs-db make: old.dta: already exists; --force replaces it\n");
      EXPECT_EQ(dir.read("old.dta"), "") << "left as it was";
    }
  }
}

// A small file system of its own, mounted for the test and taken away after it; mounted() is
// false where the system allows no mount (no privilege, no tmpfs).
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const std::string& path) : path_(path) {
    mkdir(path.c_str(), 0755);
    // A failed mount leaves its reason in errno, which the test prints when it skips, so no other
    // system call should come in between.
    mounted_ = mount("tmpfs", path.c_str(), "tmpfs", 0, "size=256k") == 0;
  }
  ~SmallFileSystem() {
    // MNT_DETACH takes the mount out of the tree at once, even if something still has it in use.
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  std::string path_;
  bool mounted_ = false;
};

TEST(OutputOverInput, MakeOnAFullFileSystemKeepsTheOldFile) {
  TempDir dir;
  // Declared after dir and so destroyed before it: the file system is unmounted before the
  // temporary folder goes.
  SmallFileSystem full(dir.at("full"));
  if (!full.mounted()) {
    GTEST_SKIP() << "no tmpfs could be mounted here (" << std::strerror(errno) << ")";
  }
  const std::string old_bytes = make_database(dir, "full/old.dta");
  std::string listing;
  for (int i = 0; i < 3000; ++i) listing += "show \"picture" + std::to_string(i) + ".pcx\"\n";
  dir.write("l3k.lst", listing);  // about 400 KB of records: more than the file system holds
  const ProcessResult run =
      run_process({kMedrefsDb, "make", "--force", "l3k.lst", "full/old.dta"}, "", dir.path());
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err,
            "medrefs-db make: full/old.dta: cannot write the data base: No space left on device\n");
  // The old bytes survive a write that ran out of space, so the new data base cannot have been
  // written straight over them.
  EXPECT_EQ(dir.read("full/old.dta"), old_bytes);
  // made.lst and l3k.lst lie outside the mounted folder, so old.dta is the one name expected in
  // it.
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir.at("full"))) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{"old.dta"}) << "no temporary file left";
}

}  // namespace
}  // namespace medrefs
