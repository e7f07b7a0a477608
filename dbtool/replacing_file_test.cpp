// A file put in place only when whole: what is there stays as it was until the rename, and a
// file that fails leaves nothing behind.
#include "dbtool/replacing_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace medrefs {
namespace {

// The names are sorted because a directory is listed in no set order; names with a leading dot are
// listed too, so a leftover temporary file would show.
std::vector<std::string> entries(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ReplacingFile, TheOldFileStaysUntilTheNewOneIsWholeAndInPlace) {
  TempDir dir;
  dir.write("out.dta", "old");
  // 0640 is neither the 0600 of a fresh temporary file nor the 0644 of a common umask, so finding
  // it at the end shows that the mode was copied.
  ASSERT_EQ(chmod(dir.at("out.dta").c_str(), 0640), 0);
  ReplacingFile file;
  ASSERT_TRUE(file.create(dir.at("out.dta")));
  // The tail goes in before the head, so the offsets and not the order of the calls must decide
  // where bytes land.
  ASSERT_TRUE(file.write_at(4, "tail"));
  ASSERT_TRUE(file.write_at(0, "new "));
  std::string back(4, '\0');
  ASSERT_TRUE(file.read_at(4, back));
  EXPECT_EQ(back, "tail");
  EXPECT_EQ(dir.read("out.dta"), "old") << "nothing is replaced before the commit";
  EXPECT_EQ(entries(dir).size(), 2u) << "the temporary file lies beside it";
  ASSERT_TRUE(file.commit(true));
  EXPECT_EQ(dir.read("out.dta"), "new tail");
  EXPECT_EQ(entries(dir), std::vector<std::string>{"out.dta"});
  struct stat info {};
  ASSERT_EQ(stat(dir.at("out.dta").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u) << "the replaced file's permissions are kept";
}

TEST(ReplacingFile, WithoutReplaceAFileThatAppearedMeanwhileIsKept) {
  TempDir dir;
  ReplacingFile file;
  ASSERT_TRUE(file.create(dir.at("out.dta")));
  ASSERT_TRUE(file.write_at(0, "new"));
  // The file appears after create, so only the rename itself can notice it.
  dir.write("out.dta", "made meanwhile");
  EXPECT_FALSE(file.commit(false));
  // errno must still be that of the refused rename, although the temporary file was removed after
  // it.
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(dir.read("out.dta"), "made meanwhile");
  EXPECT_EQ(entries(dir), std::vector<std::string>{"out.dta"});
}

TEST(ReplacingFile, AFileNeverCommittedLeavesNothingBehind) {
  TempDir dir;
  dir.write("out.dta", "old");
  {
    // The inner block runs the destructor before the folder is looked at.
    ReplacingFile file;
    ASSERT_TRUE(file.create(dir.at("out.dta")));
    ASSERT_TRUE(file.write_at(0, "half"));
  }
  EXPECT_EQ(dir.read("out.dta"), "old");
  EXPECT_EQ(entries(dir), std::vector<std::string>{"out.dta"});
}

TEST(ReplacingFile, AFolderThatDoesNotExistFailsAtTheStart) {
  TempDir dir;
  ReplacingFile file;
  // The temporary file needs the same folder, so the failure comes before a byte is written.
  EXPECT_FALSE(file.create(dir.at("no/out.dta")));
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
}  // namespace medrefs
