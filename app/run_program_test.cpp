/*
 * Runs run_program from start to exit status against fakes of the console, the output destinations
 * and the record manager, with no real file or terminal involved. The typed answers and the
 * failures to come are arranged before the run; afterwards the tests compare the status with what
 * the fakes recorded. The console's transcript shows the order of clears, questions and messages,
 * the destinations' calls show what was probed, opened and closed, and the operations show how far
 * the scan got. An early end is therefore checked as much by what is absent from those lists as by
 * the status.
 */
#include "app/run_program.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "app/failure.h"
#include "tests/support/app_fake_console.h"
#include "tests/support/app_fake_destinations.h"
#include "tests/support/dialogue_texts.h"
#include "tests/support/fake_record_manager.h"

namespace medrefs {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A section without names still prints the line they would stand on, so an empty line comes
// between the heading and the count.
const std::string kEmptyReport =
    "Pictures:\n\n 0 files.\n\nAnimations:\n\n 0 files.\n\n"
    "Fonts:\n\n 0 files.\n\nSpeech:\n\n 0 files.\n\n";
// The record manager's operations of a scan of an empty data base.
const std::vector<std::int16_t> kEmptyScan = {kOpOpen, kOpGetFirst, kOpClose};

// One run with its own fakes, which stay alive after start returns so that the test can look into
// them. The table tests build a new one for each case, because calls and transcripts recorded by
// one run would otherwise mix with the next.
struct Harness {
  explicit Harness(std::vector<std::string> typed) : console(std::move(typed)) {}
  int start(std::string_view tail) { return run_program(tail, console, destinations, manager); }
  FakeConsole console;
  FakeDestinations destinations;
  FakeRecordManager manager;
};

// The first word stands for the data base and the second for the output, and each one given
// removes its question; a third changes nothing. An empty first answer brings the help and a
// second question, while an empty output name selects the screen.
TEST(RunProgram, AsksTheQuestionsThatTheWordsOnTheCommandLineLeaveOpen) {
  struct Case {
    const char* name;
    const char* tail;
    std::vector<std::string> typed;
    std::string dialogue;  // up to the second clear
    const char* opened;
  } cases[] = {
      {"no words, a name typed", "", {"db", "out.txt"},
       "<clear>Data base scan? db\n" + kOutputLines + "Output file name? out.txt\n",
       "file out.txt"},
      {"no words, the first answer empty", "", {"", "db", ""},
       "<clear>Data base scan? \n" + kHelpLines + "Data Base to Scan? db\n" + kOutputLines +
           "Output file name? \n",
       "screen"},
      {"one word", "DB", {"OUT.TXT"},
       "<clear>" + kOutputLines + "Output file name? OUT.TXT\n", "file out.txt"},
      {"two words", "DB OUT.TXT", {}, "<clear>", "file out.txt"},
      {"three words", "DB OUT.TXT THIRD", {}, "<clear>", "file out.txt"},
      {"two words, the screen", "DB SCRN:", {}, "<clear>", "screen"},
  };
  for (const Case& c : cases) {
    Harness run(c.typed);
    EXPECT_EQ(run.start(c.tail), kExitOrderly) << c.name;
    EXPECT_EQ(run.console.transcript(), c.dialogue + "<clear>Scanning...\n<clear>") << c.name;
    // No typed answer may be left over, which would mean that a question was skipped.
    EXPECT_EQ(run.console.lines_left(), 0u) << c.name;
    EXPECT_EQ(run.destinations.calls.back(), "close") << c.name;
    // Counted from the end, because a file is probed before it is opened and so its opening is not
    // the first entry.
    EXPECT_EQ(run.destinations.calls.end()[-2], c.opened) << c.name;
    EXPECT_EQ(run.destinations.written, kEmptyReport) << c.name;
    EXPECT_EQ(run.manager.operations, kEmptyScan) << c.name;
    // "db" and "DB" both have to arrive in lower case with the extension added. The seventh
    // character compared is the blank after the six of the name, so a longer name would not pass.
    EXPECT_EQ(run.manager.opened_key_buffer.substr(0, 7), "db.dta ") << c.name;
  }
}

// The first empty answer only leads to the help and the second question; the second one ends the
// run, before any destination is probed.
TEST(RunProgram, EndsWhenNoDataBaseNameIsGivenTwiceWithoutTouchingAnything) {
  Harness run({"", ""});
  EXPECT_EQ(run.start(""), kExitOrderly);
  EXPECT_EQ(run.console.transcript(),
            "<clear>Data base scan? \n" + kHelpLines + "Data Base to Scan? \n");
  EXPECT_THAT(run.destinations.calls, IsEmpty());
  EXPECT_THAT(run.manager.operations, IsEmpty());
}

// The fake has no line to give, shown as <end>, and the run takes the same path as with two empty
// lines. Input that has ended thus cannot keep it asking.
TEST(RunProgram, TheEndOfTheInputCountsAsEmptyAnswers) {
  Harness run({});
  EXPECT_EQ(run.start(""), kExitOrderly);
  EXPECT_EQ(run.console.transcript(),
            "<clear>Data base scan? <end>\n" + kHelpLines + "Data Base to Scan? <end>\n");
  EXPECT_THAT(run.destinations.calls, IsEmpty());
}

TEST(RunProgram, ADeclinedReplacementEndsTheRunBeforeTheDataBase) {
  // Whatever is not a yes declines, the empty line and a bare pair of quotes included.
  for (const char* answer : {"n", "", "no", "x", "\"\""}) {
    Harness run({answer});
    // This entry makes the file exist for the probe and so brings the question; without it the
    // same command line runs through with nothing asked. The key is in lower case because the name
    // is folded before the probe.
    run.destinations.lengths["out.txt"] = 12;
    EXPECT_EQ(run.start("DB OUT.TXT"), kExitOrderly) << answer;
    EXPECT_EQ(run.console.transcript(),
              std::string("<clear>File already exists, replace it (Y/N)? ") + answer + "\n")
        << answer;
    // The probe stands alone: the file was not opened, so its old contents are kept.
    EXPECT_THAT(run.destinations.calls, ElementsAre("probe out.txt")) << answer;
    EXPECT_THAT(run.manager.operations, IsEmpty()) << answer;
  }
}

// Unlike a declined replacement, this ends with the failure status. The last case has an output
// name that does not resemble the data base's, so the refusal has to come from asking whether both
// are one file, not from comparing names.
TEST(RunProgram, AnOutputFileThatIsTheDataBaseIsRefusedBeforeEitherIsTouched) {
  const std::string refusal =
      "\"prod.dta\" is the data base to scan: the report is not written over it.\n";
  struct Case {
    const char* tail;
    // The "y" would agree to a replacement if that question were asked; the refusal has to come
    // first and leave it unused.
    std::vector<std::string> typed;
    std::string dialogue;
    const char* output;  // as the check gets it
  } cases[] = {
      {"PROD PROD.DTA", {"y"}, "<clear>", "prod.dta"},
      {"PROD", {"Prod.Dta", "y"}, "<clear>" + kOutputLines + "Output file name? Prod.Dta\n",
       "prod.dta"},
      {"", {"  prod  ", "prod.dta", "y"},
       "<clear>Data base scan?   prod  \n" + kOutputLines + "Output file name? prod.dta\n",
       "prod.dta"},
      {"PROD LPTPROD", {"y"}, "<clear>", "lptprod"},
  };
  for (const Case& c : cases) {
    Harness run(c.typed);
    run.destinations.lengths[c.output] = 4096;
    // Makes the two names lead to one file for the fake, as a link would on a disk.
    run.destinations.same_files.insert({c.output, "prod.dta"});
    EXPECT_EQ(run.start(c.tail), kExitFailure) << c.tail;
    EXPECT_EQ(run.console.transcript(), c.dialogue + refusal) << c.tail;
    EXPECT_THAT(run.destinations.calls, IsEmpty()) << "neither probed nor opened: " << c.tail;
    EXPECT_THAT(run.manager.operations, IsEmpty()) << c.tail;
  }
}

// The output is opened before the data base, so a missing data base still leaves an empty output
// behind, and it has to be closed. The record manager gets no close, since its open failed, and
// "Scanning..." is not shown.
TEST(RunProgram, ADataBaseThatCannotBeOpenedLeavesTheOutputOpenedEmptyAndClosed) {
  Harness run({});
  run.manager.open_status = kStatusNoSuchFile;
  EXPECT_EQ(run.start("NOSUCH OUT.TXT"), kExitOrderly);
  EXPECT_EQ(run.console.transcript(), "<clear><clear>\"nosuch.dta\" does not exist.\n");
  EXPECT_THAT(run.destinations.calls, ElementsAre("probe out.txt", "file out.txt", "close"));
  EXPECT_EQ(run.destinations.written, "");
  EXPECT_THAT(run.manager.operations, ElementsAre(kOpOpen));
}

// b.pcx is listed although the show record holds only pic and the file name stands in the calc
// record. a.pcx comes first in the report although its record is read later. A printer is opened
// without a probe.
TEST(RunProgram, TheRecordsReadGiveTheReportOnTheChannel) {
  Harness run({});
  run.manager.records = {script_record("calc pic = \"b.pcx\""), script_record("show pic"),
                         script_record("show \"a.pcx\""), script_record("font \"cam24\"")};
  EXPECT_EQ(run.start("DB LPT1:"), kExitOrderly);
  EXPECT_THAT(run.destinations.calls, ElementsAre("printer lpt1: 1", "close"));
  EXPECT_EQ(run.destinations.written,
            "Pictures:\na.pcx b.pcx \n 2 files.\n\nAnimations:\n\n 0 files.\n\n"
            "Fonts:\ncam24 \n 1 files.\n\nSpeech:\n\n 0 files.\n\n");
}

TEST(RunProgram, CtrlCWhileAQuestionWaitsShowsBreakAndEndsInOrder) {
  struct Case {
    const char* tail;
    std::vector<std::string> typed;
    std::string transcript;
    std::vector<std::string> calls;
  } cases[] = {
      {"", {std::string(FakeConsole::kBreakKey)}, "<clear>Data base scan? ^C\n", {}},
      {"", {"", std::string(FakeConsole::kBreakKey)},
       "<clear>Data base scan? \n" + kHelpLines + "Data Base to Scan? ^C\n", {}},
      {"DB", {std::string(FakeConsole::kBreakKey)},
       "<clear>" + kOutputLines + "Output file name? ^C\n", {}},
      {"DB OUT", {std::string(FakeConsole::kBreakKey)},
       "<clear>File already exists, replace it (Y/N)? ^C\n", {"probe out"}},
  };
  for (const Case& c : cases) {
    Harness run(c.typed);
    // Matters only to the last case, where it brings the replacement question; the others break
    // off before the probe.
    run.destinations.lengths["out"] = 1;
    EXPECT_EQ(run.start(c.tail), kExitOrderly) << c.tail;
    EXPECT_EQ(run.console.transcript(), c.transcript + "*Break*\n<hold>\n") << c.tail;
    // The break comes before any destination is open, so there is no close to expect.
    EXPECT_EQ(run.destinations.calls, c.calls) << c.tail;
    EXPECT_THAT(run.manager.operations, IsEmpty()) << c.tail;
  }
}

// Each stage that can fail adds its own second line to the report, and the console is held so that
// it can be read. A code without a number to show, 21 here, is reported as "Unprintable error" and
// still gives the failure status.
TEST(RunProgram, AFailureOfTheSystemIsReportedAndGives255) {
  struct Case {
    const char* name;
    // Sets one fault in the new destinations; a plain function pointer is enough because the
    // lambdas capture nothing.
    void (*arrange)(FakeDestinations&);
    std::string transcript;
    // 3 is a whole scan of an empty data base: open, get first, close. The report is written only
    // after that, so write and close failures find 3, while probe and open failures find 0.
    std::size_t operations;  // of the record manager
  } cases[] = {
      {"probe", [](FakeDestinations& d) { d.probe_failure = kErrorPathNotFound; },
       "<clear>Error 76 occurred\nwhile probing\n<hold>\n", 0},
      {"open", [](FakeDestinations& d) { d.open_failure = kErrorPermissionDenied; },
       "<clear>Error 70 occurred\nwhile opening\n<hold>\n", 0},
      {"first write", [](FakeDestinations& d) { d.write_failure = kErrorDiskFull; },
       "<clear><clear>Scanning...\n<clear>Error 61 occurred\nwhile writing\n<hold>\n", 3},
      {"a later write",
       [](FakeDestinations& d) {
         d.write_failure = kErrorOutOfPaper;
         // Lets the earlier writes through, so that the failure comes when part of the report is
         // already written.
         d.fail_at_write = 9;
       },
       "<clear><clear>Scanning...\n<clear>Error 27 occurred\nwhile writing\n<hold>\n", 3},
      {"close", [](FakeDestinations& d) { d.close_failure = kErrorDiskFull; },
       "<clear><clear>Scanning...\n<clear>Error 61 occurred\nwhile closing\n<hold>\n", 3},
      {"unnumbered", [](FakeDestinations& d) { d.open_failure = 21; },
       "<clear>Unprintable error\nwhile opening\n<hold>\n", 0},
  };
  for (const Case& c : cases) {
    Harness run({});
    c.arrange(run.destinations);
    EXPECT_EQ(run.start("DB OUT"), kExitFailure) << c.name;
    EXPECT_EQ(run.console.transcript(), c.transcript) << c.name;
    EXPECT_EQ(run.manager.operations.size(), c.operations) << c.name;
  }
}

// A record manager whose scan runs out of memory.
struct ExhaustedRecordManager : RecordManagerCall {
  // Throws on the first call, whichever operation it is, so the output is already open by then.
  void call(std::int16_t, std::int16_t&, std::span<std::uint8_t>, std::span<std::uint8_t>,
            std::uint16_t&, std::string&, std::int16_t) override {
    throw std::bad_alloc();
  }
};

TEST(RunProgram, ExhaustedMemoryIsReportedAsError7WithTheStageItHappenedIn) {
  FakeConsole console;
  FakeDestinations destinations;
  ExhaustedRecordManager manager;
  EXPECT_EQ(run_program("DB OUT", console, destinations, manager), kExitFailure);
  // std::bad_alloc carries no stage, so the second line has to come from what the run was doing
  // when it was thrown. "Scanning..." is missing because the first call already fails.
  EXPECT_EQ(console.transcript(),
            "<clear><clear>Error 07 occurred\nwhile scanning the data base\n<hold>\n");
}

}  // namespace
}  // namespace medrefs
