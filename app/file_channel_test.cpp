/*
 * Runs the length probe and the output channel against real files in temporary directories and
 * against the devices /dev/null and /dev/full. failure_of turns a thrown SystemFailure into its
 * number, so a failing call can be compared like a value. Checks that depend on file modes run
 * inside run_unprivileged, since mode bits do not hold back root.
 */
#include "app/file_channel.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "app/failure.h"
#include "tests/support/app_env.h"
#include "tests/support/process.h"

namespace medrefs {
namespace {

// The failure that f throws, or 0 when it throws none.
template <typename F>
int failure_of(F f, std::string* where = nullptr) {
  // Only SystemFailure is caught; another exception passes on to the test instead of looking like
  // a 0.
  try {
    f();
  } catch (const SystemFailure& failure) {
    if (where != nullptr) *where = failure.where();
    return failure.error_number();
  }
  return 0;
}

TEST(ProbeFileLength, CreatesAMissingFileEmptyAndLeavesAnExistingOneAsItWas) {
  TempDir dir;
  EXPECT_EQ(probe_file_length(dir.at("new.txt"), "new.txt"), 0u);
  EXPECT_TRUE(dir.exists("new.txt"));
  EXPECT_EQ(dir.read("new.txt"), "");

  dir.write("old.txt", "twelve bytes");
  EXPECT_EQ(probe_file_length(dir.at("old.txt"), "old.txt"), 12u);
  EXPECT_EQ(dir.read("old.txt"), "twelve bytes");
}

TEST(ProbeFileLength, TakesTheLengthOfAFileThatMayOnlyBeRead) {
  TempDir dir;
  dir.write("locked.txt", "held");
  // Reaching a file needs search permission on its directory, so 0755 leaves the decision to the
  // mode of the file alone.
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(dir.at("locked.txt").c_str(), 0444), 0);
  const std::string path = dir.at("locked.txt");
  // 0 when the probe gives the length and the open for writing is refused.
  EXPECT_EQ(run_unprivileged([&] {
              // 1 means a wrong length from the probe and 2 an open that was not refused for lack
              // of permission, so the result tells which step failed.
              if (probe_file_length(path, "locked.txt") != 4) return 1;
              return failure_of([&] { FileChannel channel(path, "locked.txt"); }) ==
                             kErrorPermissionDenied
                         ? 0
                         : 2;
            }),
            0);
  // The channel opens with O_TRUNC, so the text survives only because the open itself was refused.
  EXPECT_EQ(dir.read("locked.txt"), "held");
}

// The probe only looks at the file: whether it may be read or written does not matter to it.
TEST(ProbeFileLength, TakesTheLengthWhateverTheFileMayBeUsedFor) {
  // The modes are write only, no access, and read and write. stat needs no permission on the file
  // itself, so each must give 4, the length of "held".
  for (const mode_t mode : {mode_t{0222}, mode_t{0000}, mode_t{0666}}) {
    TempDir dir;
    dir.write("out.txt", "held");
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(dir.at("out.txt").c_str(), mode), 0);
    const std::string path = dir.at("out.txt");
    EXPECT_EQ(run_unprivileged(
                  [&] { return static_cast<int>(probe_file_length(path, "out.txt")); }),
              4)
        << std::oct << mode;
    EXPECT_EQ(dir.read("out.txt"), "held");
  }
}

TEST(ProbeFileLength, FailsOnAMissingDirectoryAndOnADirectory) {
  TempDir dir;
  std::string where;
  // The path has a slash and the name a backslash, which shows that the message quotes the name
  // and not the path.
  EXPECT_EQ(failure_of([&] { probe_file_length(dir.at("nodir/out.txt"), "nodir\\out.txt"); },
                       &where),
            kErrorPathNotFound);
  EXPECT_EQ(where, "while testing whether nodir\\out.txt exists (No such file or directory)");
  // O_CREAT makes a file but never the directory above it.
  EXPECT_FALSE(dir.exists("nodir"));
  // stat succeeds on a directory, so the probe has to raise EISDIR itself, which maps to this
  // number.
  EXPECT_EQ(failure_of([&] { probe_file_length(dir.path(), "dir"); }), kErrorPathFileAccess);
}

TEST(ProbeFileLength, CountsDevicesAsEmpty) {
  EXPECT_EQ(probe_file_length("/dev/null", "/dev/null"), 0u);
}

TEST(FileChannel, EmptiesTheFileAndEndsLinesWithCrLf) {
  TempDir dir;
  // The old text has 43 bytes and the new one 27, so without truncation the end of the old text
  // would remain and show up in the comparison.
  dir.write("out.txt", "old content that is longer than the new one");
  FileChannel channel(dir.at("out.txt"), "out.txt");
  channel.write_text("Pictures:");
  channel.end_line();
  channel.write_text("a.pcx ");
  channel.write_text("b.pcx ");
  channel.end_line();
  channel.end_line();
  channel.close();
  EXPECT_EQ(dir.read("out.txt"), "Pictures:\r\na.pcx b.pcx \r\n\r\n");
}

TEST(FileChannel, KeepsWhatWasWrittenWhenDestroyedWithoutClose) {
  TempDir dir;
  {
    // The 7 bytes stay in the buffer until the destructor writes them, so the channel must go out
    // of scope before the file is read.
    FileChannel channel(dir.at("out.txt"), "out.txt");
    channel.write_text("partial");
  }
  EXPECT_EQ(dir.read("out.txt"), "partial");
}

TEST(FileChannel, AFullDiskFailsTheWriteThatReachesItOrTheClose) {
  std::string where;
  // A short report stays in the buffer until the close writes it out.
  EXPECT_EQ(failure_of(
                [] {
                  FileChannel channel("/dev/full", "/dev/full");
                  channel.write_text("short");
                  channel.close();
                },
                &where),
            kErrorDiskFull);
  EXPECT_EQ(where, "while writing to /dev/full (No space left on device)");
  EXPECT_EQ(failure_of([] {
              FileChannel channel("/dev/full", "/dev/full");
              // Each piece has 11 bytes, so the 1490th call brings the buffer to 16390 bytes, past
              // the limit of 16384, and the write fails there. The buffer is cleared before the
              // throw, which leaves the destructor nothing to write.
              for (int i = 0; i < 10000; ++i) channel.write_text("many names ");
              ADD_FAILURE() << "the writes did not fail";
            }),
            kErrorDiskFull);
}

TEST(FileChannel, FailsToOpenInAMissingDirectory) {
  TempDir dir;
  // The constructor itself throws, so no channel exists and its destructor does not run.
  EXPECT_EQ(failure_of([&] { FileChannel channel(dir.at("nodir/x"), "nodir/x"); }),
            kErrorPathNotFound);
}

}  // namespace
}  // namespace medrefs
