// The built medrefs on real data base files made with medrefs-db make: the exact console bytes
// and the exact report bytes.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/worked_script.h"

namespace medrefs {
namespace {

using ::testing::HasSubstr;

const std::string kMedrefs = MEDREFS_PROGRAM;
const std::string kMedrefsDb = MEDREFS_DB_PROGRAM;

// Makes the data base name from the listing lines (each a command) in dir.
void make_database(const TempDir& dir, const std::string& name,
                   const std::vector<std::string>& commands) {
  std::string listing;
  for (const std::string& c : commands) listing += c + "\n";
  dir.write(name + ".lst", listing);
  const ProcessResult made = run_process({kMedrefsDb, "make", dir.at(name + ".lst"),
                                          dir.at(name)}, "");
  ASSERT_EQ(made.exit_status, 0) << made.err;
}

std::string crlf(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}


const std::string kEmptyReport = crlf({"Pictures:", "", " 0 files.", "", "Animations:", "",
                                       " 0 files.", "", "Fonts:", "", " 0 files.", "",
                                       "Speech:", "", " 0 files.", ""});

TEST(DatabaseRun, TheFourteenRecordsGiveTheirReportByteForByte) {
  TempDir dir;
  make_database(dir, "example.dta", kWorkedScript);
  const ProcessResult run = run_process({kMedrefs, "EXAMPLE", "REPORT.TXT"}, "", dir.path());
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, "Scanning...\n");
  EXPECT_EQ(dir.read("report.txt"),
            crlf({"Pictures:", "UnDetermined pict1.pcx picvar.pcx ", " 3 files.", "",
                  "Animations:", "myfli varfli ", " 2 files.", "", "Fonts:", "cam50 ",
                  " 1 files.", "", "Speech:", "Second first spvar ", " 3 files.", ""}));
}

TEST(DatabaseRun, AMissingDataBaseIsNamedLowerCasedWithItsExtension) {
  TempDir dir;
  const ProcessResult run = run_process({kMedrefs, "NOSUCH", "OUT.TXT"}, "", dir.path());
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, "\"nosuch.dta\" does not exist.\n");
  EXPECT_TRUE(dir.exists("out.txt"));
  EXPECT_EQ(dir.read("out.txt"), "") << "the output file was opened, and stays empty";
}

TEST(DatabaseRun, AFileThatIsNoDataBaseIsRefused) {
  TempDir dir;
  dir.write("notes.dta", std::string(2048, 'x'));
  const ProcessResult run = run_process({kMedrefs, "notes", "out.txt"}, "", dir.path());
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, "A file error: 30 \nWas returned, unable to process.\n");
  EXPECT_EQ(dir.read("out.txt"), "");
}

TEST(DatabaseRun, AnEmptyDataBaseGivesFourEmptySections) {
  TempDir dir;
  make_database(dir, "empty.dta", {});
  const ProcessResult run = run_process({kMedrefs, "empty", "out.txt"}, "", dir.path());
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, "Scanning...\n");
  EXPECT_EQ(dir.read("out.txt"), kEmptyReport);
}

TEST(DatabaseRun, ANameInCapitalsFindsTheFileInAnotherCase) {
  TempDir dir;
  make_database(dir, "Mixed.Dta", {"show \"found.pcx\""});
  const ProcessResult run = run_process({kMedrefs, "MIXED", "out"}, "", dir.path());
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, "Scanning...\n");
  EXPECT_THAT(dir.read("out"), HasSubstr("Pictures:\r\nfound.pcx \r\n 1 files.\r\n"));
}

// The names pic001.pcx ... in key order, so that the report's sorted order is the key order.
std::vector<std::string> numbered_pictures(int count) {
  std::vector<std::string> names;
  for (int i = 1; i <= count; ++i) {
    std::string number = std::to_string(i);
    names.push_back("pic" + std::string(3 - number.size(), '0') + number + ".pcx");
  }
  return names;
}

