// The output of a check too long for one piece of the stream: whole, in order, in text and JSON.
#include "check/check_output.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

#include "check/check_result.h"
#include "check/media_files.h"
#include "check/mentions.h"
#include "check/name_match.h"

namespace medrefs {
namespace {

// A check of count names, each of its own record, against no media file; the report holds the
// first 999 of them.
struct LongCheck {
  // Reads one command for each name, so name i belongs to record i. The check runs only after the
  // last command, when the collector holds all references.
  explicit LongCheck(std::uint32_t count) {
    for (std::uint32_t i = 1; i <= count; ++i) {
      std::string command = "show \"n" + std::to_string(i) + ".pcx\" at 0 0";
      // Pads each command with blanks to 100 characters. The tests expect it without them, so they
      // also prove that the padding does not reach the output.
      command.resize(100, ' ');
      collector.read_command(command);
    }
    result = check_references(collector, matcher, media, {}, {}, mentions);
  }
  // The report refers to this object's collector and result, so it must not outlive the LongCheck
  // it came from.
  CheckReport report() const {
    return {{{"game.dta", "game.dta", 1, collector.records_read()}}, {"media"}, collector,
            result, collector.commands()};
  }
  // Members are built in the order they are declared: media must come before matcher, and both
  // before mentions, which takes them.
  MediaFiles media;
  NameMatcher matcher{media};
  Mentions mentions{matcher, media};
  ReferenceCollector collector{true};
  CheckResult result;
};

// getline drops the line ends, and a final LF adds no empty line, so back() is the line of counts.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(CheckOutput, ALongTextReachesTheStreamWholeAndInOrder) {
  constexpr std::uint32_t kNames = 5000;  // several hundred kilobytes with --where
  const LongCheck check(kNames);
  std::ostringstream out;
  print_check_text(check.report(), true, out);
  const std::vector<std::string> lines = lines_of(out.str());
  // Stops the test before the loop below could index past the end: 5 + 2 * 5000 is 10005.
  ASSERT_GT(lines.size(), 5u + 2 * kNames);
  // Each name's line, then its record's; the names in the order of their bytes.
  const std::vector<Reference> references = check.collector.references();
  for (std::uint32_t i = 0; i < kNames; ++i) {
    const std::string name(references[i].name);
    const std::uint32_t record = references[i].records.front();
    const std::string command = "show \"" + name + "\" at 0 0";
    ASSERT_EQ(lines[4 + 2 * i], "  " + name + ": MISSING" +
                                    (record > 999 ? " (not in the report: list full)" : ""));
    ASSERT_EQ(lines[5 + 2 * i], "      record " + std::to_string(record) + ": " + command);
  }
  // The list holds 999 names, so 5000 - 999 gives 4001 warnings.
  EXPECT_EQ(lines.back(), "found 0, missing 5000, ambiguous 0, undetermined 0, mentioned 0, "
                          "unused 0, warnings 4001");
  // The last warning is third from the end, before an empty line and the counts.
  EXPECT_EQ(lines[lines.size() - 3],
            "  record 5000, list-full: show \"n5000.pcx\" at 0 0 (n5000.pcx not in the report: "
            "list full)");
}

TEST(CheckOutput, ALongJsonDocumentReachesTheStreamWhole) {
  constexpr std::uint32_t kNames = 5000;
  const LongCheck check(kNames);
  std::ostringstream out;
  print_check_json(check.report(), out);
  // A document that was cut short would not parse, so this line alone already checks that the end
  // arrived.
  const nlohmann::json document = nlohmann::json::parse(out.str());
  ASSERT_EQ(document["references"].size(), kNames);
  const std::vector<Reference> references = check.collector.references();
  for (std::uint32_t i = 0; i < kNames; ++i) {
    const nlohmann::json& entry = document["references"][i];
    ASSERT_EQ(entry["name"], std::string(references[i].name));
    ASSERT_EQ(entry["records"], nlohmann::json::array({references[i].records.front()}));
    // Record 999 is the last that fits in the list; record 1000 is the first to give false.
    ASSERT_EQ(entry["in_report"], references[i].records.front() <= 999);
  }
  ASSERT_EQ(document["warnings"].size(), kNames - 999);
  EXPECT_EQ(document["warnings"].back()["name"], "n5000.pcx");
  EXPECT_EQ(document["counts"]["missing"], kNames);
}

// The stream has failed before anything is written. The printing must neither clear that state nor
// get any text through.
TEST(CheckOutput, AStreamThatCannotBeWrittenIsLeftFailed) {
  const LongCheck check(10);
  std::ostringstream out;
  out.setstate(std::ios::badbit);
  print_check_text(check.report(), false, out);
  EXPECT_TRUE(out.bad());
  EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace medrefs
