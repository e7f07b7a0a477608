// The built programs against a hostile system: standard streams that are closed, full or
// endless, memory that runs out, a spooler that never ends. Each run must end, with the status
// and the messages a user can see.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/process.h"

namespace medrefs {
namespace {

using ::testing::HasSubstr;

const std::string kMedrefsDb = MEDREFS_DB_PROGRAM;

// Runs script with /bin/sh in dir, $0 being program.
ProcessResult shell(const TempDir& dir, const std::string& script, const std::string& program) {
  return run_process({"/bin/sh", "-c", script, program}, "", dir.path());
}

TEST(MakeLimits, AListingIsReadNoFurtherThanItsFirstLineTooLong) {
  TempDir dir;
  // An endless stream behind the long line: only a reader that stops there ends.
  const ProcessResult run = shell(dir,
                                  "{ printf 'show \"a.pcx\"\\n%0120d\\n' 0; "
                                  "exec cat /dev/zero 2>/dev/null; } | \"$0\" make /dev/stdin out.dta",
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

}  // namespace
}  // namespace medrefs