TEST(DatabaseRun, ADataBaseDamagedMidwayReportsTheRecordsBeforeTheDamage) {
  TempDir dir;
  const std::vector<std::string> names = numbered_pictures(300);
  std::vector<std::string> commands;
  for (const std::string& n : names) commands.push_back("show \"" + n + "\"");
  make_database(dir, "whole.dta", commands);
  const std::string whole = dir.read("whole.dta");
  const std::size_t page = 4096;
  ASSERT_EQ(whole.size() % page, 0u);
  // Spoil the header of one data page after another until one stops the reading midway.
  std::size_t delivered = 0;
  for (std::size_t p = 1; p < whole.size() / page && delivered == 0; ++p) {
    if ((static_cast<unsigned char>(whole[p * page + 5]) & 0x80) == 0) continue;  // no data page
    std::string damaged = whole;
    damaged[p * page + 3] = static_cast<char>(damaged[p * page + 3] ^ 0x40);
    dir.write("damaged.dta", damaged);
    const ProcessResult dump = run_process({kMedrefsDb, "dump", dir.at("damaged.dta")}, "");
    const std::size_t lines =
        static_cast<std::size_t>(std::count(dump.out.begin(), dump.out.end(), '\n'));
    if (dump.exit_status != 0 && lines > 0) delivered = lines;
  }
  ASSERT_GT(delivered, 0u) << "no data page stops the reading midway";
  ASSERT_LT(delivered, names.size());

  const ProcessResult run = run_process({kMedrefs, "damaged", "out"}, "", dir.path());
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, "Scanning...\n") << "nothing says that the scan stopped early";
  const std::string report = dir.read("out");
  // g++ 12 warns of an overlapping copy inside std::string that cannot happen
  // (its bug 105651).
#pragma GCC diagnostic push
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
  EXPECT_NE(report.find(" " + std::to_string(delivered) + " files."), std::string::npos)
      << report;
#pragma GCC diagnostic pop
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(report.find(names[i]) != std::string::npos, i < delivered) << names[i];
  }
}

// Runs medrefs with the words in dir, its standard output a pipe of one page that the caller
// left non-blocking and reads only once the program has had ample time to fill it; returns
// what it wrote there and how it ended.
ProcessResult run_with_late_nonblocking_reader(const TempDir& dir,
                                               const std::vector<std::string>& words) {
  ProcessResult result;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return result;
  fcntl(fds[1], F_SETPIPE_SZ, 4096);
  fcntl(fds[1], F_SETFL, O_NONBLOCK);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
  std::vector<std::string> argv_strings = {kMedrefs};
  argv_strings.insert(argv_strings.end(), words.begin(), words.end());
  std::vector<char*> argv;
  for (std::string& a : argv_strings) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned =
      posix_spawn(&pid, kMedrefs.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (spawned == 0) {
    usleep(300 * 1000);  // not a measure: only lets the pipe fill before anyone reads
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) {
      result.out.append(buffer, static_cast<std::size_t>(n));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  }
  close(fds[0]);
  return result;
}

TEST(DatabaseRun, TheScreenOnANonBlockingPipeWaitsForALateReader) {
  TempDir dir;
  std::vector<std::string> commands;
  for (const std::string& n : numbered_pictures(900)) commands.push_back("show \"" + n + "\"");
  make_database(dir, "many.dta", commands);
  ASSERT_EQ(run_process({kMedrefs, "many", "out"}, "", dir.path()).exit_status, 0);
  std::string expected = "Scanning...\n";
  for (char c : dir.read("out")) {
    if (c != '\r') expected += c;
  }

  const ProcessResult run = run_with_late_nonblocking_reader(dir, {"many", "scrn:"});
  EXPECT_EQ(run.exit_status, 0);
  const std::size_t tail = std::min<std::size_t>(run.out.size(), 200);
  EXPECT_TRUE(run.out == expected)
      << "got " << run.out.size() << " bytes, ending:\n" << run.out.substr(run.out.size() - tail);
}

TEST(DatabaseRun, TheExampleDataBaseHoldsItsListing) {
  const std::string examples = std::string(MEDREFS_SOURCE_DIR) + "/examples/";
  const ProcessResult listed =
      run_process({kMedrefsDb, "list", examples + "production.dta"}, "");
  ASSERT_EQ(listed.exit_status, 0) << listed.err;
  const ProcessResult listing = run_process({"/bin/cat", examples + "production.lst"}, "");
  EXPECT_EQ(listed.out, listing.out);
}

TEST(DatabaseRun, TheRealSamplesGiveFourEmptySections) {
  // None of them holds script records: their records either do not fit the 128-byte buffer,
  // which ends the scan, or hold no command medrefs knows.
  for (const char* sample : {"MBBSEMU.DAT", "VARIABLE.DAT", "GALTELA.DAT"}) {
    TempDir dir;
    const std::string path = std::string(MEDREFS_SOURCE_DIR) + "/tests/data/samples/" + sample;
    // Their names end in .dat, to which medrefs would add .dta.
    ASSERT_EQ(run_process({"/bin/cp", path, dir.at("sample.dta")}, "").exit_status, 0);
    const ProcessResult run = run_process({kMedrefs, "sample", "out"}, "", dir.path());
    EXPECT_EQ(run.exit_status, 0) << sample;
    EXPECT_EQ(run.out, "Scanning...\n") << sample;
    EXPECT_EQ(dir.read("out"), kEmptyReport) << sample;
  }
}

}  // namespace
}  // namespace medrefs
