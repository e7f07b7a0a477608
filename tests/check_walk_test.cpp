// The media walk of the built medrefs-check on trees made to be hard to walk: links that join
// again, folders deeper than a path may be long, folders that may not be read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace medrefs {
namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

const std::string kCheck = MEDREFS_CHECK_PROGRAM;
const std::string kMedrefsDb = MEDREFS_DB_PROGRAM;

// argv run as a user who owns none of the test's files when the tests run as root (whom no
// permission stops), else as it is.
std::vector<std::string> unprivileged(std::vector<std::string> argv, const TempDir& dir) {
  if (geteuid() != 0) return argv;
  chmod(dir.path().c_str(), 0755);
  argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                             "--clear-groups"});
  return argv;
}

TEST(CheckWalk, FoldersJoinedAgainByLinksAreWalkedOnceUnderTheirFirstPath) {
  // Each level a folder with two links to the next: 2^24 paths to the file at the bottom.
  constexpr int kLevels = 24;
  TempDir dir;
  make_database_with_tool(kMedrefsDb, dir, "prod/GAME.DTA", {"show \"deep.pcx\""});
  for (int level = 1; level <= kLevels; ++level) {
    const std::string here = dir.at("levels/" + std::to_string(level));
    fs::create_directories(here);
    if (level == kLevels) continue;
    const std::string next = "../" + std::to_string(level + 1);
    fs::create_directory_symlink(next, here + "/a");
    fs::create_directory_symlink(next, here + "/b");
  }
  dir.write("levels/" + std::to_string(kLevels) + "/DEEP.PCX", "deep\n");
  fs::create_directory_symlink("../levels/1", dir.at("prod/a"));
  fs::create_directory_symlink("../levels/1", dir.at("prod/b"));
  // The guard against a walk that never ends, not a measure of its speed.
  const ProcessResult run =
      run_process({"/usr/bin/timeout", "60", kCheck, "prod/GAME.DTA"}, "", dir.path());
  std::string first_path;
  for (int level = 0; level < kLevels; ++level) first_path += "a/";
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("  deep.pcx: " + first_path + "DEEP.PCX\n"));
  EXPECT_THAT(run.out, HasSubstr("found 1, missing 0, ambiguous 0, undetermined 0, mentioned 0, unused 0"));
}

// Folders each of 200 letters, nested past the longest path the system opens whole; every one
// made and removed relative to the one above it.
class DeepTree {
 public:
  DeepTree(const std::string& top, int levels) : top_(top), levels_(levels) {
    int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < levels && fd >= 0; ++i) {
      mkdirat(fd, kName.c_str(), 0755);
      const int next = openat(fd, kName.c_str(), O_RDONLY | O_DIRECTORY);
      close(fd);
      fd = next;
    }
    if (fd < 0) return;
    const int file = openat(fd, "DEEP.PCX", O_WRONLY | O_CREAT, 0644);
    made_ = file >= 0 && write(file, "deep\n", 5) == 5;
    if (file >= 0) close(file);
    close(fd);
  }
  ~DeepTree() {
    std::vector<int> fds{open(top_.c_str(), O_RDONLY | O_DIRECTORY)};
    for (int i = 0; i < levels_ && fds.back() >= 0; ++i) {
      fds.push_back(openat(fds.back(), kName.c_str(), O_RDONLY | O_DIRECTORY));
    }
    if (fds.back() >= 0) unlinkat(fds.back(), "DEEP.PCX", 0);
    for (std::size_t i = fds.size() - 1; i > 0; --i) {
      if (fds[i] >= 0) close(fds[i]);
      if (fds[i - 1] >= 0) unlinkat(fds[i - 1], kName.c_str(), AT_REMOVEDIR);
    }
    if (fds.front() >= 0) close(fds.front());
  }
  bool made() const { return made_; }
  std::string below() const {
    std::string path;
    for (int i = 0; i < levels_; ++i) path += kName + "/";
    return path + "DEEP.PCX";
  }

 private:
  const std::string kName = std::string(200, 'd');
  std::string top_;
  int levels_;
  bool made_ = false;
};

TEST(CheckWalk, AFileDeeperThanAPathMayBeLongIsFound) {
  TempDir dir;
  make_database_with_tool(kMedrefsDb, dir, "prod/GAME.DTA", {"show \"deep.pcx\""});
  const DeepTree tree(dir.at("prod"), 25);  // 25 * 201 bytes, past 4096
  ASSERT_TRUE(tree.made());
  const ProcessResult run = run_process({kCheck, "prod/GAME.DTA"}, "", dir.path());
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_THAT(run.out, HasSubstr("  deep.pcx: " + tree.below() + "\n"));
}

TEST(CheckWalk, ANameThatCouldLieInAFolderThatMayNotBeReadIsUndetermined) {
  TempDir dir;
  make_database_with_tool(kMedrefsDb, dir, "prod/GAME.DTA", {"show \"pics\\title.pcx\"", "show \"logo.pcx\"",
                                       "font \"fonts\\cam.fnt\"", "speak \"hello\""});
  dir.write("prod/PICS/TITLE.PCX", "title\n");
  dir.write("prod/FONTS/OTHER.FNT", "other\n");
  dir.write("prod/HELLO.VOC", "hello\n");
  ASSERT_EQ(chmod(dir.at("prod/PICS").c_str(), 0), 0);
  const ProcessResult run = run_process(unprivileged({kCheck, "prod/GAME.DTA"}, dir), "",
                                        dir.path());
  chmod(dir.at("prod/PICS").c_str(), 0755);
  EXPECT_EQ(run.exit_status, 2);
  EXPECT_EQ(run.err, "medrefs-check: cannot read the folder prod/PICS: Permission denied\n");
  EXPECT_THAT(run.out, HasSubstr("  logo.pcx: UNDETERMINED (prod/PICS: Permission denied)\n"
                                 "  pics\\title.pcx: UNDETERMINED (prod/PICS: Permission "
                                 "denied)\n"));
  EXPECT_THAT(run.out, HasSubstr("  fonts\\cam.fnt: MISSING\n"));
  EXPECT_THAT(run.out, HasSubstr("  hello: HELLO.VOC\n"));
}

TEST(CheckWalk, AFolderThatMayNotBeMadeSaysWhy) {
  TempDir dir;
  make_database_with_tool(kMedrefsDb, dir, "prod/GAME.DTA", {"speak \"hello\""});
  dir.write("prod/HELLO.VOC", "hello\n");
  fs::create_directories(dir.at("ro"));
  ASSERT_EQ(chmod(dir.at("ro").c_str(), 0555), 0);
  const ProcessResult run = run_process(
      unprivileged({kCheck, "--gather", "ro/out", "prod/GAME.DTA"}, dir), "", dir.path());
  chmod(dir.at("ro").c_str(), 0755);
  EXPECT_EQ(run.exit_status, 2);
  EXPECT_EQ(run.err, "medrefs-check: cannot make the folder ro/out: Permission denied\n");
  EXPECT_FALSE(fs::exists(dir.at("ro/out")));
}

}  // namespace
}  // namespace medrefs
