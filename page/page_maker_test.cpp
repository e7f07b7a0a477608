#include "page/page_maker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>

#include "page/html_text.h"

namespace medrefs {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class MemoryWriter : public PageWriter {
 public:
  bool write_file(const std::string& path, const std::string& bytes) override {
    if (path == refuse) return false;
    files[path] = bytes;
    return true;
  }
  bool place_file(const std::string& path, const std::string& source) override {
    if (path == refuse) return false;
    placed[path] = source;
    return true;
  }
  std::map<std::string, std::string> files, placed;
  std::string refuse;
};

PageFile file(const std::string& path) {
  PageFile f;
  f.path = path;
  f.source = "/prod/" + path;
  f.size = 1000;
  return f;
}

Preview picture(const std::string& stem) {
  Preview p;
  p.kind = PreviewKind::kPicture;
  p.size = 4321;
  p.width = 640, p.height = 480, p.colours = 256, p.thumb_width = 320, p.thumb_height = 240;
  p.thumbnail = stem + "-thumb.png";
  p.full = stem + "-full.png";
  return p;
}

// A production of every status, with a name made to break out of the page.
PageModel made_model() {
  PageModel m;
  PageDatabase db;
  db.path = "prod/GAME.DTA";
  for (std::uint32_t n = 1; n <= 8; ++n) {
    db.records.push_back({n, "show \"title.pcx\" at " + std::to_string(n), {0}});
  }
  db.records[7].command = "show \"<script>alert('x')</script>\" & \x01";
  db.records[7].cards = {3};
  m.databases.push_back(db);
  m.media = {"prod"};
  PageCard found{"pictures", "title.pcx", CardStatus::kFound, {file("PICS/TITLE.PCX")}, {}, {}, {}};
  for (std::uint32_t n = 1; n <= 7; ++n) found.records.push_back({0, n});
  PageCard ambiguous{"animations", "boat", CardStatus::kAmbiguous,
                     {file("ANIM/BOAT.FLI"), file("ANIM/BOAT.FLC")}, {}, {{0, 2}}, {}};
  PageCard missing{"speech", "gone", CardStatus::kMissing, {}, {file("SPEECH/GONE1.VOC")},
                   {{0, 3}}, {}};
  PageCard hostile{"pictures", "<script>alert(\"x\")</script>'.pcx", CardStatus::kUndetermined,
                   {}, {}, {{0, 8}}, {"pic"}};
  m.cards = {found, ambiguous, missing, hostile};
  m.unused = {file("PICS/OLD.PCX")};
  m.mentioned = {{file("NOTES/RAIN.TXT"), {{0, 4}}, "named in a display text"}};
  m.warnings = {{0, 8, "letter-case", db.records[7].command}};
  return m;
}

PagePreviews made_previews() {
  PagePreviews p;
  p.folder = "/cache";
  p.by_source["/prod/PICS/TITLE.PCX"] = picture("aa");
  p.by_source["/prod/PICS/OLD.PCX"] = picture("bb");
  Preview moving;
  moving.kind = PreviewKind::kAnimation;
  moving.width = moving.height = moving.thumb_width = moving.thumb_height = 64;
  moving.frames = 12;
  moving.thumbnail = "cc-first.png";
  moving.full = "cc-moving.png";
  moving.note = "ends <early> & short";
  p.by_source["/prod/ANIM/BOAT.FLI"] = moving;
  Preview none;
  none.reason = "not a format the previewer reads";
  none.head = "66 6f 6f";
  p.by_source["/prod/ANIM/BOAT.FLC"] = none;
  return p;
}

TEST(PageMaker, NoNameOrCommandBecomesMarkup) {
  MemoryWriter writer;
  ASSERT_TRUE(make_page(made_model(), made_previews(), writer));
  for (const char* page : {"index.html", "records-1-1.html"}) {
    SCOPED_TRACE(page);
    const std::string& html = writer.files.at(page);
    // The page's own script is the only one, and no text of the production opens a tag.
    const std::string markup = html.substr(0, html.find("<script>"));
    EXPECT_EQ(std::count(markup.begin(), markup.end(), '<'),
              std::count(markup.begin(), markup.end(), '>'));
    std::size_t scripts = 0;
    for (std::size_t at = html.find("<script"); at != std::string::npos;
         at = html.find("<script", at + 1)) {
      ++scripts;
    }
    EXPECT_EQ(scripts, page == std::string("index.html") ? 1u : 0u);
    EXPECT_THAT(html, HasSubstr("&lt;script&gt;alert("));
    EXPECT_THAT(html, Not(HasSubstr("\x01")));
  }
  EXPECT_THAT(writer.files.at("index.html"),
              HasSubstr("&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;&#39;.pcx"));
  EXPECT_THAT(writer.files.at("records-1-1.html"), HasSubstr("&amp; \\x01"));
}

TEST(PageMaker, TheHeaderCountsEachStatusAndLinksItsSection) {
  MemoryWriter writer;
  ASSERT_TRUE(make_page(made_model(), made_previews(), writer));
  const std::string& html = writer.files.at("index.html");
  for (const char* count : {"found\" href=\"#found\"><b>1</b>",
                            "ambiguous\" href=\"#ambiguous\"><b>1</b>",
                            "missing\" href=\"#missing\"><b>1</b>",
                            "undetermined\" href=\"#undetermined\"><b>1</b>",
                            "mentioned\" href=\"#mentioned\"><b>1</b>",
                            "unused\" href=\"#unused\"><b>1</b>",
                            "warnings\" href=\"#warnings\"><b>1</b>"}) {
    EXPECT_THAT(html, HasSubstr(count));
  }
  for (const char* section : {"id=\"pictures\"", "id=\"animations\"", "id=\"speech\"",
                              "id=\"mentioned\"", "id=\"unused\"", "id=\"warnings\""}) {
    EXPECT_THAT(html, HasSubstr(section));
  }
  EXPECT_THAT(html, Not(HasSubstr("id=\"fonts\"")));  // no font in this production
  // What only the newer checks fill in shows when it is there.
  EXPECT_THAT(html, HasSubstr("<figcaption>NOTES/RAIN.TXT</figcaption>"));
  EXPECT_THAT(html, HasSubstr("<p>named in a display text</p>"));
  EXPECT_THAT(html, HasSubstr("<p>Near: <code>SPEECH/GONE1.VOC</code></p>"));
  EXPECT_THAT(html, HasSubstr("<p>Not set: <code>pic</code></p>"));
}

TEST(PageMaker, EveryPreviewLinkedIsPlacedFromThePreviewFolder) {
  MemoryWriter writer;
  ASSERT_TRUE(make_page(made_model(), made_previews(), writer));
  const std::string& html = writer.files.at("index.html");
  std::set<std::string> linked;
  const std::regex link("(?:src|href|data-moving)=\"(previews/[^\"]*)\"");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), link);
       it != std::sregex_iterator(); ++it) {
    linked.insert((*it)[1]);
  }
  std::set<std::string> placed;
  for (const auto& [path, source] : writer.placed) {
    placed.insert(path);
    EXPECT_EQ(source, "/cache/" + path.substr(std::string("previews/").size()));
  }
  EXPECT_EQ(linked, placed);
  EXPECT_EQ(placed, (std::set<std::string>{"previews/aa-full.png", "previews/aa-thumb.png",
                                            "previews/bb-full.png", "previews/bb-thumb.png",
                                            "previews/cc-first.png", "previews/cc-moving.png"}));
  // Both candidates of the ambiguous name, each with what there is of it.
  EXPECT_THAT(html, HasSubstr("66 6f 6f</code><br>no preview: not a format the previewer reads"));
  EXPECT_THAT(html, HasSubstr("640 x 480, 256 colours"));
  EXPECT_THAT(html, HasSubstr("64 x 64, 12 frames"));
  EXPECT_THAT(html, HasSubstr("<p class=\"note\">ends &lt;early&gt; &amp; short</p>"));
}

