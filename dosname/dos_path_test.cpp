/*
 * Checks resolve_dos_path against real directories, comparing the returned text with the spelling
 * on disk. Each test builds its own tree of small files under a root that SetUp makes and TearDown
 * removes. The expected results need a file system that keeps names differing only in case apart.
 */
#include "dosname/dos_path.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace medrefs {
namespace {

namespace fs = std::filesystem;

class DosPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep runs that share the temporary directory apart.
    root_ = fs::temp_directory_path() /
            ("medrefs_dos_path_" + std::to_string(getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  void touch(const std::string& relative) {
    fs::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative) << "x";
  }
  // On POSIX a path keeps "\" as an ordinary character, so the separators under test reach
  // resolve_dos_path unchanged.
  std::string at(const std::string& relative) { return (root_ / relative).string(); }
  fs::path root_;
};

TEST_F(DosPathTest, MatchesExistingPartsWhateverTheirCase) {
  touch("Data/Script.DTA");
  touch("Data/other.dta");
  touch("lower/a.dta");
  struct Case {
    std::string given;
    std::string expected;
  } cases[] = {
      {"data/script.dta", "Data/Script.DTA"},
      {"DATA/SCRIPT.DTA", "Data/Script.DTA"},
      {"data\\script.dta", "Data/Script.DTA"},
      {"Data/other.dta", "Data/other.dta"},
      {"lower\\A.DTA", "lower/a.dta"},
      // A part that matches nothing, and everything after it, stays as given.
      {"data/new.dta", "Data/new.dta"},
      {"nodir/Script.DTA", "nodir/Script.DTA"},
      {"data/./script.dta", "Data/./Script.DTA"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolve_dos_path(at(c.given)), at(c.expected)) << c.given;
  }
}

TEST_F(DosPathTest, AnExactMatchWinsAndOtherwiseTheFirstInByteOrder) {
  // "A" (0x41) sorts before "a" (0x61): the order is NAME.dta, Name.dta, name.DTA.
  touch("dir/NAME.dta");
  touch("dir/Name.dta");
  touch("dir/name.DTA");
  EXPECT_EQ(resolve_dos_path(at("dir/Name.dta")), at("dir/Name.dta"));
  EXPECT_EQ(resolve_dos_path(at("dir/name.dta")), at("dir/NAME.dta"));
}

TEST_F(DosPathTest, RelativeNamesAreResolvedFromTheWorkingDirectory) {
  touch("Sub/File.Txt");
  // The working directory belongs to the whole process, so it is put back before TearDown removes
  // root_.
  const fs::path before = fs::current_path();
  fs::current_path(root_);
  EXPECT_EQ(resolve_dos_path("SUB\\FILE.TXT"), "Sub/File.Txt");
  EXPECT_EQ(resolve_dos_path("missing.txt"), "missing.txt");
  EXPECT_EQ(resolve_dos_path(""), "");
  fs::current_path(before);
}

}  // namespace
}  // namespace medrefs
