/*
 * Feeds strings of keys to a fresh LineEditor byte by byte and compares the line, the echo and the
 * last outcome. The echo is compared exactly: "\b \b" wipes one character from the screen and "\a"
 * marks a refused key.
 */
#include "app/line_editor.h"

#include <gtest/gtest.h>

#include <string>

namespace medrefs {
namespace {

struct Typed {
  std::string line;
  std::string echo;
  LineEditor::Outcome outcome = LineEditor::Outcome::kEditing;
};

// Feeds the keys until the line ends or breaks.
Typed type(const std::string& keys) {
  LineEditor editor;
  Typed typed;
  for (char c : keys) {
    // key appends to echo, so this one string gathers the output for all keys fed so far.
    typed.outcome = editor.key(static_cast<unsigned char>(c), typed.echo);
    if (typed.outcome != LineEditor::Outcome::kEditing) break;
  }
  typed.line = editor.line();
  return typed;
}

TEST(LineEditor, EditsTheLineAndSaysWhatToEcho) {
  // Some literals are split, as in "\x7f" "c", because a hex escape swallows every hex digit
  // behind it. A tab at length 7 adds 8 - 7 = 1 blank, and at length 8 it adds 8. The two bytes of
  // a UTF-8 character leave together with a single "\b \b", as they fill one place on the screen.
  struct Case {
    const char* name;
    std::string keys;
    std::string line;
    std::string echo;
  } cases[] = {
      {"plain", "db\r", "db", "db\n"},
      {"line feed ends too", "db\n", "db", "db\n"},
      {"DEL takes back", "abX\x7f" "c\r", "abc", "abX\b \bc\n"},
      {"Ctrl-H takes back", "ab\x08\r", "a", "ab\b \b\n"},
      {"backspace on empty", "\x7f\x7f" "a\r", "a", "a\n"},
      {"tab from 0", "\tb\r", "        b", "        b\n"},
      {"tab from 1", "a\tb\r", "a       b", "a       b\n"},
      {"tab from 7", "1234567\tb\r", "1234567 b", "1234567 b\n"},
      {"tab from 8", "12345678\t\r", "12345678        ", "12345678        \n"},
      {"Ctrl-U clears", "abc\x15x\r", "x", "abc\b \b\b \b\b \bx\n"},
      {"arrow keys ignored", "a\x1b[Db\x1bOAc\x1b[1;5Cd\r", "abcd", "abcd\n"},
      {"lone escape dropped", "a\x1bz\r", "az", "az\n"},
      {"other controls ignored", "a\x01\x02\x04\x1a" "b\r", "ab", "ab\n"},
      {"UTF-8 kept, taken back whole", "\xc3\xa9\x7f" "e\r", "e", "\xc3\xa9\b \be\n"},
      {"high bytes are characters", "\xe9\xff\r", "\xe9\xff", "\xe9\xff\n"},
  };
  for (const Case& c : cases) {
    const Typed typed = type(c.keys);
    EXPECT_EQ(typed.outcome, LineEditor::Outcome::kDone) << c.name;
    EXPECT_EQ(typed.line, c.line) << c.name;
    EXPECT_EQ(typed.echo, c.echo) << c.name;
  }
}

TEST(LineEditor, RefusesTheKeyThatWouldMakeTheLineLongerThan255WithABeep) {
  const Typed full = type(std::string(256, 'x') + "y\r");
  // The 256th x and the y are refused, one beep each, but Enter still ends a full line.
  EXPECT_EQ(full.line, std::string(255, 'x'));
  EXPECT_EQ(full.echo, std::string(255, 'x') + "\a\a\n");

  // A tab whose blanks would not all fit is refused whole, even when some would.
  const Typed tab = type(std::string(250, 'x') + "\t\r");
  // At 250 the tab needs 8 - 250 % 8 = 6 blanks, which would make 256.
  EXPECT_EQ(tab.line, std::string(250, 'x'));
  EXPECT_EQ(tab.echo, std::string(250, 'x') + "\a\n");
  // At 247 one blank reaches the next multiple of 8, and 248 fits.
  const Typed fits = type(std::string(247, 'x') + "\t\r");
  EXPECT_EQ(fits.line, std::string(247, 'x') + " ");

  // After a refusal, Backspace makes room again.
  const Typed room = type(std::string(256, 'x') + "\x7fz\r");
  // The refused x never entered the line, so Backspace takes the 255th and z fills its place.
  EXPECT_EQ(room.line, std::string(254, 'x') + "z");
}

TEST(LineEditor, CtrlCBreaksAtOnceWhateverWasTyped) {
  const Typed typed = type("abc\x03" "def\r");
  EXPECT_EQ(typed.outcome, LineEditor::Outcome::kBreak);
  // Ctrl-C adds nothing to the echo, not even a line end, and type stops there, so "def" is never
  // fed.
  EXPECT_EQ(typed.echo, "abc");
}

}  // namespace
}  // namespace medrefs
