/*
 * Checks what the watch is told and what a sweep deletes, on real files in a TempDir. The
 * callbacks record into the globals held and let_go_calls, which the watch test resets before
 * installing them. The sweep test needs no watch.
 */
#include "page/temporary_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace medrefs {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> held;
int let_go_calls = 0;
void hold(int dir, const char* name) {
  EXPECT_EQ(dir, AT_FDCWD);
  held.push_back(name);
}
void let_go() { ++let_go_calls; }

TEST(TemporaryFiles, EachIsToldToTheWatchWhileItExists) {
  TempDir dir;
  held.clear();
  let_go_calls = 0;
  watch_temporary_files({hold, let_go});
  std::string temporary;
  const int fd = create_temporary(dir.at("stem-thumb.png"), temporary);
  // Removed ahead of the first ASSERT, which can leave the test early and would keep these
  // callbacks installed for later tests.
  watch_temporary_files({});
  ASSERT_GE(fd, 0);
  close(fd);
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0], temporary);
  EXPECT_EQ(temporary.rfind(dir.at("stem-thumb.png."), 0), 0u);
  EXPECT_EQ(temporary.size(), dir.at("stem-thumb.png").size() + 7);
  EXPECT_TRUE(fs::is_regular_file(temporary));
  EXPECT_EQ(let_go_calls, 0);
  temporary_gone();
  EXPECT_EQ(let_go_calls, 0) << "the watch was taken away";
}

TEST(TemporaryFiles, ASweepRemovesOnlyTheTemporaryFilesOfItsPreview) {
  const std::string stem(64, 'a');
  const std::string other(64, 'b');
  struct Case {
    std::string name;
    bool removed;
  };
  // Seventh from the end must be a dot: in "-first.png" it is "r", so the finished file stays.
  // ".wav" fails on length, and "x.wav.zzzzzz" on the "x" where "-" or "." must follow the stem.
  const Case cases[] = {
      {stem + "-thumb.png.Ab3xQz", true},  {stem + "-moving.png.000000", true},
      {stem + ".wav.zzzzzz", true},        {stem + ".json.q1w2e3", true},
      {stem + "-thumb.png", false},        {stem + "-first.png", false},
      {stem + ".wav", false},              {stem + ".json", false},
      {other + "-thumb.png.Ab3xQz", false}, {other + ".wav.zzzzzz", false},
      {stem + "x.wav.zzzzzz", false},      {"index.html.Ab3xQz", false},
  };
  TempDir dir;
  for (const Case& c : cases) dir.write(c.name, "bytes");
  sweep_temporaries(dir.path(), stem);
  for (const Case& c : cases) EXPECT_EQ(dir.exists(c.name), !c.removed) << c.name;
}

}  // namespace
}  // namespace medrefs
