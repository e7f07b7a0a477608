// The rules that keep a reference out of the report, as the README and the manual pages give
// them to a user who misses a file: the built medrefs on data bases made of their examples.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/process.h"

namespace medrefs {
namespace {

const std::string kMedrefs = MEDREFS_PROGRAM;
const std::string kMedrefsDb = MEDREFS_DB_PROGRAM;

// The report of a data base whose Animations and Speech are empty, with the given lines of
// names (each name followed by a blank, as the report writes them).
std::string report(const std::string& pictures, int picture_count, const std::string& fonts,
                   int font_count) {
  auto section = [](const std::string& title, const std::string& names, int count) {
    return title + "\r\n" + names + "\r\n " + std::to_string(count) + " files.\r\n\r\n";
  };
  return section("Pictures:", pictures, picture_count) + section("Animations:", "", 0) +
         section("Fonts:", fonts, font_count) + section("Speech:", "", 0);
}

TEST(ReferenceRules, TheDocumentedExamplesGiveTheDocumentedReports) {
  struct Case {
    const char* rule;
    std::vector<std::string> listing;
    std::string report;
  } cases[] = {
      {"commands only in small letters at the very start",
       {"Show \"a.pcx\"", "SHOW \"b.pcx\"", " show \"c.pcx\"", "show\"d.pcx\""},
       report("", 0, "", 0)},
      {"calc lists .pcx only in small letters",
       {"calc p = \"TITLE.PCX\""}, report("", 0, "", 0)},
      {"the value is listed once shown",
       {"calc p = \"TITLE.PCX\"", "show p"}, report("TITLE.PCX ", 1, "", 0)},
      {"a value without quotes assigns nothing",
       {"calc p = title.pcx", "show p"}, report("", 0, "", 0)},
      {"variable names are case-sensitive",
       {"calc Pic = \"a.pcx\"", "show pic"}, report("UnDetermined a.pcx ", 2, "", 0)},
      {"display takes the word behind the first font",
       {"display \"the font of the sign\" font \"cam24\""}, report("", 0, "UnDetermined ", 1)},
      {"a quote anywhere wins",
       {"calc pic = \"p.pcx\"", "show pic \"x.pcx\""}, report("p.pcx x.pcx ", 2, "", 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    TempDir dir;
    std::string listing;
    for (const std::string& line : c.listing) listing += line + "\n";
    dir.write("rules.lst", listing);
    ASSERT_EQ(run_process({kMedrefsDb, "make", dir.at("rules.lst"), dir.at("rules.dta")}, "")
                  .exit_status,
              0);
    const ProcessResult run = run_process({kMedrefs, "rules", "out.txt"}, "", dir.path());
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(dir.read("out.txt"), c.report);
  }
}

}  // namespace
}  // namespace medrefs
