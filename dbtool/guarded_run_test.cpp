/*
 * Hands run_guarded bodies that throw and bodies that return, each with fresh string streams, then
 * compares the status and the exact text on err. The throwing bodies write to out first, to show
 * that earlier output survives.
 */
#include "dbtool/guarded_run.h"

#include <gtest/gtest.h>

#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace medrefs {
namespace {

TEST(RunGuarded, EveryExceptionEndsWithALineAndStatus1) {
  struct Case {
    const char* name;
    void (*thrower)();
    std::string file;
    // The whole of err, LF included. An empty file drops the "FILE: " part, and a line feed inside
    // what() comes out as \x0a, so the message stays on one line.
    std::string message;
  } cases[] = {
      {"bad_alloc", [] { throw std::bad_alloc(); }, "big.lst",
       "medrefs-db: big.lst: out of memory\n"},
      {"length_error", [] { throw std::length_error("vector::reserve"); }, "big.lst",
       "medrefs-db: big.lst: cannot go on (vector::reserve)\n"},
      {"out_of_range", [] { throw std::out_of_range("at\n\x1b"); }, "",
       "medrefs-db: cannot go on (at\\x0a\\x1b)\n"},
      {"not a standard exception", [] { throw 7; }, "a.dta", "medrefs-db: a.dta: cannot go on\n"},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = run_guarded(
        [&] {
          out << "partial";
          c.thrower();
          return 0;
        },
        c.file, out, err);
    EXPECT_EQ(status, 1) << c.name;
    EXPECT_EQ(err.str(), c.message) << c.name;
    EXPECT_EQ(out.str(), "partial") << c.name;
  }
}

TEST(RunGuarded, TheBodysStatusComesBackWhenNothingIsThrown) {
  // 1 is also the status of a caught exception; the empty err tells the two apart.
  for (int status : {0, 1, 2}) {
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(run_guarded([&] { return status; }, "f", out, err), status);
    EXPECT_EQ(err.str(), "");
  }
}

}  // namespace
}  // namespace medrefs
