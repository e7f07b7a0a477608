#include "check/dos_text.h"

#include <gtest/gtest.h>

namespace medrefs {
namespace {

TEST(DosText, CodePage437BecomesUtf8) {
  struct Case {
    std::string dos;
    std::string utf8;
  };
  const Case cases[] = {
      {"plain.pcx", "plain.pcx"},
      {"caf\x82.pcx", "caf\xc3\xa9.pcx"},        // é
      {"\x8e\x99\x9a", "\xc3\x84\xc3\x96\xc3\x9c"},  // ÄÖÜ
      {"\xe1", "\xc3\x9f"},                      // ß
      {"\xdb", "\xe2\x96\x88"},                  // a full block
  };
  for (const Case& c : cases) EXPECT_EQ(cp437_to_utf8(c.dos), c.utf8) << c.dos;
}

TEST(DosText, WhatATerminalWouldActOnIsEscaped) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"pics\\intro.pcx", "pics\\intro.pcx"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"a\x1b[2Jb", "a\\x1b[2Jb"},
      {"tab\there", "tab\\x09here"},
      {"del\x7f", "del\\x7f"},
      {std::string("nul\0", 4), "nul\\x00"},
      {"bad\xff\xfe", "bad\\xff\\xfe"},
      {"cut\xc3", "cut\\xc3"},
      {"c1\xc2\x9b", "c1\\xc2\\x9b"},  // the eight-bit escape
      // Characters that turn the text around them: an override, an embedding, an isolate, a
      // mark; their neighbours (a dash, an arrow) stay.
      {"gpj.\xe2\x80\xae" "exe", "gpj.\\xe2\\x80\\xae" "exe"},
      {"\xe2\x80\xaax\xe2\x80\xac", "\\xe2\\x80\\xaax\\xe2\\x80\\xac"},
      {"\xe2\x81\xa6x\xe2\x81\xa9", "\\xe2\\x81\\xa6x\\xe2\\x81\\xa9"},
      {"\xe2\x80\x8fx", "\\xe2\\x80\\x8fx"},
      {"a\xe2\x80\x94" "b\xe2\x86\x92", "a\xe2\x80\x94" "b\xe2\x86\x92"},
  };
  for (const Case& c : cases) EXPECT_EQ(escape_unprintable(c.text), c.shown) << c.shown;
}

}  // namespace
}  // namespace medrefs
