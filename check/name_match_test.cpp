// The matching of a script's names to the files of a production, as a table of cases over one
// made set of media files.
#include "check/name_match.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace medrefs {
namespace {

MediaFiles make_media() {
  MediaFiles media;
  media.folders = {"media"};
  const std::vector<std::string> paths = {
      "PICS/INTRO.PCX",   "PICS/intro.pcx",    "PICS/LOGO.PCX",  "ART/LOGO.PCX",
      "ANIM/BOAT.FLI",    "ANIM/BOAT.FLC",     "ANIM/BOAT.TXT",  "SPEECH/HELLO.VOC",
      "README",           "FONTS/CAM.50.FNT",  "pics/MAP.PCX",   "Pics/Sub/DEEP.PCX",
      "SPEECH/Bye.voc",   "SPEECH/BYE.VOC",    "LINK/HELLO.VOC",
  };
  for (std::size_t i = 0; i < paths.size(); ++i) {
    media.files.push_back({0, paths[i], {1, i + 1}});
  }
  // LINK/HELLO.VOC is the file SPEECH/HELLO.VOC reached through a second path.
  media.files.back().identity = media.files[7].identity;
  return media;
}

struct Case {
  const char* name;
  std::vector<std::string> extensions;
  MatchStatus status;
  std::vector<std::string> paths;
};

const Case cases[] = {
    // A bare name is looked for in every folder, its letters in any case.
    {"hello.voc", {}, MatchStatus::kFound, {"SPEECH/HELLO.VOC"}},
    {"MAP.PCX", {}, MatchStatus::kFound, {"pics/MAP.PCX"}},
    {"nothere.pcx", {}, MatchStatus::kMissing, {}},
    // The match in exactly the name's case wins over others; among others alone, all remain.
    {"intro.pcx", {}, MatchStatus::kFound, {"PICS/intro.pcx"}},
    {"INTRO.PCX", {}, MatchStatus::kFound, {"PICS/INTRO.PCX"}},
    {"Intro.Pcx", {}, MatchStatus::kAmbiguous, {"PICS/INTRO.PCX", "PICS/intro.pcx"}},
    {"bye.voc", {}, MatchStatus::kAmbiguous, {"SPEECH/Bye.voc", "SPEECH/BYE.VOC"}},
    {"Bye.voc", {}, MatchStatus::kFound, {"SPEECH/Bye.voc"}},
    // The same name in two folders is ambiguous; a folder part decides.
    {"logo.pcx", {}, MatchStatus::kAmbiguous, {"ART/LOGO.PCX", "PICS/LOGO.PCX"}},
    {"art\\logo.pcx", {}, MatchStatus::kFound, {"ART/LOGO.PCX"}},
    {"pics/logo.pcx", {}, MatchStatus::kFound, {"PICS/LOGO.PCX"}},
    {"PICS\\SUB\\DEEP.PCX", {}, MatchStatus::kFound, {"Pics/Sub/DEEP.PCX"}},
    {"sub\\deep.pcx", {}, MatchStatus::kMissing, {}},
    {"pics\\\\.\\logo.pcx", {}, MatchStatus::kFound, {"PICS/LOGO.PCX"}},
    // Without an extension, every extension; --ext limits them.
    {"boat", {}, MatchStatus::kAmbiguous, {"ANIM/BOAT.FLC", "ANIM/BOAT.FLI", "ANIM/BOAT.TXT"}},
    {"boat", {".fli", ".flc"}, MatchStatus::kAmbiguous, {"ANIM/BOAT.FLC", "ANIM/BOAT.FLI"}},
    {"boat", {".fli"}, MatchStatus::kFound, {"ANIM/BOAT.FLI"}},
    {"boat", {".gif"}, MatchStatus::kMissing, {}},
    {"boat.fli", {".flc"}, MatchStatus::kFound, {"ANIM/BOAT.FLI"}},
    // A dot makes an extension: "cam.50" is the whole name, and a bare "cam" is not the part
    // before the last dot of CAM.50.FNT. A file without a dot is matched by its whole name.
    {"cam.50", {}, MatchStatus::kMissing, {}},
    {"cam.50.fnt", {}, MatchStatus::kFound, {"FONTS/CAM.50.FNT"}},
    {"cam", {}, MatchStatus::kMissing, {}},
    {"readme", {}, MatchStatus::kFound, {"README"}},
    {"readme", {".txt"}, MatchStatus::kMissing, {}},
    // A name that is only a prefix or holds more matches nothing.
    {"hell", {}, MatchStatus::kMissing, {}},
    {"hello.vo", {}, MatchStatus::kMissing, {}},
    {"", {}, MatchStatus::kMissing, {}},
};

TEST(NameMatch, EachNameMatchesTheFilesOfItsCase) {
  const MediaFiles media = make_media();
  const NameMatcher matcher(media);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("name \"") + c.name + "\"");
    const Match match = matcher.match(c.name, c.extensions);
    EXPECT_EQ(match.status, c.status);
    std::vector<std::string> paths;
    for (std::size_t i : match.files) paths.push_back(media.files[i].path);
    std::sort(paths.begin(), paths.end());
    std::vector<std::string> expected = c.paths;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(paths, expected);
  }
}

