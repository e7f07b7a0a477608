#include "script/analyse_command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/script_recording_sink.h"
#include "tests/support/worked_script.h"

namespace medrefs {
namespace {

using namespace std::string_literals;
using Call = RecordingSink::Call;

constexpr ResourceKind kPic = ResourceKind::kPicture;
constexpr ResourceKind kAnim = ResourceKind::kAnimation;
constexpr ResourceKind kFont = ResourceKind::kFont;
constexpr ResourceKind kSpeech = ResourceKind::kSpeech;
const std::string kUnknown(kUnDetermined);

// A record's command text: the command, then blanks up to 100 characters.
std::string record(std::string text) {
  text.resize(100, ' ');
  return text;
}

struct Case {
  std::vector<std::string> before;  // commands analysed first; their names are not checked
  std::string command;
  std::vector<Call> calls;
};

void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE("command: " + c.command);
    VariableTable variables;
    RecordingSink sink;
    for (const std::string& earlier : c.before) analyse_command(record(earlier), variables, sink);
    sink.clear();
    analyse_command(record(c.command), variables, sink);
    EXPECT_THAT(sink.calls(), ::testing::ElementsAreArray(c.calls));
  }
}

TEST(AnalyseCommand, SingleArgumentCommands) {
  run_cases({
      {{}, "show \"pict1.pcx\" at 100 100", {{kPic, "pict1.pcx"}}},
      {{}, "blink \"b.pcx\" 3", {{kPic, "b.pcx"}}},
      {{}, "animate \"myfli\" loop 2", {{kAnim, "myfli"}}},
      {{}, "animation \"other\"", {{kAnim, "other"}}},
      {{}, "font \"cam50\"", {{kFont, "cam50"}}},
      // inside the quotes trailing blanks go, leading ones stay
      {{}, "show \"  a.pcx  \" at 1 1", {{kPic, "  a.pcx"}}},
      // an unclosed quote gives the empty name
      {{}, "show \"pict1.pcx at 1 1", {{kPic, ""}}},
      // a quote anywhere wins over a variable that comes first
      {{"calc picvar = \"picvar.pcx\""}, "show picvar \"late.pcx\"", {{kPic, "late.pcx"}}},
      {{"calc picvar = \"picvar.pcx\""}, "show picvar at 10 10", {{kPic, "picvar.pcx"}}},
      {{"calc afli = \"varfli\""}, "animate afli loop 1", {{kAnim, "varfli"}}},
      {{}, "show newpic at 0 0", {{kPic, kUnknown}}},
      {{}, "font PicVar", {{kFont, kUnknown}}},
      // nothing behind the command word: the empty word, normally the empty name
      {{}, "show", {{kPic, ""}}},
      {{"calc \"parked.pcx\""}, "blink", {{kPic, "parked.pcx"}}},
      // a value in capitals is not listed by calc, but show lists whatever the value is
      {{"calc big = \"BIG.PCX\""}, "show big", {{kPic, "BIG.PCX"}}},
      // a later calc without quotes empties the variable
      {{"calc p = \"a.pcx\"", "calc p = 5"}, "show p", {{kPic, ""}}},
      {{}, "show \"a\0b\xe9.pcx\""s, {{kPic, "a\0b\xe9.pcx"s}}},
  });
}

TEST(AnalyseCommand, ArgumentOfATextWithoutBlanks) {
  // A full record without a blank: the whole text is the word that is looked up.
  VariableTable variables;
  RecordingSink sink;
  const std::string text = "animate" + std::string(93, 'x');
  set_variable(variables, text, "found");
  analyse_command(text, variables, sink);
  EXPECT_THAT(sink.calls(), ::testing::ElementsAre(Call{kAnim, "found"}));
}

TEST(AnalyseCommand, DisplayTakesTheArgumentBehindTheFirstFontWord) {
  run_cases({
      {{}, "display \"this is a test\" at 100 100 font \"cam50\" shadow 1 1", {{kFont, "cam50"}}},
      {{"calc fontvar = \"cam50\""}, "display \"this is a test\" at 5 5 font fontvar",
       {{kFont, "cam50"}}},
      {{}, "display \"no argument word\" at 1 1", {}},
      {{}, "display \"x\" at 1 1 FONT \"cam\"", {}},
      {{}, "display \"x\" font\"cam\"", {}},
      // " font " inside the displayed text is the one taken
      {{}, "display \"a font in it\" at 1 1 font \"cam50\"", {{kFont, kUnknown}}},
      // ... and the word behind it runs on into the closing quote when no blank comes between
      {{"calc x\" = \"val\""}, "display \"use font x\" at 1 1 font \"cam50\"", {{kFont, "val"}}},
      // the word font at the end: the empty word behind it
      {{}, "display \"x\" at 1 1 font", {{kFont, ""}}},
      {{}, "display \"x\" font   \"spaced\" ", {{kFont, "spaced"}}},
      {{}, "display \"x\" font \"unclosed", {{kFont, ""}}},
  });
}

