// The command line of the built medrefs-db: the help it gives, and what a wrong command line
// gets.
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/process.h"

namespace medrefs {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Pins what medrefs-db answers to its command line, by exit status and both output streams. Help
// goes to the standard output with status 0. A wrong command line gets status 1 and its message
// followed by the usage on the standard error; that usage is taken from a help run, so the tables
// here hold only the messages. A file that cannot be opened gets a message without the usage, with
// a hint where a file beside it differs only in letter case.
const std::string kMedrefsDb = MEDREFS_DB_PROGRAM;

// Newlines are dropped and one at the very end adds no empty line: "a\n\nb\n" gives a, an empty
// line and b. Text without a closing newline still yields its last line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
    end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

ProcessResult medrefs_db(const std::vector<std::string>& words) {
  std::vector<std::string> argv = {kMedrefsDb};
  argv.insert(argv.end(), words.begin(), words.end());
  return run_process(argv, "");
}

TEST(DbToolCommandLine, HelpGoesToTheStandardOutputWithALinePerCommand) {
  // After a command, --help or -h gives the same general help.
  const std::vector<std::vector<std::string>> asked = {
      {"--help"}, {"-h"}, {"make", "--help"}, {"list", "-h"}};
  for (const std::vector<std::string>& words : asked) {
    SCOPED_TRACE(words[0] + " " + words.back());
    const ProcessResult run = medrefs_db(words);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_THAT(run.out, StartsWith("usage: medrefs-db "));
    // Each piece starts with a newline and two blanks, so it matches only at the start of a line.
    for (const char* line : {"\n  medrefs-db stat FILE ",
                             "\n  medrefs-db dump [--owner NAME] FILE ",
                             "\n  medrefs-db list [--owner NAME] FILE ",
                             "\n  medrefs-db make [--force] LISTING OUT ",
                             "\n  medrefs-db --version "}) {
      EXPECT_THAT(run.out, HasSubstr(line));
    }
    for (const std::string& line : lines_of(run.out)) EXPECT_LE(line.size(), 79u) << line;
    EXPECT_THAT(run.out, HasSubstr("man medrefs-db\n"));
  }
}

TEST(DbToolCommandLine, AWrongCommandLineGetsTheUsageOnTheStandardError) {
  const std::string usage = medrefs_db({"--help"}).out;
  // The rows also fix what is looked at first. Stat with --force fails as an unknown command,
  // before its option is judged. In list --owner name the last word is the option's value, so no
  // file is left; make --force a.lst still has one, as --force takes no value. 10k is refused
  // whole, not read as 10.
  struct Case {
    std::vector<std::string> words;
    // Empty where the usage comes alone, as for no words at all.
    std::string message;  // before the usage
  } cases[] = {
      {{}, ""},
      {{"frob", "x"}, "medrefs-db: unknown command frob; the commands are stat, dump, list, make\n"},
      {{"stats", "FILE"},
       "medrefs-db: unknown command stats; the commands are stat, dump, list, make\n"},
      {{"Stat", "--force", "FILE"},
       "medrefs-db: unknown command Stat; the commands are stat, dump, list, make\n"},
      {{"\x1b[2J", "FILE"},
       "medrefs-db: unknown command \\x1b[2J; the commands are stat, dump, list, make\n"},
      {{"stat"}, "medrefs-db: stat needs a file\n"},
      {{"list", "--owner", "name"}, "medrefs-db: list needs a file\n"},
      {{"stat", "a", "b"}, "medrefs-db: stat takes only a file\n"},
      {{"make"}, "medrefs-db: make needs a listing and an output file\n"},
      {{"make", "harbour2.lst"}, "medrefs-db: make needs a listing and an output file\n"},
      {{"make", "--force", "a.lst"}, "medrefs-db: make needs a listing and an output file\n"},
      {{"make", "a.lst", "b.dta", "c"}, "medrefs-db: make takes only a listing and an output file\n"},
      {{"--version", "x"}, ""},
      {{"--bogus"}, "medrefs-db: unknown option --bogus\n"},
      {{"stat", "--force", "x"}, "medrefs-db: unknown option --force\n"},
      {{"stat", "--owner", "name", "x"}, "medrefs-db: stat takes no --owner\n"},
      {{"make", "--bogus", "a.lst", "b.dta"}, "medrefs-db: unknown option --bogus\n"},
      // An option word is shown escaped: no control byte of it reaches the terminal.
      {{"--\x1b[2J"}, "medrefs-db: unknown option --\\x1b[2J\n"},
      {{"make", "--max-lines", "0", "a.lst", "b.dta"},
       "medrefs-db: make: --max-lines is a number from 1 up, not 0\n"},
      {{"make", "--max-lines", "10k", "a.lst", "b.dta"},
       "medrefs-db: make: --max-lines is a number from 1 up, not 10k\n"},
      {{"list", "--max-lines", "10", "a.dta"}, "medrefs-db: list takes no --max-lines\n"},
      {{"make", "--layout", "k\x1b", "a.lst", "b.dta"},
       "medrefs-db: make: --layout is key, local or random, not k\\x1b\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.empty() ? "no words" : c.words[0]);
    const ProcessResult run = medrefs_db(c.words);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.message + usage);
  }
}

TEST(DbToolCommandLine, AMissingFileNamesTheOneInOtherLetterCaseBesideIt) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.at("PROD").c_str(), 0755), 0);
  dir.write("PROD/HARBOUR2.DTA", "x");
  dir.write("PROD/HARBOUR2.LST", "show \"a.pcx\"\n");
  // Only the last part of a path is matched in other letter case: prod/HARBOUR2.DTA gets no hint,
  // since there is no folder prod. harbour3.dta gets none because nothing beside it fits.
  const std::string hint = "; PROD/HARBOUR2.DTA has that name in other letter case";
  struct Case {
    std::vector<std::string> words;
    std::string message;
  } cases[] = {
      {{"stat", "PROD/harbour2.dta"},
       "medrefs-db: PROD/harbour2.dta: status 12 (no such file" + hint + ")\n"},
      {{"list", "PROD/Harbour2.Dta"},
       "medrefs-db: PROD/Harbour2.Dta: status 12 (no such file" + hint + ")\n"},
      {{"dump", "PROD/harbour3.dta"}, "medrefs-db: PROD/harbour3.dta: status 12 (no such file)\n"},
      {{"stat", "prod/HARBOUR2.DTA"}, "medrefs-db: prod/HARBOUR2.DTA: status 12 (no such file)\n"},
      {{"make", "PROD/harbour2.lst", "out.dta"},
       "medrefs-db make: PROD/harbour2.lst: cannot open the listing: No such file or directory; "
       "PROD/HARBOUR2.LST has that name in other letter case\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[1]);
    // Built here and not by medrefs_db, because the relative paths need dir as working directory.
    std::vector<std::string> argv = {kMedrefsDb};
    argv.insert(argv.end(), c.words.begin(), c.words.end());
    const ProcessResult run = run_process(argv, "", dir.path());
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.message);
    // A listing that cannot be opened must leave no output file behind.
    EXPECT_FALSE(dir.exists("out.dta"));
  }
}

}  // namespace
}  // namespace medrefs
