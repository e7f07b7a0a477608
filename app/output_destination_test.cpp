/*
 * Checks how an output name is sorted into screen, printer port or file, and when an existing file
 * may be replaced. open_output_destination runs against a fake console with scripted answers and
 * fake destinations that log their calls as text, so the tests can compare both the order of the
 * calls and what the user saw.
 */
#include "app/output_destination.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/text.h"
#include "tests/support/app_fake_console.h"
#include "tests/support/app_fake_destinations.h"

namespace medrefs {
namespace {

using ::testing::ElementsAre;

TEST(PrinterPort, KnowsTheThreePortsWithAndWithoutTheColon) {
  // The zeros cover the separate checks: "lpt4" and "lpt0:" fail the digit range 1 to 3, "lpt" and
  // "lpt1::" the length, "lpt1x" and "lpt12" the rule that a fifth character is a colon, "xpt1"
  // the prefix.
  struct Case {
    const char* name;
    int port;
  } cases[] = {
      {"lpt1", 1}, {"lpt1:", 1}, {"lpt2", 2}, {"lpt3:", 3}, {"lpt4", 0}, {"lpt0:", 0},
      {"lpt", 0},  {"lpt1x", 0}, {"lpt1::", 0}, {"lpt12", 0}, {"xpt1", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(printer_port(c.name), c.port) << c.name;
}

TEST(OutputFileName, IsTheLowerCasedNameOfEveryFileAndEmptyForTheDevices) {
  struct Case {
    const char* name;
    // "scrn" without its colon is a file, since the prefix compared is the five characters
    // "scrn:".
    const char* file;
  } cases[] = {
      {"", ""},         {"SCRN:", ""},          {"scrn:x", ""},   {"scrn", "scrn"},
      {"LPT1:", ""},    {"lpt3", ""},           {"LPT9", "lpt9"}, {"LptData.Dta", "lptdata.dta"},
      {"OUT.TXT", "out.txt"}, {"C:\\Db\\Prod.DTA", "c:\\db\\prod.dta"},
  };
  for (const Case& c : cases) EXPECT_EQ(output_file_name(c.name), c.file) << c.name;
}

TEST(OpenOutputDestination, ChoosesByTheLowerCasedName) {
  struct Case {
    const char* name;
    // The order matters: a file is probed before it is opened, because opening empties it. The two
    // bytes above 0x7F in the last name come back unchanged, so only its ASCII letters are
    // lowered.
    std::vector<std::string> calls;
  } cases[] = {
      {"", {"screen"}},
      {"SCRN:", {"screen"}},
      {"scrn:anything", {"screen"}},
      {"scrn", {"probe scrn", "file scrn"}},
      {"LPT1:", {"printer lpt1: 1"}},
      {"lpt2", {"printer lpt2 2"}},
      {"Lpt3:", {"printer lpt3: 3"}},
      {"LPT9", {"probe lpt9", "file lpt9"}},
      {"lptfile.txt", {"probe lptfile.txt", "file lptfile.txt"}},
      {"lpt", {"probe lpt", "file lpt"}},
      {"LPT1::", {"probe lpt1::", "file lpt1::"}},
      {"lp", {"probe lp", "file lp"}},
      {"OUT.TXT", {"probe out.txt", "file out.txt"}},
      {"C:\\REPORTS\\Out.Txt", {"probe c:\\reports\\out.txt", "file c:\\reports\\out.txt"}},
      {"CAF\xc3\x89.TXT", {"probe caf\xc3\x89.txt", "file caf\xc3\x89.txt"}},
  };
  for (const Case& c : cases) {
    FakeConsole console;
    FakeDestinations destinations;
    EXPECT_NE(open_output_destination(c.name, console, destinations), nullptr) << c.name;
    EXPECT_EQ(destinations.calls, c.calls) << c.name;
    EXPECT_EQ(console.transcript(), "") << c.name;
  }
}

TEST(OpenOutputDestination, AsksBeforeReplacingAFileThatHoldsData) {
  struct Case {
    // Only the first letter counts, in either case, so "yikes" is a yes. Blanks before the y do
    // not matter, and an empty answer is a no.
    const char* answer;
    bool replaced;
  } cases[] = {
      {"y", true},  {"Y", true},    {"yes", true}, {"Yes", true}, {"  y", true},
      {"yikes", true}, {"n", false}, {"no", false}, {"", false},  {" ", false},
      {"x", false}, {"\" y\"", false},
  };
  for (const Case& c : cases) {
    FakeConsole console({c.answer});
    FakeDestinations destinations;
    // One byte is the smallest length that brings the question; 0 would count as a new file.
    destinations.lengths["out.txt"] = 1;
    const bool opened = open_output_destination("OUT.TXT", console, destinations) != nullptr;
    EXPECT_EQ(opened, c.replaced) << "answer \"" << c.answer << "\"";
    EXPECT_EQ(console.transcript(),
              std::string("File already exists, replace it (Y/N)? ") + c.answer + "\n")
        << c.answer;
    // After a no the probe has to be the last call, as open_file would already have emptied the
    // file.
    std::vector<std::string> calls = {"probe out.txt"};
    if (c.replaced) calls.push_back("file out.txt");
    EXPECT_EQ(destinations.calls, calls) << c.answer;
  }
}

TEST(OpenOutputDestination, AnExistingFileWhoseNameBeginsLptIsReplacedOnlyAfterAYes) {
  for (const char* answer : {"n", "y"}) {
    FakeConsole console({answer});
    FakeDestinations destinations;
    destinations.lengths["lpt_notes.txt"] = 100;
    const bool opened = open_output_destination("LPT_NOTES.TXT", console, destinations) != nullptr;
    EXPECT_EQ(opened, answer[0] == 'y') << answer;
    EXPECT_EQ(console.transcript(),
              std::string("File already exists, replace it (Y/N)? ") + answer + "\n");
    if (opened) {
      EXPECT_THAT(destinations.calls, ElementsAre("probe lpt_notes.txt", "file lpt_notes.txt"));
    } else {
      EXPECT_THAT(destinations.calls, ElementsAre("probe lpt_notes.txt"));
    }
  }
}

TEST(OpenOutputDestination, ThePrinterPortsAreNeverProbed) {
  for (const char* name : {"LPT1", "lpt1:", "Lpt2:", "LPT3"}) {
    FakeConsole console;
    FakeDestinations destinations;
    // With a length set, a probe made by mistake would also lead to the question, and the empty
    // transcript below would catch it.
    destinations.lengths[lower_case(name)] = 100;
    EXPECT_NE(open_output_destination(name, console, destinations), nullptr) << name;
    ASSERT_EQ(destinations.calls.size(), 1u) << name;
    EXPECT_EQ(destinations.calls[0].rfind("printer ", 0), 0u) << name;
    EXPECT_EQ(console.transcript(), "") << name;
  }
}

}  // namespace
}  // namespace medrefs