TEST(AnalyseCommand, SpeakTakesEveryArgument) {
  run_cases({
      {{"calc spvar = \"spvar\""}, "speak \"first\" \"Second\" spvar",
       {{kSpeech, "first"}, {kSpeech, "Second"}, {kSpeech, "spvar"}}},
      {{"calc spvar = \"spvar\""}, "speak spvar spvar", {{kSpeech, "spvar"}, {kSpeech, "spvar"}}},
      // a pass runs even with nothing behind the command word
      {{}, "speak", {{kSpeech, ""}}},
      {{}, "speak \"a\"\"b\"\"c\"", {{kSpeech, "a"}, {kSpeech, "b"}, {kSpeech, "c"}}},
      // an unclosed quote: the empty name, then the words behind it as variables
      {{}, "speak \"first Second", {{kSpeech, ""}, {kSpeech, kUnknown}, {kSpeech, kUnknown}}},
      // without "speak " the command word itself is the first argument
      {{}, "speaker hello", {{kSpeech, kUnknown}, {kSpeech, kUnknown}}},
      {{"calc speaker = \"spk\""}, "speaker \"hi\"", {{kSpeech, "spk"}, {kSpeech, "hi"}}},
      {{}, "speak    \"x\"   ", {{kSpeech, "x"}}},
      {{}, "speak \"a \" b", {{kSpeech, "a"}, {kSpeech, kUnknown}}},
      {{}, "speak \"unclosed", {{kSpeech, ""}, {kSpeech, kUnknown}}},
      {{}, "speak \"\"", {{kSpeech, ""}}},
  });
}

TEST(AnalyseCommand, CommandsOfNoKindChangeNothing) {
  const std::string texts[] = {
      "Show \"a.pcx\"", " show \"a.pcx\"", "CALC x = \"a.pcx\"", "calcx = \"a.pcx\"",
      "fonts \"cam\"", "", "rem \"a.pcx\"",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE("command: " + text);
    VariableTable variables;
    RecordingSink sink;
    analyse_command(record(text), variables, sink);
    EXPECT_TRUE(sink.calls().empty());
    EXPECT_TRUE(variables.row(1).name.empty());
    EXPECT_TRUE(variables.row(1).value.empty());
  }
}

TEST(AnalyseCommand, CalcAssignsAndListsPictureValues) {
  struct CalcCase {
    std::string command;
    std::string name;   // row 1 afterwards
    std::string value;
    std::vector<Call> calls;
  };
  const CalcCase cases[] = {
      {"calc picvar = \"picvar.pcx\"", "picvar", "picvar.pcx", {{kPic, "picvar.pcx"}}},
      {"calc afli = \"varfli\"", "afli", "varfli", {}},
      {"calc c = \"scan.pcc\"", "c", "scan.pcc", {{kPic, "scan.pcc"}}},
      {"calc c = \"x.pcx.bak\"", "c", "x.pcx.bak", {{kPic, "x.pcx.bak"}}},
      // either extension anywhere, after a ".pc" that is neither, or at the very end
      {"calc c = \"a.pcd.pcc\"", "c", "a.pcd.pcc", {{kPic, "a.pcd.pcc"}}},
      {"calc c = \"a.pc.pcx\"", "c", "a.pc.pcx", {{kPic, "a.pc.pcx"}}},
      {"calc c = \"..pcx\"", "c", "..pcx", {{kPic, "..pcx"}}},
      {"calc c = \".pcc\"", "c", ".pcc", {{kPic, ".pcc"}}},
      {"calc c = \"a.pc\"", "c", "a.pc", {}},
      {"calc c = \"a.pcX.pCx.Pcc.pc x\"", "c", "a.pcX.pCx.Pcc.pc x", {}},
      {"calc c = \"a.pcd\" .pcx", "c", "a.pcd", {}},
      {"calc big = \"BIG.PCX\"", "big", "BIG.PCX", {}},
      {"calc count = count + 1", "count", "", {}},
      {"calc v = \"unclosed.pcx", "v", "", {}},
      {"calc v = \"one.pcx\" \"two.pcx\"", "v", "one.pcx", {{kPic, "one.pcx"}}},
      {"calc v=\"tight.pcx\"", "v", "tight.pcx", {{kPic, "tight.pcx"}}},
      {"calc   spaced   =  \"s\"", "spaced", "s", {}},
      {"calc v = \"a=b\"", "v", "a=b", {}},
      // blanks inside the quotes stay at both ends, in the table and in the list
      {"calc v = \"  b.pcx  \"", "v", "  b.pcx  ", {{kPic, "  b.pcx  "}}},
      // without "=" the name is empty: the value is parked in the first free row
      {"calc \"pict1.pcx\"", "", "pict1.pcx", {{kPic, "pict1.pcx"}}},
  };
  for (const CalcCase& c : cases) {
    SCOPED_TRACE("command: " + c.command);
    VariableTable variables;
    RecordingSink sink;
    analyse_command(record(c.command), variables, sink);
    EXPECT_EQ(variables.row(1).name, c.name);
    EXPECT_EQ(variables.row(1).value, c.value);
    EXPECT_TRUE(variables.row(2).name.empty());
    EXPECT_THAT(sink.calls(), ::testing::ElementsAreArray(c.calls));
  }
}

