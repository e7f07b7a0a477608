// The references of a script as medrefs-check collects them: record numbers, uncapped lists,
// and the warnings for what the DOS rules lose.
#include "check/references.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "script/text.h"

namespace medrefs {
namespace {

// Commands reach the collector as 100 characters, the text length run_check takes from a record.
// Shorter ones are filled with blanks, and resize would cut a longer one without notice, so test
// commands must fit in 100.
std::string padded(const std::string& command) {
  std::string text = command;
  text.resize(100, ' ');
  return text;
}

// The records of a reference, to compare.
std::vector<std::uint32_t> records_of(const Reference& reference) {
  // A plain vector lets EXPECT_EQ compare order and repeats as well as membership, so a record
  // listed twice fails the test.
  return {reference.records.begin(), reference.records.end()};
}

// The argument true makes the collector keep command texts, which command() needs. Records are
// numbered from 1 in the order given, so commands[2] is record 3.
ReferenceCollector collect(const std::vector<std::string>& commands) {
  ReferenceCollector collector(true);
  for (const std::string& c : commands) collector.read_command(padded(c));
  return collector;
}

TEST(References, EachNameKeepsTheRecordsThatReferToItInTheReportsOrder) {
  const ReferenceCollector collector = collect({
      "show \"b.pcx\" at 0 0",          // 1
      "calc pic = \"a.pcx\"",           // 2
      "show pic at 0 0",                // 3
      "speak \"hi\" \"hi\"",            // 4: one record, however often
      "show \"b.pcx\" at 1 1",          // 5
      "show nothing at 0 0",            // 6
      "show \"\" at 0 0",               // 7: the empty name is no reference
      "animate \"B\" loop 1",           // 8
      "show \"B.PCX\" at 0 0",          // 9
  });
  struct Expected {
    ResourceKind kind;
    std::string name;
    std::vector<std::uint32_t> records;
  };
  // The order is by kind first, then by the bytes of the name. Capitals have lower bytes than
  // small letters, so B.PCX and UnDetermined come before a.pcx, and B.PCX stays apart from b.pcx.
  // Record 3 falls under a.pcx because record 2 stored that value in pic.
  const std::vector<Expected> expected = {
      {ResourceKind::kPicture, "B.PCX", {9}},
      {ResourceKind::kPicture, "UnDetermined", {6}},
      {ResourceKind::kPicture, "a.pcx", {2, 3}},
      {ResourceKind::kPicture, "b.pcx", {1, 5}},
      {ResourceKind::kAnimation, "B", {8}},
      {ResourceKind::kSpeech, "hi", {4}},
  };
  const std::vector<Reference> references = collector.references();
  // A fatal check, since the loop below indexes references by the length of expected and would
  // read past the end of a shorter list.
  ASSERT_EQ(references.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(references[i].kind, expected[i].kind);
    EXPECT_EQ(references[i].name, expected[i].name);
    EXPECT_EQ(records_of(references[i]), expected[i].records);
    EXPECT_TRUE(references[i].in_report);
  }
  // The capital extension in record 9 gives no warning because the name is quoted in a show
  // command; the same spelling in a calc does give one.
  EXPECT_TRUE(collector.warnings().empty());
  // The text comes back without the blanks that padded() added.
  EXPECT_EQ(collector.command(3), "show pic at 0 0");
}

TEST(References, NamesThatShareLongBeginningsAreInTheOrderOfTheirBytes) {
  // Names that differ only at the end, begin one another, end just before, at or after a
  // multiple of eight bytes (with the kind's byte before them), or hold bytes above 127 and a
  // NUL: every place where comparing a few bytes at a time could go wrong. Kinds interleave in
  // the script, not in the order.
  const std::string nul("scene_p\0", 8);
  // The length 8 given for nul is needed: built from the literal alone, the string would end
  // before its NUL and equal "scene_p". The names must stay distinct, as a repeat would add an
  // entry to sorted but no reference.
  const std::vector<std::string> names = {
      "scene_picture_2", "scene_picture_10", "scene_p", "scene_pi", "scene_pic",
      "scene_picture_1", "scene_picture_1x", "scene_pictures", "scene_pi\x82", "scene_p\xff",
      "scene_picture_12", "scene_picture_123", nul, nul + "a", "Scene_p", "a", "b",
      "scene_picture_1000000000000000", "scene_picture_10000000000000000",
      "scene_picture_100000000000000000", "scene_picture_10000000000000001",
      "scene_picture_1000000000000000\x80",
  };
  std::vector<std::string> commands;
  // Using each name as a picture and as speech gives both kinds the same names, so a sort that
  // ignored the kind would mix the two halves.
  for (const std::string& name : names) {
    commands.push_back("show \"" + name + "\" at 0 0");
    commands.push_back("speak \"" + name + "\"");
  }
  const ReferenceCollector collector = collect(commands);
  const std::vector<Reference> references = collector.references();
  std::vector<std::string> sorted = names;
  // The expected order is computed, not written out, so a name added above needs no other change.
  std::sort(sorted.begin(), sorted.end(), text_less);
  ASSERT_EQ(references.size(), 2 * sorted.size());
  for (std::size_t i = 0; i < references.size(); ++i) {
    SCOPED_TRACE(i);
    // Pictures fill the first half and speech the second. With 22 names, index 22 is the first
    // speech reference and is compared with sorted[0].
    const bool speech = i >= sorted.size();
    EXPECT_EQ(references[i].kind, speech ? ResourceKind::kSpeech : ResourceKind::kPicture);
    EXPECT_EQ(references[i].name, sorted[speech ? i - sorted.size() : i]);
  }
}

TEST(References, ManyNamesAreEachFoundUnderTheirOwnRecords) {
  // Enough names for the index to grow many times; each is found, and a near name is not.
  std::vector<std::string> commands;
  constexpr std::uint32_t kNames = 20000;
  // Name i is first used in record i + 1, which the checks below rely on.
  for (std::uint32_t i = 0; i < kNames; ++i) {
    commands.push_back("show \"n" + std::to_string(i) + ".pcx\" at 0 0");
  }
  commands.push_back("show \"n7.pcx\" at 1 1");
  const ReferenceCollector collector = collect(commands);
  // The extra n7.pcx command adds a record to a known name, not another reference.
  EXPECT_EQ(collector.references().size(), kNames);
  // A sample is enough here: 0, 997, 1994 and so on up to 19940. The step must not land on 7,
  // because n7.pcx has two records and would fail the single-record check.
  for (std::uint32_t i = 0; i < kNames; i += 997) {
    std::string name = "n";  // appended: g++ 12 warns of a false overlap at -O3 otherwise
    name += std::to_string(i);
    name += ".pcx";
    const auto found = collector.find(ResourceKind::kPicture, name);
    ASSERT_TRUE(found.has_value()) << i;
    EXPECT_EQ(records_of(*found), std::vector<std::uint32_t>{i + 1});
  }
  // Its first use is i = 7, so record 8; the extra command follows the 20000 others as record
  // 20001.
  EXPECT_EQ(records_of(*collector.find(ResourceKind::kPicture, "n7.pcx")),
            (std::vector<std::uint32_t>{8, kNames + 1}));
  // A lookup needs the exact bytes: one letter short, another letter case, a trailing blank and
  // the number just past the last name all find nothing.
  for (const char* absent : {"n7.pc", "N7.pcx", "n7.pcx ", "n20000.pcx"}) {
    EXPECT_FALSE(collector.find(ResourceKind::kPicture, absent).has_value()) << absent;
  }
  // The kind is part of what is looked up, so a picture's name is not found as speech.
  EXPECT_FALSE(collector.find(ResourceKind::kSpeech, "n7.pcx").has_value());
}

TEST(References, WhatTheDosRulesLoseIsAWarningOfItsKind) {
  struct Case {
    std::string command;
    std::vector<WarningKind> warnings;
  };
  // A command gives at most one warning in these cases: " FONT" has both a leading blank and
  // capitals, yet the blank alone is reported. A tab counts as a blank. A longer word that merely
  // begins with show or font is not taken for the command.
  const Case cases[] = {
      {"SHOW \"a.pcx\" at 0 0", {WarningKind::kLetterCase}},
      {"Calc x = \"a.pcx\"", {WarningKind::kLetterCase}},
      {"ANIMATE \"boat\"", {WarningKind::kLetterCase}},
      {"Speaker \"hi\"", {WarningKind::kLetterCase}},
      {"  show \"a.pcx\" at 0 0", {WarningKind::kLeadingBlank}},
      {"\tblink \"a.pcx\" 3", {WarningKind::kLeadingBlank}},
      {" FONT \"cam\"", {WarningKind::kLeadingBlank}},
      {"calc pic = \"TITLE.PCX\"", {WarningKind::kCapitalExtension}},
      {"calc pic = \"title.Pcc\"", {WarningKind::kCapitalExtension}},
      // Listed as it is, so nothing is lost.
      {"calc pic = \"title.pcx\"", {}},
      {"calc pic = \"TITLE.PCX title.pcx\"", {}},
      // Not a command word in any case.
      {"SHOWX \"a.pcx\"", {}},
      {"fonts \"cam\"", {}},
      {"   ", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const ReferenceCollector collector = collect({c.command});
    std::vector<WarningKind> kinds;
    for (const Warning& w : collector.warnings()) {
      kinds.push_back(w.kind);
      EXPECT_EQ(w.record, 1u);
      // The warning quotes the command without the padding but keeps its leading blanks. For an
      // all-blank command find_last_not_of gives npos, and adding 1 wraps to 0, an empty text.
      EXPECT_EQ(w.text, c.command.substr(0, c.command.find_last_not_of(' ') + 1));
    }
    // Comparing whole vectors also catches a warning too many, which the loop above would let
    // through.
    EXPECT_EQ(kinds, c.warnings);
  }
}

TEST(References, NamesPastAFullListAreKeptAndFlagged) {
  std::vector<std::string> commands;
  for (int i = 1; i <= 1001; ++i) {
    // Starting from 10001 gives all names the same width, so their byte order is also their number
    // order. Names such as p999 and p1000 would sort the other way round and break the index used
    // at the end.
    commands.push_back("show \"p" + std::to_string(10000 + i) + ".pcx\"");
  }
  commands.push_back("show \"p11001.pcx\"");  // record 1002: dropped again, not warned again
  for (int i = 1; i <= 200; ++i) commands.push_back("font \"f" + std::to_string(1000 + i) + "\"");
  const ReferenceCollector collector = collect(commands);
  const std::vector<Reference> references = collector.references();
  // 1001 pictures and 200 fonts: names that no longer fit the report are still returned.
  ASSERT_EQ(references.size(), 1201u);
  std::size_t dropped_pictures = 0, dropped_fonts = 0;
  // A list takes 999 pictures or 199 fonts before names are dropped. The script holds just these
  // two kinds, so whatever is not a picture counts as a font.
  for (const Reference& r : references) {
    if (r.in_report) continue;
    (r.kind == ResourceKind::kPicture ? dropped_pictures : dropped_fonts)++;
  }
  EXPECT_EQ(dropped_pictures, 2u);  // the 1000th and 1001st
  EXPECT_EQ(dropped_fonts, 1u);     // the 200th
  ASSERT_EQ(collector.warnings().size(), 3u);
  EXPECT_EQ(collector.warnings()[0].kind, WarningKind::kListFull);
  EXPECT_EQ(collector.warnings()[0].record, 1000u);
  EXPECT_EQ(collector.warnings()[0].name, "p11000.pcx");
  EXPECT_EQ(collector.warnings()[1].record, 1001u);
  EXPECT_EQ(collector.warnings()[2].name, "f1200");
  // Pictures come before fonts, so index 1000 is the last of the 1001 pictures. A dropped name
  // goes on collecting records, here its first use and the repeat.
  const Reference& last = references[1000];
  EXPECT_EQ(last.name, "p11001.pcx");
  EXPECT_EQ(records_of(last), (std::vector<std::uint32_t>{1001, 1002}));
}

TEST(References, AVariablePastAFullTableIsAWarningAndItsUseUndetermined) {
  std::vector<std::string> commands;
  // The table has room for 999 variables: v999 takes the last place and v1000, in record 1000, is
  // refused.
  for (int i = 1; i <= 1000; ++i) commands.push_back("calc v" + std::to_string(i) + " = \"x\"");
  commands.push_back("calc v999 = \"kept.pcx\"");   // 1001: a stored variable takes a new value
  commands.push_back("calc \"parked.pcx\"");        // 1002: the empty name is no variable
  commands.push_back("show v1000 at 0 0");          // 1003
  const ReferenceCollector collector = collect(commands);
  // One warning in all shows that neither giving v999 a new value nor the calc without a name
  // needs a place in the full table.
  ASSERT_EQ(collector.warnings().size(), 1u);
  EXPECT_EQ(collector.warnings()[0].kind, WarningKind::kTableFull);
  EXPECT_EQ(collector.warnings()[0].record, 1000u);
  EXPECT_EQ(collector.warnings()[0].name, "v1000");
  const std::vector<Reference> references = collector.references();
  ASSERT_EQ(references.size(), 3u);
  // Because v1000 was never stored, showing it counts as an unset variable. UnDetermined comes
  // first by its capital letter.
  EXPECT_EQ(references[0].name, "UnDetermined");
  EXPECT_EQ(records_of(references[0]), (std::vector<std::uint32_t>{1003}));
}

TEST(References, AFontWordInsideTheDisplayedTextIsAWarningThatNamesWhatWasLost) {
  struct Case {
    std::string command;
    bool warned;
    std::string taken, taken_value, lost;
  };
  // The word after the first font is taken, even inside the quoted text. In the first case that is
  // "of", which is no variable, so its value is UnDetermined and the real font "cam12" is lost.
  // Lost words stay as written, quotes included, and are empty when no second font follows.
  const Case cases[] = {
      {"display \"the font of the sign\" font \"cam12\"", true, "of", "UnDetermined",
       "\"cam12\""},
      {"display \"a font \"big\" here\" font caption", true, "\"big\"", "big", "caption"},
      {"display \"only a font here\"", true, "here\"", "UnDetermined", ""},
      {"display \"The End\" at 100 90 font \"cam50\"", false, "", "", ""},
      {"display no quotes font cam", false, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // Setting caption first makes the display command record 2. It also shows that the lost word
    // is reported as caption and not as its value cam18.
    const ReferenceCollector collector = collect({"calc caption = \"cam18\"", c.command});
    ASSERT_EQ(collector.warnings().size(), c.warned ? 1u : 0u);
    // Without a warning there is no element 0 to read below.
    if (!c.warned) continue;
    const Warning& w = collector.warnings()[0];
    EXPECT_EQ(w.kind, WarningKind::kDisplayFont);
    EXPECT_EQ(w.record, 2u);
    EXPECT_EQ(w.taken, c.taken);
    EXPECT_EQ(w.taken_value, c.taken_value);
    EXPECT_EQ(w.name, c.lost);
  }
}

TEST(References, EachWordLookedUpUnsetIsKeptWithItsRecordAndKind) {
  const ReferenceCollector collector = collect({
      "calc narr01 = \"part1\"",      // 1
      "show background at 0 0",        // 2
      "speak narr01 narr02 narr02",    // 3: narr02 once
      "animate boat loop 1",           // 4
      "font \"cam\"",                  // 5: quoted, nothing looked up
      "display \"x\" font caption",    // 6
  });
  struct Expected {
    std::uint32_t record;
    ResourceKind kind;
    std::string word;
  };
  // The word itself is kept here, while the reference it leads to is named UnDetermined. narr01 is
  // missing because record 1 set it, and the kind follows the command that looked the word up.
  const std::vector<Expected> expected = {{2, ResourceKind::kPicture, "background"},
                                          {3, ResourceKind::kSpeech, "narr02"},
                                          {4, ResourceKind::kAnimation, "boat"},
                                          {6, ResourceKind::kFont, "caption"}};
  ASSERT_EQ(collector.unset_words().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(collector.unset_words()[i].record, expected[i].record);
    EXPECT_EQ(collector.unset_words()[i].kind, expected[i].kind);
    EXPECT_EQ(collector.unset_words()[i].word, expected[i].word);
  }
}

TEST(References, SeveralDataBasesAreReadAfreshAndNumberedOn) {
  ReferenceCollector collector;
  // Called before the first record of each data base, as run_check does, so that the start number
  // is noted and variables are forgotten.
  collector.start_database();
  for (const char* c : {"calc pic = \"a.pcx\"", "show pic"}) collector.read_command(padded(c));
  collector.start_database();
  collector.read_command(padded("show pic"));  // the variable of the first is not known here
  // A start is the number of the data base's first record: the first one holds records 1 and 2, so
  // the second begins at 3.
  EXPECT_EQ(collector.database_starts(), (std::vector<std::uint32_t>{1, 3}));
  const std::vector<Reference> references = collector.references();
  ASSERT_EQ(references.size(), 2u);
  EXPECT_EQ(references[0].name, "UnDetermined");
  EXPECT_EQ(records_of(references[0]), (std::vector<std::uint32_t>{3}));
  // References survive the change of data base although variables do not: a.pcx keeps both its
  // records from the first one.
  EXPECT_EQ(records_of(references[1]), (std::vector<std::uint32_t>{1, 2}));
}

}  // namespace
}  // namespace medrefs
