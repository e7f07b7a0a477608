/*
 * Exercises the scan of a data base against a fake record manager, so statuses and buffers can be
 * set and inspected without a real file. Each scan test fills a Scan with records or an error,
 * calls run, then checks three logs: the lines shown on the console, the command texts handed on,
 * and the operations the manager received. Records and statuses must be set before run, because
 * the whole scan happens inside that call. Name normalisation is tested on its own, since every
 * opened name depends on it.
 */
#include "db/scan_database.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fake_record_manager.h"

namespace medrefs {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct LineRecorder : ScanConsole {
  std::vector<std::string> lines;
  void show_line(std::string_view text) override { lines.emplace_back(text); }
};

// One scan with its own manager, console and command list. The callback captures this, and the
// logs only grow, so each test case needs a fresh Scan.
struct Scan {
  FakeRecordManager manager;
  LineRecorder console;
  std::vector<std::string> commands;
  bool run(std::string_view name) {
    return scan_database(name, manager, console,
                         [this](std::string_view text) { commands.emplace_back(text); });
  }
};

TEST(NormaliseDatabaseName, TrimsLowerCasesAndAddsTheExtension) {
  struct Case {
    const char* given;
    const char* expected;
  } cases[] = {
      {"SCRIPT", "script.dta"},
      {"  Script  ", "script.dta"},
      {"SCRIPT.DTA", "script.dta"},
      {"script.Dta", "script.dta"},
      {"script.dat", "script.dat.dta"},
      {"a", "a.dta"},
      {"dta", "dta.dta"},
      {".dta", ".dta"},
      {"", ".dta"},
      {"my script", "my script.dta"},
      {"\tX", "\tx.dta"},  // only the blank is dropped
      {"\xC4PFEL", "\xC4pfel.dta"},
  };
  // An extension is kept only when it is .dta in some case: script.dat gains a second one, and the
  // bare word dta becomes dta.dta.
  for (const Case& c : cases) {
    EXPECT_EQ(normalise_database_name(c.given), c.expected) << "name [" << c.given << "]";
  }
}

TEST(ScanDatabase, HandsEveryCommandTextOnInOrderThenCloses) {
  Scan scan;
  scan.manager.records = {script_record("show \"a.pcx\""), script_record("calc x = \"b\"")};
  EXPECT_TRUE(scan.run("DEMO"));
  EXPECT_THAT(scan.console.lines, ElementsAre("Scanning..."));
  ASSERT_EQ(scan.commands.size(), 2u);
  // The text has 12 characters and is followed by 88 blanks: the callback gets the full 100-byte
  // field, untrimmed.
  EXPECT_EQ(scan.commands[0], std::string("show \"a.pcx\"").append(88, ' '));
  EXPECT_EQ(scan.commands[1].size(), 100u);
  // Two records take three reads, because only the read after the last one finds the end.
  EXPECT_THAT(scan.manager.operations,
              ElementsAre(kOpOpen, kOpGetFirst, kOpGetNext, kOpGetNext, kOpClose));
  for (std::uint16_t length : scan.manager.data_lengths_in) EXPECT_EQ(length, 128u);
}

TEST(ScanDatabase, GivesTheRecordManagerTheWholeNamePaddedToTheKeyBuffer) {
  Scan scan;
  scan.run("  Demo  ");
  // demo.dta has 8 characters, so 32 blanks fill the key buffer to 40. The longer name below must
  // arrive uncut and unpadded.
  EXPECT_EQ(scan.manager.opened_key_buffer, std::string("demo.dta").append(32, ' '));

  Scan long_name;
  const std::string name = "a directory with blanks/and a name longer than forty characters";
  long_name.run(name);
  EXPECT_EQ(long_name.manager.opened_key_buffer, name + ".dta");
}

TEST(ScanDatabase, ShowsWhyTheOpenFailed) {
  struct Case {
    std::int16_t status;
    std::vector<std::string> lines;
  } cases[] = {
      {12, {"\"missing.dta\" does not exist."}},
      {20, {"You must Load Btrieve first", "type BT at the dos prompt and try again."}},
      {2, {"A file error: 2 ", "Was returned, unable to process."}},
      {30, {"A file error: 30 ", "Was returned, unable to process."}},
      {-1, {"A file error:-1 ", "Was returned, unable to process."}},
  };
  // The number is shown with a sign position before it and a blank after it, hence ": 2 " but ":-1
  // ". Comparing all the lines also proves that "Scanning..." is not shown when the open fails.
  for (const Case& c : cases) {
    Scan scan;
    scan.manager.open_status = c.status;
    scan.manager.records = {script_record("show \"a.pcx\"")};
    EXPECT_FALSE(scan.run("MISSING")) << c.status;
    EXPECT_EQ(scan.console.lines, c.lines) << c.status;
    EXPECT_THAT(scan.commands, IsEmpty());
    EXPECT_THAT(scan.manager.operations, ElementsAre(kOpOpen)) << "no read, no close";
  }
}

TEST(ScanDatabase, AReadErrorEndsTheScanSilently) {
  Scan scan;
  scan.manager.records = {script_record("one"), script_record("two"), script_record("three")};
  // The index counts from 0: records 0 and 1 are delivered and the third read fails. The scan
  // still returns true and closes the file.
  scan.manager.read_error_at = 2;
  EXPECT_TRUE(scan.run("x"));
  EXPECT_THAT(scan.console.lines, ElementsAre("Scanning..."));
  ASSERT_EQ(scan.commands.size(), 2u);
  EXPECT_EQ(scan.manager.operations.back(), kOpClose);
}

TEST(ScanDatabase, AnEmptyDataBaseIsScannedAndClosed) {
  Scan scan;
  EXPECT_TRUE(scan.run("empty"));
  EXPECT_THAT(scan.commands, IsEmpty());
  EXPECT_THAT(scan.manager.operations, ElementsAre(kOpOpen, kOpGetFirst, kOpClose));
}

TEST(ScanDatabase, AShortRecordLeavesThePreviousBytesInTheBuffer) {
  Scan scan;
  // The command text starts at offset 21, so 30 bytes carry just its first 9 characters.
  std::string shorter = script_record("show \"b.pcx\"").substr(0, 30);  // ends inside the text
  scan.manager.records = {script_record("show \"abcdefgh.pcx\""), shorter};
  scan.run("x");
  ASSERT_EQ(scan.commands.size(), 2u);
  // The first 9 bytes of the text are new; the rest is what the record before left.
  EXPECT_EQ(scan.commands[1].substr(0, 19), "show \"b.pdefgh.pcx\"");
}

}  // namespace
}  // namespace medrefs
