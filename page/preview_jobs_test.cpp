/*
 * Runs hash_file and make_previews on small generated files in a temporary folder and judges them
 * from outside: by the previews returned, the files left in the folder and the calls to progress.
 * The picture widths and sound rates passed to the fixture builders are the values the checks look
 * for later. The tests of reuse and of links also tamper with the output folder between steps, so
 * the order of their lines matters.
 */
#include "page/preview_jobs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/media_fixtures.h"
#include "tests/support/process.h"

namespace medrefs {
namespace {

TEST(PreviewJobs, EachFileInItsOrderAndTheSameBytesOnce) {
  TempDir dir;
  dir.write("out/.keep", "");
  dir.write("a.pcx", pcx_bytes(20, 10, 1));
  dir.write("b.flc", flic_bytes(16, 16, 3, 1));
  dir.write("c.voc", voc_bytes(0.2, 8000, 1));
  dir.write("copy.pcx", dir.read("a.pcx"));
  dir.write("d.fnt", "a font");
  PreviewJobOptions options;
  options.folder = dir.at("out");
  options.jobs = 3;
  std::vector<std::size_t> progress;
  options.progress = [&](std::size_t done, std::size_t total) {
    progress.push_back(done);
    // Six paths give a total of four: none.pcx cannot be read and is not counted either, which
    // leaves a.pcx, b.flc, c.voc and d.fnt.
    EXPECT_EQ(total, 4u);  // the copy is the same bytes
  };
  const std::vector<Preview> p = make_previews(
      {dir.at("a.pcx"), dir.at("b.flc"), dir.at("c.voc"), dir.at("copy.pcx"), dir.at("d.fnt"),
       dir.at("none.pcx")},
      options);
  ASSERT_EQ(p.size(), 6u);
  EXPECT_EQ(p[0].kind, PreviewKind::kPicture);
  EXPECT_EQ(p[1].kind, PreviewKind::kAnimation);
  EXPECT_EQ(p[2].kind, PreviewKind::kSound);
  EXPECT_EQ(p[3].kind, PreviewKind::kPicture);
  // The copy shares the thumbnail because names are built from the hash of the bytes, not from the
  // path.
  EXPECT_EQ(p[3].thumbnail, p[0].thumbnail);
  EXPECT_EQ(p[0].thumbnail, p[0].sha256 + "-thumb.png");
  EXPECT_EQ(p[4].kind, PreviewKind::kNone);
  EXPECT_EQ(p[4].reason, "not a format the previewer reads");
  EXPECT_EQ(p[4].head, "61 20 66 6f 6e 74");
  EXPECT_EQ(p[4].size, 6u);
  EXPECT_EQ(p[5].kind, PreviewKind::kNone);
  EXPECT_EQ(p[5].reason, "cannot read the file: No such file or directory");
  // Exact order is expected although three jobs run at once: done counts finished files, so it
  // rises by one per call whichever file ends first.
  EXPECT_EQ(progress, (std::vector<std::size_t>{1, 2, 3, 4}));
}

// The SHA-256 of "abc", as the standard's example gives it.
TEST(PreviewJobs, HashesTheFilesBytes) {
  TempDir dir;
  dir.write("abc", "abc");
  std::string sha, head;
  std::uint64_t size = 0;
  ASSERT_TRUE(hash_file(dir.at("abc"), sha, size, head));
  EXPECT_EQ(sha, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(head, "61 62 63");
}

// Three runs over one folder: the first fills it, the second must reuse the record of a.pcx and
// make b.pcx afresh, the third must notice a missing thumbnail. Each run depends on what the one
// before left behind.
TEST(PreviewJobs, ASecondRunKeepsThePreviewsOfUnchangedFiles) {
  TempDir dir;
  dir.write("out/.keep", "");
  dir.write("a.pcx", pcx_bytes(20, 10, 1));
  dir.write("b.pcx", pcx_bytes(20, 10, 2));
  PreviewJobOptions options;
  options.folder = dir.at("out");
  const std::vector<Preview> first = make_previews({dir.at("a.pcx"), dir.at("b.pcx")}, options);
  // Marks the kept record of a.pcx: a run that reuses it gives the mark back.
  const std::string record = "out/" + first[0].sha256 + ".json";
  std::string kept = dir.read(record);
  // The quote before width keeps the search from stopping at a longer key that ends in width. The
  // text found is 10 characters long, which is the count replaced below.
  const std::size_t at = kept.find("\"width\":20");
  ASSERT_NE(at, std::string::npos) << kept;
  kept.replace(at, 10, "\"width\":77");
  dir.write(record, kept);
  dir.write("b.pcx", pcx_bytes(30, 10, 2));  // changed
  const std::vector<Preview> second = make_previews({dir.at("a.pcx"), dir.at("b.pcx")}, options);
  // The file still holds a picture 20 wide, so 77 can come from the edited record alone.
  EXPECT_EQ(second[0].width, 77);
  EXPECT_EQ(second[1].width, 30);
  EXPECT_NE(second[1].sha256, first[1].sha256);
  // A kept record whose files are gone is made again.
  std::remove(dir.at("out/" + first[0].thumbnail).c_str());
  const std::vector<Preview> third = make_previews({dir.at("a.pcx")}, options);
  // Back to 20: the picture was decoded again, and the edited record was not believed.
  EXPECT_EQ(third[0].width, 20);
  EXPECT_TRUE(dir.exists("out/" + first[0].thumbnail));
}

// A link planted where a preview goes is replaced by the preview, never written through.
TEST(PreviewJobs, APreviewNeverGoesThroughALink) {
  TempDir dir;
  dir.write("out/.keep", "");
  dir.write("a.pcx", pcx_bytes(20, 10, 1));
  dir.write("b.voc", voc_bytes(0.1, 8000, 1));
  dir.write("c.flc", flic_bytes(8, 8, 3, 1));
  dir.write("target", "the user's own\n");
  std::vector<std::string> paths;
  for (const char* name : {"a.pcx", "b.voc", "c.flc"}) {
    std::string sha, head;
    std::uint64_t size = 0;
    ASSERT_TRUE(hash_file(dir.at(name), sha, size, head));
    // These are the endings that preview files and the record take after the hash, so the links
    // stand in place before the first write.
    for (const char* end : {"-thumb.png", "-full.png", "-first.png", "-moving.png", ".wav",
                            ".json"}) {
      std::filesystem::create_symlink(dir.at("target"), dir.at("out/" + sha + end));
    }
    paths.push_back(dir.at(name));
  }
  PreviewJobOptions options;
  options.folder = dir.at("out");
  const std::vector<Preview> p = make_previews(paths, options);
  EXPECT_EQ(dir.read("target"), "the user's own\n");
  for (const Preview& preview : p) {
    // Without this check a run that failed and wrote nothing would leave the target untouched and
    // pass.
    EXPECT_NE(preview.kind, PreviewKind::kNone) << preview.reason;
    for (const std::string* name : {&preview.thumbnail, &preview.full, &preview.sound}) {
      if (name->empty()) continue;
      // symlink_status looks at the name itself; a plain status would follow a surviving link to
      // the target and report a regular file.
      EXPECT_TRUE(std::filesystem::is_regular_file(
          std::filesystem::symlink_status(dir.at("out/" + *name))))
          << *name;
    }
  }
}

}  // namespace
}  // namespace medrefs
