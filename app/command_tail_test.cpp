/*
 * Checks the two steps from program arguments to names: joining them into one capitalised tail,
 * and cutting a tail at its blanks. Each step has its own table and is called directly, so the
 * split can be given lower case and must leave it as it is.
 */
#include "app/command_tail.h"

#include <gtest/gtest.h>

#include <vector>

namespace medrefs {
namespace {

TEST(SplitCommandTail, TakesTheFirstTwoWordsSeparatedByBlanksOnly) {
  // Quotes do not group words here: "MY DB" in quotes is cut at its blank, the second half becomes
  // the output name, and OUT is dropped as a third word.
  struct Case {
    const char* tail;
    const char* database;
    const char* output;
  } cases[] = {
      {"", "", ""},
      {"SCRIPT", "SCRIPT", ""},
      {"SCRIPT ", "SCRIPT", ""},
      {"SCRIPT    ", "SCRIPT", ""},
      {"SCRIPT OUT.TXT", "SCRIPT", "OUT.TXT"},
      {"SCRIPT     OUT.TXT", "SCRIPT", "OUT.TXT"},
      {"SCRIPT OUT.TXT   ", "SCRIPT", "OUT.TXT"},
      {"SCRIPT OUT.TXT THIRD", "SCRIPT", "OUT.TXT"},
      {"SCRIPT  OUT.TXT  THIRD  FOURTH ", "SCRIPT", "OUT.TXT"},
      {"SCRIPT\tOUT.TXT", "SCRIPT\tOUT.TXT", ""},
      {"A\tB C\tD", "A\tB", "C\tD"},
      {"\"MY DB\" OUT", "\"MY", "DB\""},
      {"Script Out.Txt", "Script", "Out.Txt"},
      {"LPT1: X", "LPT1:", "X"},
  };
  for (const Case& c : cases) {
    const CommandNames names = split_command_tail(c.tail);
    EXPECT_EQ(names.database_name, c.database) << "tail \"" << c.tail << "\"";
    EXPECT_EQ(names.output_name, c.output) << "tail \"" << c.tail << "\"";
  }
}

TEST(CommandTailFromArguments, JoinsWithOneBlankDropsLeadingBlanksAndCapitalises) {
  // Leading blanks are dropped after joining: two empty arguments before db give two blanks and
  // then db, which leaves DB. Blanks at the end of the last argument stay, and bytes above 127 are
  // not capitalised.
  struct Case {
    std::vector<const char*> arguments;
    const char* tail;
  } cases[] = {
      {{}, ""},
      {{"script"}, "SCRIPT"},
      {{"script", "out.txt"}, "SCRIPT OUT.TXT"},
      {{"  script", "out.txt  "}, "SCRIPT OUT.TXT  "},
      {{"", "", "db"}, "DB"},
      {{"a\tb", "c"}, "A\tB C"},
      {{"my db", "x"}, "MY DB X"},
      {{"caf\xc3\xa9", "\xe9t\xe9"}, "CAF\xc3\xa9 \xe9T\xe9"},
      {{"a-z_09.{}"}, "A-Z_09.{}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(command_tail_from_arguments(c.arguments), c.tail)
        << "expected \"" << c.tail << "\"";
  }
}

}  // namespace
}  // namespace medrefs
