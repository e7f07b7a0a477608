/*
 * Checks take_answer alone through a table of lines, then through Console::ask_answer, where
 * rejected lines must lead to the same question again.
 */
#include "app/answer.h"

#include <gtest/gtest.h>

#include "tests/support/app_fake_console.h"

namespace medrefs {
namespace {

TEST(TakeAnswer, FollowsTheRulesForQuotesCommasAndBlanks) {
  // An unquoted answer loses trailing blanks but keeps a trailing tab, as only blanks are trimmed
  // from it; behind a closing quote the same tab is skipped as a separator.
  struct Case {
    const char* line;
    const char* answer;  // nullptr: the line is rejected
  } cases[] = {
      {"", ""},
      {"     ", ""},
      {"\t\t", ""},
      {"script", "script"},
      {"  script  ", "script"},
      {"\t \nscript", "script"},
      {"my script", "my script"},
      {"script\t", "script\t"},
      {"a,b", nullptr},
      {"a,", nullptr},
      {",", nullptr},
      {"a ,b", nullptr},
      {"\"a,b\"", "a,b"},
      {"\"  spaced  \"", "  spaced  "},
      {"  \"quoted\"  \t", "quoted"},
      {"\"unclosed, to the end ", "unclosed, to the end "},
      {"\"\"", ""},
      {"\"a\"b", nullptr},
      {"\"a\" ,", nullptr},
      {"say \"hi\"", "say \"hi\""},
      {"y", "y"},
      {"  y", "y"},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> answer = take_answer(c.line);
    if (c.answer == nullptr) {
      // The message is built only when the expectation fails, and then answer does hold a value to
      // read.
      EXPECT_FALSE(answer.has_value()) << "line \"" << c.line << "\" gave \"" << *answer << "\"";
    } else {
      // ASSERT leaves the test here, so the next line never reads an empty optional.
      ASSERT_TRUE(answer.has_value()) << "line \"" << c.line << "\" was rejected";
      EXPECT_EQ(*answer, c.answer) << "line \"" << c.line << "\"";
    }
  }
}

TEST(AskAnswer, ARejectedLineBringsRedoFromStartAndTheWholeQuestionAgain) {
  // The first line fails on its comma and the second on the text behind the quote; the third
  // passes because its comma is quoted.
  FakeConsole console({"a,b", "\"x\" y", "\"a,b\""});
  EXPECT_EQ(console.ask_answer("Output file name"), "a,b");
  EXPECT_EQ(console.transcript(),
            "Output file name? a,b\nRedo from start\n"
            "Output file name? \"x\" y\nRedo from start\n"
            "Output file name? \"a,b\"\n");
}

}  // namespace
}  // namespace medrefs