std::vector<std::string> sorted_paths(const MediaFiles& media, const std::vector<std::size_t>& files) {
  std::vector<std::string> paths;
  for (std::size_t i : files) paths.push_back(media.files[i].path);
  std::sort(paths.begin(), paths.end());
  return paths;
}

TEST(NameMatch, ANameWithAFolderPartIsNearTheFilesOfItsLastPartElsewhere) {
  const MediaFiles media = make_media();
  const NameMatcher matcher(media);
  struct Near {
    const char* name;
    std::vector<std::string> paths;
  };
  const Near nears[] = {
      {"GRAPHICS\\map.pcx", {"pics/MAP.PCX"}},
      {"old\\logo", {"ART/LOGO.PCX", "PICS/LOGO.PCX"}},
      {"x\\y\\deep.PCX", {"Pics/Sub/DEEP.PCX"}},
      {"art\\gone.pcx", {}},
      {"map.pcx", {}},  // a bare name is matched in every folder already
  };
  for (const Near& c : nears) {
    EXPECT_EQ(sorted_paths(media, matcher.near(c.name, {}).files), c.paths) << c.name;
  }
}

TEST(NameMatch, AWordNamesTheFilesOfThatNameWithOrWithoutTheirExtension) {
  const MediaFiles media = make_media();
  const NameMatcher matcher(media);
  struct Named {
    const char* word;
    std::vector<std::string> paths;
  };
  const Named words[] = {
      {"logo", {"ART/LOGO.PCX", "PICS/LOGO.PCX"}},
      {"Intro.Pcx", {"PICS/INTRO.PCX", "PICS/intro.pcx"}},
      {"cam.50", {"FONTS/CAM.50.FNT"}},
      {"readme", {"README"}},
      {"boat.f", {}},
      {"PICS", {}},  // a folder is no file
      {"", {}},
  };
  for (const Named& c : words) {
    std::vector<std::size_t> files;
    matcher.files_named(c.word, [&](std::size_t i) { files.push_back(i); });
    EXPECT_TRUE(std::is_sorted(files.begin(), files.end())) << c.word;
    EXPECT_EQ(sorted_paths(media, files), c.paths) << c.word;
  }
}

TEST(NameMatch, NamesThatLeaveTheirFolderAreKnown) {
  struct Leaves {
    const char* name;
    bool leaves;
  };
  const Leaves names[] = {{"..\\shared\\logo.pcx", true}, {"pics/../logo.pcx", true},
                          {"\\art\\logo.pcx", true},      {"/art/logo.pcx", true},
                          {"c:\\art\\logo.pcx", true},    {"art\\logo.pcx", false},
                          {"logo..pcx", false},           {"...", false}};
  for (const Leaves& n : names) {
    EXPECT_EQ(leaves_folder(n.name), n.leaves) << n.name;
  }
}

}  // namespace
}  // namespace medrefs
