/*
 * Runs whole gatherings in a temporary folder and uses before_copy to change the disk at the worst
 * moment, after the files were identified and just before one is opened. Each test covers a folder
 * and an archive as destination, and checks the messages as well as what is left on disk.
 */
#include "check/gather.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace medrefs {
namespace {

namespace fs = std::filesystem;

TEST(Gather, ASourceChangedAfterTheWalkIsNotCopiedAndTheOthersAre) {
  struct Case {
    const char* swap;
    std::function<void(const std::string&)> put_in_place;
  };
  // The two swaps fail different checks: the fifo is no regular file, while the other is a regular
  // file with a different identity.
  const Case cases[] = {
      {"a fifo", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); }},
      {"another file", [](const std::string& path) {
         std::FILE* f = std::fopen(path.c_str(), "w");
         ASSERT_NE(f, nullptr);
         std::fputs("not the one found\n", f);
         std::fclose(f);
       }},
  };
  for (const std::string dest : {"out", "out.tar"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(dest + " " + c.swap);
      TempDir dir;
      dir.write("media/INTRO.VOC", "intro\n");
      dir.write("media/TITLE.PCX", "title\n");
      GatherPlan plan;
      for (const char* name : {"INTRO.VOC", "TITLE.PCX"}) {
        GatherItem item{dir.at(std::string("media/") + name), name, {}};
        // The identity is taken before the swap, as the walk would have done.
        ASSERT_TRUE(identify_file(item.source, item.identity));
        plan.items.push_back(item);
      }
      std::vector<std::string> errors;
      GatherOptions options;
      options.error = [&](const std::string& line) { errors.push_back(line); };
      options.before_copy = [&](const GatherItem& item) {
        // Only the first item is changed, so the second shows that the gathering goes on.
        if (item.target != "INTRO.VOC") return;
        // Moved aside, not removed: the file put in its place cannot take its inode.
        fs::rename(item.source, item.source + ".found");
        c.put_in_place(item.source);
      };
      EXPECT_FALSE(gather(plan, dir.at(dest), options));
      // The whole list is compared: one line for the changed source, and none for the other file
      // or the archive.
      EXPECT_EQ(errors, std::vector<std::string>{dir.at("media/INTRO.VOC") +
                                                 " changed while gathering: not copied"});
      if (dest == "out") {
        EXPECT_FALSE(dir.exists("out/INTRO.VOC"));
        EXPECT_EQ(dir.read("out/TITLE.PCX"), "title\n");
        // The sums are written although gather returned false, since one skipped file does not
        // stop the rest.
        EXPECT_TRUE(dir.exists("out/SHA256SUMS"));
      } else {
        // The archive is likewise put in place without the skipped entry.
        EXPECT_TRUE(dir.exists("out.tar"));
      }
    }
  }
}

TEST(Gather, ALinkPlantedAtATargetWhileGatheringIsNeitherWrittenThroughNorReplaced) {
  struct Case {
    std::string dest;
    std::string planted;  // below the test's folder
    bool force;
    // Only the end of the message, as the temporary folder's path before it differs in each run.
    std::string error;
  };
  // In a folder the link stands at the item's own target, for an archive at the archive's name.
  // The archive's first check of that name is over by then, so it is the commit that must refuse.
  // Force permits replacing a file, but not going through a link.
  const Case cases[] = {
      {"out", "out/TITLE.PCX", false,
       "/out/TITLE.PCX is reached through a symbolic link: nothing is written"},
      {"out", "out/TITLE.PCX", true,
       "/out/TITLE.PCX is reached through a symbolic link: nothing is written"},
      {"out.zip", "out.zip", false,
       "/out.zip is reached through a symbolic link: nothing is written"},
      {"out.zip", "out.zip", true,
       "/out.zip is reached through a symbolic link: nothing is written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.planted + (c.force ? " --force" : ""));
    TempDir dir;
    dir.write("media/TITLE.PCX", "title\n");
    dir.write("thesis.txt", "a thesis\n");
    GatherPlan plan;
    GatherItem item{dir.at("media/TITLE.PCX"), "TITLE.PCX", {}};
    ASSERT_TRUE(identify_file(item.source, item.identity));
    plan.items.push_back(item);
    std::vector<std::string> errors;
    GatherOptions options;
    options.guard.force = c.force;
    options.error = [&](const std::string& line) { errors.push_back(line); };
    options.before_copy = [&](const GatherItem&) {
      // The plan has a single item, so the link is made once.
      fs::create_symlink(dir.at("thesis.txt"), dir.at(c.planted));
    };
    EXPECT_FALSE(gather(plan, dir.at(c.dest), options));
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.front(), dir.path() + c.error);
    // The link's destination keeps its text, so nothing was written through it, and the link
    // itself is still there, so it was not replaced.
    EXPECT_EQ(dir.read("thesis.txt"), "a thesis\n");
    EXPECT_TRUE(fs::is_symlink(dir.at(c.planted)));
  }
}

}  // namespace
}  // namespace medrefs
