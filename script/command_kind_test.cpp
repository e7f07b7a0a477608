#include "script/command_kind.h"

#include <gtest/gtest.h>

#include <string>

namespace medrefs {
namespace {

using namespace std::string_literals;

std::string command(std::string text) {
  text.resize(100, ' ');
  return text;
}

TEST(ClassifyCommand, FirstFiveCharactersAsTheyStand) {
  struct Case {
    std::string text;
    int kind;  // the code: 1 to 7, or 999
  };
  const Case cases[] = {
      {command("calc picvar = \"a.pcx\""), 1},
      {command("show picvar"), 2},
      {command("animate \"fli\""), 3},
      {command("animation x"), 3},
      {command("anima"), 3},
      {command("font \"cam\""), 4},
      {command("display \"x\" font y"), 5},
      {command("speaker a"), 6},
      {command("speak a"), 6},
      {command("blinking x"), 7},
      // calc, show and font need their blank directly behind.
      {command("calcx = 1"), 999},
      {command("fonts x"), 999},
      {command("showpic x"), 999},
      {"calc", 999},  // shorter than five characters
      {"show", 999},
      {"calc ", 1},  // exactly the key
      {"calc\t x", 999},  // a tab is not a blank
      {"calc\0x"s, 999},
      // letter case and position matter
      {command("Show x"), 999},
      {command("CALC x = 1"), 999},
      {command(" show x"), 999},
      {command("anim"), 999},
      {command("disp"), 999},
      {command(""), 999},
      {"", 999},
      {command("\xe3how x"), 999},
      // a first letter shared by two keys, or a key's first letters only
      {command("speax"), 999},
      {command("shoe x"), 999},
      {command("sh"), 999},
      {command("blinx"), 999},
      {command("animb"), 999},
      {command("dispx"), 999},
      {command("cal x"), 999},
  };
  for (const Case& c : cases) {
    // g++ 12 warns of an overlapping copy inside std::string that cannot happen
    // (its bug 105651).
#pragma GCC diagnostic push
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
    SCOPED_TRACE("\"" + c.text.substr(0, 20) + "\"");
#pragma GCC diagnostic pop
    EXPECT_EQ(static_cast<int>(classify_command(c.text)), c.kind);
  }
}

}  // namespace
}  // namespace medrefs