TEST(AnalyseCommand, CalcOnAFullTableStillListsItsValue) {
  VariableTable variables;
  // g++ 12 warns of an overlapping copy inside std::string that cannot happen
  // (its bug 105651).
#pragma GCC diagnostic push
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
  for (int n = 1; n <= 999; ++n) set_variable(variables, "v" + std::to_string(n), "x");
#pragma GCC diagnostic pop
  RecordingSink sink;
  analyse_command(record("calc late = \"late.pcx\""), variables, sink);
  EXPECT_EQ(lookup_variable(variables, "late"), kUnDetermined);
  EXPECT_THAT(sink.calls(), ::testing::ElementsAre(Call{kPic, "late.pcx"}));
}

TEST(AnalyseCommand, AReferenceBeforeItsAssignmentIsUnDetermined) {
  VariableTable variables;
  RecordingSink sink;
  analyse_command(record("show picvar at 10 10"), variables, sink);
  analyse_command(record("calc picvar = \"picvar.pcx\""), variables, sink);
  EXPECT_THAT(sink.calls(),
              ::testing::ElementsAre(Call{kPic, kUnknown}, Call{kPic, "picvar.pcx"}));
}

TEST(AnalyseCommand, WorkedScript) {
  VariableTable variables;
  RecordingSink sink;
  for (const std::string& text : kWorkedScript) analyse_command(record(text), variables, sink);

  EXPECT_THAT(sink.calls(), ::testing::ElementsAreArray(std::vector<Call>{
                                {kPic, "pict1.pcx"},
                                {kFont, "cam50"},
                                {kPic, "picvar.pcx"},
                                {kPic, "picvar.pcx"},
                                {kAnim, "myfli"},
                                {kAnim, "varfli"},
                                {kSpeech, "first"},
                                {kSpeech, "Second"},
                                {kSpeech, "spvar"},
                                {kSpeech, "spvar"},
                                {kSpeech, "spvar"},
                                {kPic, kUnknown},
                                {kFont, "cam50"},
                            }));
  const std::pair<std::string, std::string> rows[] = {
      {"picvar", "picvar.pcx"}, {"afli", "varfli"}, {"spvar", "spvar"},
      {"fontvar", "cam50"},     {"count", ""},
  };
  for (std::size_t n = 1; n <= 5; ++n) {
    SCOPED_TRACE("row " + std::to_string(n));
    EXPECT_EQ(variables.row(n).name, rows[n - 1].first);
    EXPECT_EQ(variables.row(n).value, rows[n - 1].second);
  }
  EXPECT_TRUE(variables.row(6).name.empty());
  EXPECT_TRUE(variables.row(6).value.empty());
}

TEST(CalcAssignment, GivesTheNameAndTheValueTheTableGets) {
  struct Assignment {
    std::string_view text;
    std::string_view name;
    std::string_view value;
  };
  const Assignment assignments[] = {
      {"calc pic = \"a.pcx\"   ", "pic", "a.pcx"},
      {"calc  pic  =\" spaced \"", "pic", " spaced "},
      {"calc \"a.pcx\"", "", "a.pcx"},                // no "=": the empty name
      {"calc count = count + 1", "count", ""},        // no quotes: the empty value
      {"calc pic = \"unclosed", "pic", ""},
      {"calc a = \"x\" = \"y\"", "a", "x"},
  };
  for (const Assignment& c : assignments) {
    const CalcAssignment assignment = calc_assignment(c.text);
    EXPECT_EQ(assignment.name, c.name) << c.text;
    EXPECT_EQ(assignment.value, c.value) << c.text;
  }
}

TEST(CalcAssignment, TheTableHoldsAVariableUntilItIsFull) {
  VariableTable table;
  for (int i = 1; i <= 999; ++i) {
    std::string name = "v";
    name += std::to_string(i);
    set_variable(table, name, "x");
  }
  set_variable(table, "dropped", "x");
  set_variable(table, "", "parked");
  EXPECT_TRUE(holds_variable(table, "v999"));
  EXPECT_FALSE(holds_variable(table, "dropped"));
  EXPECT_FALSE(holds_variable(table, ""));
  EXPECT_FALSE(holds_variable(table, "V1"));
}

}  // namespace
}  // namespace medrefs
