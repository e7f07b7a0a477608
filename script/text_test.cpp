#include "script/text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace medrefs {
namespace {

using namespace std::string_literals;

// Shows every byte, so that NUL, tabs and bytes above 127 are visible in a failure.
std::string shown(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char byte : text) {
    const auto c = static_cast<unsigned char>(byte);
    if (c >= 32 && c < 127 && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      out += "\\x";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out + "\"";
}

TEST(TextOrder, ComparesBytesUnsignedAndShorterFirst) {
  struct Case {
    std::string a;
    std::string b;
    int sign;  // of text_compare(a, b)
  };
  const Case cases[] = {
      {"", "", 0},
      {"", "a", -1},
      {"", "\0"s, -1},           // the empty text is below even a lone NUL
      {"calc", "calc ", -1},     // the shorter first
      {"logo", "logo.pcx", -1},
      {"Second", "first", -1},   // capitals have the lower codes
      {"A.PCX", "a.pcx", -1},
      {"a.pcx", "a1.pcx", -1},   // the full stop (46) is below the digits
      {"z", "\x80", -1},         // bytes above 127 are large, not negative
      {"\x7f", "\xff", -1},
      {"a\0b"s, "a\0c"s, -1},    // a NUL does not end the comparison
      {"a\0"s, "a"s, 1},
      {"same", "same", 0},
      {"Calc ", "calc ", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(shown(c.a) + " vs " + shown(c.b));
    const int forward = text_compare(c.a, c.b);
    const int backward = text_compare(c.b, c.a);
    EXPECT_EQ((forward > 0) - (forward < 0), c.sign);
    EXPECT_EQ((backward > 0) - (backward < 0), -c.sign);
    EXPECT_EQ(text_less(c.a, c.b), c.sign < 0);
    EXPECT_EQ(text_equal(c.a, c.b), c.sign == 0);
  }
}

TEST(TextEquality, EmptyViewsAndEmbeddedNul) {
  EXPECT_TRUE(text_equal(std::string_view(), std::string_view()));
  EXPECT_TRUE(text_equal(std::string_view(), ""));
  EXPECT_FALSE(text_equal(std::string_view(), "\0"s));
  EXPECT_FALSE(text_equal("ab\0"s, "ab"));
  EXPECT_TRUE(text_equal("\xe9\0\xff"s, "\xe9\0\xff"s));
}

TEST(TextSearch, FindsLeftmostExactBytes) {
  struct Case {
    std::string text;
    std::string needle;
    std::size_t position;
  };
  const Case cases[] = {
      {"show \"a\"", "\"", 6},
      {"abcabc", "bc", 2},       // the leftmost of two
      {"abc", "abc", 1},
      {"abc", "abcd", 0},        // longer than the text
      {"ab", "bc", 0},           // would run past the end
      {"FONT ", "font ", 0},     // letter case matters
      {"abc", "", 1},            // the empty needle stands at the start of any text
      {"", "", 0},               // but not in the empty text
      {"", "a", 0},
      {"a\0b\0c"s, "\0c"s, 4},
      {"x\xe9y", "\xe9", 2},
      {"a.PCX", ".pcx", 0},
      {"display  font  x font y", " font ", 9},  // blanks around the word must all be there
      {"xa x", " x", 3},         // a match of the word alone before a blank can stand in front
      {"a b  c", "  ", 4},       // a needle of blanks only
      {"   ", "  ", 1},
      {"ab", "  b", 0},
      {"show pic.pcx  ", ".pcx  ", 9},  // trailing blanks of the needle run into the text's
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(shown(c.needle) + " in " + shown(c.text));
    EXPECT_EQ(text_search(c.text, c.needle), c.position);
  }
}

TEST(TextSearch, AByteIsFoundWhereTheTextOfThatByteIs) {
  const std::string texts[] = {
      "", "a", "\"", "show \"a\" at", "abc", "x\0y\0"s, "\xff\xe9\xff", std::string(100, ' '),
  };
  const char bytes[] = {'a', '"', ' ', 'c', '\0', '\xff', '\xe9', 'z'};
  for (const std::string& text : texts) {
    for (const char byte : bytes) {
      SCOPED_TRACE(shown(std::string(1, byte)) + " in " + shown(text));
      EXPECT_EQ(text_search(text, byte), text_search(text, std::string_view(&byte, 1)));
    }
  }
  EXPECT_EQ(text_search("ab\"c\"", '"'), 3u);
  EXPECT_EQ(text_search("", ' '), 0u);
}

TEST(TextBlanks, OnlyCode32IsABlank) {
  struct Case {
    std::string text;
    std::string leading_dropped;
    std::string trailing_dropped;
    std::string trimmed;
  };
  const Case cases[] = {
      {"", "", "", ""},
      {"   ", "", "", ""},
      {"  a b  ", "a b  ", "  a b", "a b"},
      {"\ta ", "\ta ", "\ta", "\ta"},              // a tab is an ordinary character
      {" \0 "s, "\0 "s, " \0"s, "\0"s},            // so is NUL
      {" \xa0 ", "\xa0 ", " \xa0", "\xa0"},        // and a byte above 127
      // Runs of blanks shorter than, as long as and longer than eight, after or around others.
      {"x" + std::string(7, ' '), "x" + std::string(7, ' '), "x", "x"},
      {"x" + std::string(8, ' '), "x" + std::string(8, ' '), "x", "x"},
      {" \tx \t" + std::string(17, ' '), "\tx \t" + std::string(17, ' '), " \tx \t", "\tx \t"},
      {"x" + std::string(6, ' ') + "\0"s + std::string(9, ' '),
       "x" + std::string(6, ' ') + "\0"s + std::string(9, ' '), "x" + std::string(6, ' ') + "\0"s,
       "x" + std::string(6, ' ') + "\0"s},
      {std::string(24, ' '), "", "", ""},
      {std::string(8, ' ') + "x", "x", std::string(8, ' ') + "x", "x"},
      {std::string(9, ' ') + "x ", "x ", std::string(9, ' ') + "x", "x"},
      {std::string(17, ' ') + "\0"s + std::string(3, ' '), "\0"s + std::string(3, ' '),
       std::string(17, ' ') + "\0"s, "\0"s},
      {std::string(7, ' ') + "\xa0" + std::string(8, ' ') + "y",
       "\xa0" + std::string(8, ' ') + "y", std::string(7, ' ') + "\xa0" + std::string(8, ' ') + "y",
       "\xa0" + std::string(8, ' ') + "y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(shown(c.text));
    EXPECT_EQ(drop_leading_blanks(c.text), c.leading_dropped);
    EXPECT_EQ(drop_trailing_blanks(c.text), c.trailing_dropped);
    EXPECT_EQ(trim_blanks(c.text), c.trimmed);
  }
}

TEST(TextPrefixAndCase, PlainByteRules) {
  EXPECT_EQ(text_prefix("calc picvar", 5), "calc ");
  EXPECT_EQ(text_prefix("cal", 5), "cal");
  EXPECT_EQ(text_prefix("calc", 0), "");
  EXPECT_EQ(text_prefix("a\0bcdef"s, 3), "a\0b"s);

  EXPECT_EQ(lower_case("LPT1:"), "lpt1:");
  EXPECT_EQ(lower_case("AZ@[`{\xc9\0"s), "az@[`{\xc9\0"s);  // neighbours of the letters stay
  EXPECT_EQ(upper_case("az@[`{\xe9"), "AZ@[`{\xe9");
  EXPECT_EQ(join("a\0"s, "\0b"s), "a\0\0b"s);
  EXPECT_EQ(join("", ""), "");
}

TEST(SplitOff, CutsAtTheLeftmostDelimiter) {
  struct Case {
    std::string delimiter;
    std::string text;
    std::string behind;  // the result
    std::string before;  // what stays in the text
  };
  const Case cases[] = {
      {" ", "calc x = 1  ", "x = 1  ", "calc"},         // trailing blanks stay behind
      {" font ", "display \"t\" font \"cam50\"", "\"cam50\"", "display \"t\""},
      {"=", "a=b=c", "b=c", "a"},                        // later occurrences stay in the result
      {"\"", "\"pict1.pcx\"", "pict1.pcx\"", ""},       // delimiter at the very start
      {"\"", "pict1.pcx\"", "", "pict1.pcx"},           // delimiter at the very end
      {"\"", "no quote", "no quote", ""},                // not found: everything goes behind
      {"", "abc", "abc", ""},                            // the empty delimiter never cuts
      {"", "", "", ""},
      {"\"", "", "", ""},
      {"abc", "abc", "", ""},                            // the whole text is the delimiter
      {"\0"s, "a\0b"s, "b", "a"},
      {"\xff", "\xfe\xff\xff", "\xff", "\xfe"},
      {"font ", "FONT cam", "FONT cam", ""},             // letter case matters
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("cut " + shown(c.text) + " at " + shown(c.delimiter));
    std::string text = c.text;
    const std::string behind = split_off(c.delimiter, text);
    EXPECT_EQ(behind, c.behind);
    EXPECT_EQ(text, c.before);
  }
}

TEST(SplitOff, KeepsTheBlanksOfAFullCommandText) {
  std::string text = "calc picvar = \"picvar.pcx\"";
  text.resize(100, ' ');
  const std::string behind = split_off(" ", text);
  EXPECT_EQ(text, "calc");
  ASSERT_EQ(behind.size(), 95u);
  EXPECT_EQ(behind.substr(0, 7), "picvar ");
  EXPECT_EQ(behind.back(), ' ');
}

}  // namespace
}  // namespace medrefs

namespace medrefs {
namespace {

TEST(FormatNumber, BlankOrMinusThenDigitsThenBlank) {
  const std::pair<long, const char*> cases[] = {
      {0, " 0 "}, {1, " 1 "}, {12, " 12 "}, {999, " 999 "}, {-1, "-1 "}, {-32768, "-32768 "}};
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(format_number(value), expected) << value;
  }
}

}  // namespace
}  // namespace medrefs
