// The built programs against a hostile system: standard streams that are closed, full or
// endless, listings without end, a spooler that never ends. Each run must end, with the status
// and the messages a user can see.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/app_child.h"
#include "tests/support/app_env.h"
#include "tests/support/dialogue_texts.h"
#include "tests/support/process.h"

namespace medrefs {
namespace {

using ::testing::HasSubstr;

const std::string kMedrefs = MEDREFS_PROGRAM;
const std::string kMedrefsDb = MEDREFS_DB_PROGRAM;

// A real data base whose scan gives four empty sections.
void copy_sample(const TempDir& dir, const std::string& name) {
  std::filesystem::copy_file(std::string(MEDREFS_SOURCE_DIR) + "/tests/data/samples/MBBSEMU.DAT",
                             dir.at(name));
}

// Runs script with /bin/sh in dir, $0 being program.
ProcessResult shell(const TempDir& dir, const std::string& script, const std::string& program) {
  return run_process({"/bin/sh", "-c", script, program}, "", dir.path());
}

TEST(MakeLimits, AListingIsReadNoFurtherThanItsFirstLineTooLong) {
  TempDir dir;
  // An endless stream behind the long line: only a reader that stops there ends.
  const ProcessResult run =
      shell(dir,
            "{ printf 'show \"a.pcx\"\\n%0120d\\n' 0; exec cat /dev/zero 2>/dev/null; } | "
            "\"$0\" make /dev/stdin out.dta",
            kMedrefsDb);
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_THAT(run.err, HasSubstr("/dev/stdin: line 2 has 120 bytes"));
  EXPECT_FALSE(dir.exists("out.dta"));
}

TEST(MakeLimits, AnEndlessListingEndsAtTheLineLimitAndLeavesNothing) {
  struct Case {
    const char* layout;
    const char* limit;
  } cases[] = {{"key", "1000"}, {"local", "1"}, {"random", "5000"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    TempDir dir;
    // Endless short lines, from a generator that the end of make stops.
    const ProcessResult run =
        shell(dir,
              std::string("yes 'show \"a.pcx\" at 0 0' 2>/dev/null | \"$0\" make --layout ") +
                  c.layout + " --max-lines " + c.limit + " /dev/stdin out.dta",
              kMedrefsDb);
    EXPECT_EQ(run.exit_status, 1);
    const std::string limit = c.limit;
    EXPECT_EQ(run.err, "medrefs-db make: /dev/stdin: line " + std::to_string(std::stoi(limit) + 1) +
                           ": more than " + limit + " lines; --max-lines allows no more\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "no data base, no temporary file";
  }
}

// A standard output that cannot take the report on the screen ends the run with the failure
// report, and the user sees it on the standard error; one that works keeps it to itself.
TEST(StandardStreams, AScreenThatFailsGivesTheFailureReportOnTheStandardErrorToo) {
  TempDir dir;
  copy_sample(dir, "sample.dta");
  int no_reader[2];
  ASSERT_EQ(pipe2(no_reader, O_CLOEXEC), 0);
  close(no_reader[0]);
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  const int file = open(dir.at("console.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(full, 0);
  ASSERT_GE(file, 0);
  struct Case {
    const char* name;
    int out_fd;
    const char* output;
    std::string err;
  };
  const Case cases[] = {
      {"closed at start", -1, "scrn:",
       "Error 52 occurred\nwhile opening the screen (Bad file descriptor)\n"},
      {"full", full, "scrn:",
       "Error 61 occurred\nwhile writing the report to the screen (No space left on device)\n"},
      {"a pipe without reader", no_reader[1], "scrn:",
       "Error 57 occurred\nwhile writing the report to the screen (Broken pipe)\n"},
      {"a file that works, the report failing elsewhere", file, "/dev/full", ""},
  };
  for (const Case& c : cases) {
    const ProcessResult run =
        run_process_with_output({kMedrefs, "sample", c.output}, c.out_fd, dir.path());
    EXPECT_EQ(run.exit_status, 255) << c.name;
    EXPECT_EQ(run.err, c.err) << c.name;
  }
  close(no_reader[1]);
  close(full);
  close(file);
  EXPECT_EQ(dir.read("console.txt"),
            "Scanning...\nError 61 occurred\n"
            "while writing to /dev/full (No space left on device)\n");
}

// A redirected input is read in blocks; a line without end is cut at 64 KiB, so an endless
// input still gives answers, one a question, and the run ends.
TEST(StandardStreams, AnEndlessInputGivesAnswersAndTheRunEnds) {
  TempDir dir;
  const ProcessResult run = shell(dir, "exec \"$0\" </dev/zero", kMedrefs);
  EXPECT_EQ(run.exit_status, 255);
  const std::string nuls(255, '\0');
  EXPECT_EQ(run.out, "Data base scan? \n" + kOutputLines + "Output file name? \n" +
                         "Error 76 occurred\nwhile testing whether " + nuls +
                         " exists (No such file or directory)\n");
}

TEST(StandardStreams, ALongLineWithoutEndIsOneAnswerPer64KiB) {
  TempDir dir;
  copy_sample(dir, "sample.dta");
  // Two answers without line ends: the data base, then the output file, each cut to 255.
  dir.write("typed", "sample" + std::string(64 * 1024 - 6, ' ') + std::string(64 * 1024, 'o'));
  const ProcessResult run = shell(dir, "exec \"$0\" <typed", kMedrefs);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, "Data base scan? \n" + kOutputLines + "Output file name? \nScanning...\n");
  EXPECT_TRUE(dir.exists(std::string(255, 'o')));
}

// Whatever ends medrefs while it waits for the spooler ends the spooler first.
TEST(Spooler, ASignalThatEndsMedrefsEndsTheSpoolerFirst) {
  for (int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
    TempDir dir, spool;
    copy_sample(dir, "sample.dta");
    write_endless_lp(spool.path(), true);
    ScopedPath path(spool.path());
    Child child({kMedrefs, "sample", "lpt1:"}, Child::Streams::kPipes, dir.path());
    const pid_t lp = wait_for_lp_pid(spool.path());
    ASSERT_GT(lp, 0) << strsignal(signal_number);
    child.send_signal(signal_number);
    EXPECT_EQ(child.wait_for_end(), 128 + signal_number) << strsignal(signal_number);
    const bool lp_gone = kill(lp, 0) != 0 && errno == ESRCH;
    EXPECT_TRUE(lp_gone) << strsignal(signal_number);
    if (!lp_gone) kill(lp, SIGKILL);
  }
}

}  // namespace
}  // namespace medrefs
