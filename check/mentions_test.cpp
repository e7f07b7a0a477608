// The words of a command that could name a file, and the files a script's records mention.
#include "check/mentions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace medrefs {
namespace {

// Checks the cutting of command texts, then the records that each file gets back. Quoted texts
// come first and the words of the whole text after them, so a quoted word stands twice in the
// expected lists. The second test feeds four numbered commands to a Mentions built over three
// made-up files, which need not exist on disk.
TEST(Mentions, ACommandIsCutIntoQuotedTextsWordsAndFolderParts) {
  struct Case {
    std::string text;
    std::vector<std::string> tokens;
  };
  const Case cases[] = {
      {"display \"the font of the sign\" font \"cam12\"",
       {"the font of the sign", "cam12", "display", "the", "font", "of", "the", "sign", "font",
        "cam12"}},
      {"calc a=\"PICS\\STREET03.PCX\",b", {"PICS\\STREET03.PCX", "PICS", "STREET03.PCX", "calc",
                                          "a", "PICS\\STREET03.PCX", "PICS", "STREET03.PCX",
                                          "b"}},
      {"speak\tx,,y   ", {"speak", "x", "y"}},
      {"show \"  padded  \" \"unclosed", {"padded", "show", "padded", "unclosed"}},
      {"a/b\\\\c", {"a/b\\\\c", "a", "b", "c"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    const std::vector<std::string_view> tokens = file_tokens(c.text);
    // The tokens are views into c.text; copied to strings they compare directly with the expected
    // list.
    EXPECT_EQ(std::vector<std::string>(tokens.begin(), tokens.end()), c.tokens) << c.text;
  }
}

TEST(Mentions, EachFileKeepsTheRecordsThatNameItOnceEach) {
  MediaFiles media;
  media.folders = {"prod"};
  for (const char* path : {"FONTS/CAM12.FNT", "PICS/STREET03.PCX", "PICS/OLD.PCX"}) {
    media.files.push_back({0, path, {1, media.files.size() + 1}});
  }
  const NameMatcher matcher(media);
  Mentions mentions(matcher, media);
  const std::vector<std::string> commands = {
      "display \"the font of the sign\" font \"cam12\"",  // 1
      "show \"PICS\\street03.pcx\" \"street03\"",         // 2: twice, one record
      "speak \"nothing\"",                                // 3
      "calc x = \"Cam12.fnt\"",                           // 4
  };
  for (std::size_t i = 0; i < commands.size(); ++i) {
    // Records are numbered from 1 and fed in ascending order, as read_command requires.
    mentions.read_command(static_cast<std::uint32_t>(i + 1), commands[i]);
  }
  const auto records = [&](std::uint32_t file) { return mentions.records_of(file); };
  // Record 1 names the file by its stem, record 4 by its whole name in other letter case.
  EXPECT_EQ(records(0), (std::vector<std::uint32_t>{1, 4}));
  // Record 2 is in the lists of both the name and the stem, and the union gives it once.
  EXPECT_EQ(records(1), (std::vector<std::uint32_t>{2}));
  // No command holds "old.pcx" or "old", so neither word is in the map.
  EXPECT_EQ(records(2), (std::vector<std::uint32_t>{}));
}

}  // namespace
}  // namespace medrefs
