// Whole runs with the real destinations: files, the spooler, the screen. The data base comes
// from a record manager in memory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/run_program.h"
#include "app/system_destinations.h"
#include "script/text.h"
#include "tests/support/app_env.h"
#include "tests/support/app_fake_console.h"
#include "tests/support/fake_record_manager.h"
#include "tests/support/process.h"

namespace medrefs {
namespace {

using ::testing::StartsWith;

// The pictures come in the order b, a, while kReport lists a.pcx first, so each comparison with
// the whole report also checks the sorting.
const std::vector<std::string> kRecords = {
    script_record("show \"b.pcx\""), script_record("show \"a.pcx\""),
    script_record("speak \"hello\"")};
// Exact bytes, CR LF included, as a file or the spooler receives them. A section without names
// still prints its heading and a count of 0.
const std::string kReport =
    "Pictures:\r\na.pcx b.pcx \r\n 2 files.\r\n\r\nAnimations:\r\n\r\n 0 files.\r\n\r\n"
    "Fonts:\r\n\r\n 0 files.\r\n\r\nSpeech:\r\nhello \r\n 1 files.\r\n\r\n";

// One run with its own console, destinations and records. The default screen_fd of -1 makes
// open_screen throw, so a run that opens the screen by mistake cannot end orderly.
struct SystemRun {
  explicit SystemRun(std::vector<std::string> typed = {}, int screen_fd = -1)
      : console(std::move(typed)), destinations(screen_fd) {
    manager.records = kRecords;
  }
  int start(const std::string& tail) {
    return run_program(tail, console, destinations, manager);
  }
  FakeConsole console;
  SystemDestinations destinations;
  FakeRecordManager manager;
};

TEST(SystemRun, TheReportGoesIntoTheFileWithCrLf) {
  TempDir dir;
  SystemRun run;
  // No answer is typed because the file is new. resolve_dos_path lower-cases a new name, so
  // OUT.TXT is created as out.txt.
  EXPECT_EQ(run.start("DB " + dir.at("OUT.TXT")), kExitOrderly);
  EXPECT_EQ(dir.read("out.txt"), kReport);
  EXPECT_FALSE(dir.exists("OUT.TXT"));
}

TEST(SystemRun, AnExistingFileIsFoundWhateverTheCaseOfItsName) {
  // Both answers end the run in an orderly way; only "y" changes the contents.
  for (const char* answer : {"y", "n"}) {
    TempDir dir;
    dir.write("Report.Txt", "kept");
    SystemRun run({answer});
    EXPECT_EQ(run.start("DB " + dir.at("REPORT.TXT")), kExitOrderly);
    EXPECT_EQ(dir.read("Report.Txt"), std::string(answer) == "y" ? kReport : "kept") << answer;
    // A lower-cased second file would mean that the existing Report.Txt had not been found.
    EXPECT_FALSE(dir.exists("report.txt")) << answer;
  }
}

TEST(SystemRun, AFullDiskIsError61) {
  SystemRun run;
  // The name resolves to /dev/full, which opens normally but refuses each write with ENOSPC. The
  // error therefore comes after "Scanning...", not at the opening.
  EXPECT_EQ(run.start("DB /DEV/FULL"), kExitFailure);
  EXPECT_EQ(run.console.transcript(),
            "<clear><clear>Scanning...\n<clear>Error 61 occurred\n"
            "while writing to /dev/full (No space left on device)\n<hold>\n");
}

TEST(SystemRun, AFileThatMayOnlyBeReadIsAskedAboutAndThenRefused) {
  TempDir dir;
  dir.write("locked.txt", "held");
  // Another user needs search permission on the directory to reach the file in it.
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(dir.at("locked.txt").c_str(), 0444), 0);
  const std::string expected =
      "<clear>File already exists, replace it (Y/N)? y\nError 70 occurred\n"
      "while opening " + lower_case(dir.at("locked.txt")) +
      " for writing (Permission denied)\n<hold>\n";
  // Root passes over permission bits, so the refusal shows only without privileges. The callback
  // hands back just a status, so the transcript is compared inside it and printed when it differs.
  EXPECT_EQ(run_unprivileged([&] {
              SystemRun run({"y"});
              const int status = run.start("DB " + dir.at("LOCKED.TXT"));
              if (run.console.transcript() == expected) return status;
              fprintf(stderr, "transcript: %s\n", run.console.transcript().c_str());
              return 1;
            }),
            kExitFailure);
  EXPECT_EQ(dir.read("locked.txt"), "held");
}

TEST(SystemRun, AFileThatMayOnlyBeWrittenIsAskedAboutAndReplaced) {
  TempDir dir;
  dir.write("drop.txt", "held");
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  // Write permission without read permission: finding the file and replacing it must not depend on
  // reading it.
  ASSERT_EQ(chmod(dir.at("drop.txt").c_str(), 0222), 0);
  const std::string expected =
      "<clear>File already exists, replace it (Y/N)? y\n<clear>Scanning...\n<clear>";
  EXPECT_EQ(run_unprivileged([&] {
              SystemRun run({"y"});
              const int status = run.start("DB " + dir.at("DROP.TXT"));
              if (run.console.transcript() == expected) return status;
              fprintf(stderr, "transcript: %s\n", run.console.transcript().c_str());
              return 1;
            }),
            kExitOrderly);
  EXPECT_EQ(dir.read("drop.txt"), kReport);
}

TEST(SystemRun, TheReportGoesToTheSpoolerForLpt1) {
  TempDir spool;
  write_fake_lp(spool.path(), 0);
  // open_printer looks for lp on PATH when the printer is opened, so the fake must be in place
  // before the run starts.
  ScopedPath path(spool.path());
  SystemRun run;
  EXPECT_EQ(run.start("DB LPT1:"), kExitOrderly);
  EXPECT_EQ(spool.read("lp.input"), kReport);
}

TEST(SystemRun, ASpoolerThatFailsEndsTheRunWithTheFailureReport) {
  TempDir spool;
  // The 2 is the exit status of the fake lp, which the failure report repeats.
  write_fake_lp(spool.path(), 2);
  ScopedPath path(spool.path());
  SystemRun run;
  EXPECT_EQ(run.start("DB LPT2"), kExitFailure);
  EXPECT_THAT(run.console.transcript(),
              StartsWith("<clear><clear>Scanning...\n<clear>Error 25 occurred\n"
                         "while printing on lpt2 (the print spooler exited with status 2)\n"));
}

TEST(SystemRun, ASpoolerThatNeverFinishesIsEndedAndTheRunEndsWithError24) {
  TempDir spool;
  write_endless_lp(spool.path(), true);
  ScopedPath path(spool.path());
  FakeConsole console;
  // SystemRun leaves the spooler timeout at its default, so the parts are put together by hand
  // here. The 200 ms reappear in the expected message.
  SystemDestinations destinations(-1, std::chrono::milliseconds(200));
  FakeRecordManager manager;
  manager.records = kRecords;
  EXPECT_EQ(run_program("DB LPT1:", console, destinations, manager), kExitFailure);
  EXPECT_EQ(console.transcript(),
            "<clear><clear>Scanning...\n<clear>Error 24 occurred\nwhile printing on lpt1: (the "
            "print spooler did not finish within 200 ms and was ended)\n<hold>\n");
  // The spooler had the whole report before it was ended: the time ran out on its finishing, not
  // on the data.
  EXPECT_EQ(spool.read("lp.input"), kReport);
}

TEST(SystemRun, TheScreenGetsTheReportWithLineFeeds) {
  TempDir dir;
  const int fd = open(dir.at("screen").c_str(), O_WRONLY | O_CREAT, 0644);
  // A failed open gives -1, which SystemDestinations would take for a closed screen.
  ASSERT_GE(fd, 0);
  SystemRun run({}, fd);
  EXPECT_EQ(run.start("DB SCRN:"), kExitOrderly);
  close(fd);
  std::string expected = kReport;
  // Each pass drops the CR of the first CR LF left, so "a\r\nb" becomes "a\nb"; the loop ends when
  // no pair remains.
  for (std::size_t at; (at = expected.find("\r\n")) != std::string::npos;) expected.erase(at, 1);
  EXPECT_EQ(dir.read("screen"), expected);
}

}  // namespace
}  // namespace medrefs
