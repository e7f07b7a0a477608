// The built programs against a hostile system: standard streams that are closed, full or
// endless, memory that runs out, a spooler that never ends. Each run must end, with the status
// and the messages a user can see.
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

TEST(MakeLimits, MemoryThatRunsOutIsAMessageAndExit1) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#else
  TempDir dir;
  // Endless short lines: each becomes a record held until the file is written.
  const ProcessResult run = shell(
      dir, "ulimit -v 400000; yes 'show \"a.pcx\"' 2>/dev/null | \"$0\" make /dev/stdin out.dta",
      kMedrefsDb);
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err, "medrefs-db: /dev/stdin: out of memory\n");
  EXPECT_FALSE(dir.exists("out.dta"));
#endif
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
