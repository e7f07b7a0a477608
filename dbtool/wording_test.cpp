/*
 * Checks the choice of singular or plural at 0, 1 and 2, and the escaping of bytes on both sides
 * of the printable range.
 */
#include "dbtool/wording.h"

#include <gtest/gtest.h>

#include <string>

namespace medrefs {
namespace {

TEST(Counted, AgreesInNumberWithTheCount) {
  EXPECT_EQ(counted(0, "record", "records"), "0 records");
  EXPECT_EQ(counted(1, "record", "records"), "1 record");
  EXPECT_EQ(counted(2, "distinct value", "distinct values"), "2 distinct values");
}

TEST(Escaped, LeavesOnlyPrintableAsciiForTheTerminal) {
  // The case with a zero byte passes its length of 3, since the literal alone would end after the
  // x.
  struct Case {
    std::string bytes;
    const char* shown;
  } cases[] = {
      {"", ""},
      {"show \"a.pcx\" at 0 0", "show \"a.pcx\" at 0 0"},
      {"pics\\street.pcx ~", "pics\\street.pcx ~"},
      {"a\tb", "a\\tb"},
      {"\x1b[2J", "\\x1b[2J"},
      {std::string("x\0y", 3), "x\\x00y"},
      {"one\ntwo\r", "one\\x0atwo\\x0d"},
      {"\x7f\x80\xff", "\\x7f\\x80\\xff"},
      {"caf\xc3\xa9", "caf\\xc3\\xa9"},
  };
  for (const Case& c : cases) EXPECT_EQ(escaped(c.bytes), c.shown) << c.shown;
}

}  // namespace
}  // namespace medrefs