TEST(PageMaker, RecordsBeyondFiveAreFoldedAway) {
  MemoryWriter writer;
  ASSERT_TRUE(make_page(made_model(), made_previews(), writer));
  const std::string& html = writer.files.at("index.html");
  EXPECT_THAT(html, HasSubstr("<details><summary>7 records</summary>"));
  EXPECT_THAT(html, HasSubstr("<details open><summary>1 record</summary>"));
  EXPECT_THAT(html, HasSubstr("<a href=\"records-1-1.html#r8\">record 8</a>"));
}

TEST(PageMaker, ARecordListingHoldsAtMostItsPageOfRecords) {
  PageModel m = made_model();
  m.databases[0].records.clear();
  for (std::uint32_t n = 1; n <= kRecordsPerPage + 2; ++n) {
    m.databases[0].records.push_back({n, "show x at 0 0", {}});
  }
  m.databases[0].records.back().cards = {1};
  MemoryWriter writer;
  ASSERT_TRUE(make_page(m, made_previews(), writer));
  const std::string& first = writer.files.at("records-1-1.html");
  const std::string& second = writer.files.at("records-1-2.html");
  EXPECT_THAT(first, HasSubstr("id=\"r20000\""));
  EXPECT_THAT(first, Not(HasSubstr("id=\"r20001\"")));
  EXPECT_THAT(second, HasSubstr("id=\"r20002\""));
  EXPECT_THAT(second, HasSubstr("<a href=\"index.html#card1\">boat</a>"));
  EXPECT_EQ(records_page_name(0, 20001), "records-1-2.html");
  EXPECT_THAT(writer.files.at("index.html"), HasSubstr("records 20001 to 20002"));
}

TEST(PageMaker, AWriteRefusedEndsThePage) {
  for (const char* refused : {"index.html", "records-1-1.html", "previews/aa-thumb.png"}) {
    SCOPED_TRACE(refused);
    MemoryWriter writer;
    writer.refuse = refused;
    EXPECT_FALSE(make_page(made_model(), made_previews(), writer));
  }
}

TEST(HtmlText, EscapesMarkupControlBytesAndBrokenUtf8) {
  struct Case {
    std::string text, html;
  };
  const Case cases[] = {
      {"plain.pcx", "plain.pcx"},
      {"<a href=\"x\">&'", "&lt;a href=&quot;x&quot;&gt;&amp;&#39;"},
      {"tab\there\x7f", "tab\\x09here\\x7F"},
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},           // UTF-8 kept
      {"\xe9t\xe9", "\\xE9t\\xE9"},                         // a lone byte shown
      {"\xc0\xaf", "\\xC0\\xAF"},                           // an overlong "/"
      {"\xed\xa0\x80", "\\xED\\xA0\\x80"},                  // a surrogate
      {"\xe2\x82", "\\xE2\\x82"},                           // cut short
  };
  for (const Case& c : cases) EXPECT_EQ(html_text(c.text), c.html) << c.text;
  EXPECT_EQ(url_path("PICS/A B#?.PCX"), "PICS/A%20B%23%3F.PCX");
  EXPECT_EQ(url_path("x\"><script>"), "x%22%3E%3Cscript%3E");
}

}  // namespace
}  // namespace medrefs
