#include "report/report_printing.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/report_memory_channel.h"

namespace medrefs {
namespace {

using Lines = std::vector<std::string>;

// Distinct names of exactly `length` characters (at least 5) that sort in numbering order.
std::string name_of_length(std::size_t length, std::size_t number) {
  std::string digits = std::to_string(number);
  // g++ 12 warns of an overlapping copy inside std::string that cannot happen
  // (its bug 105651).
#pragma GCC diagnostic push
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
  return "f" + std::string(length - 1 - digits.size(), '0') + digits;
#pragma GCC diagnostic pop
}

TEST(PrintReport, WorkedReportByteForByte) {
  ResourceLists lists;
  for (int n = 12; n >= 1; --n) {
    // g++ 12 warns of an overlapping copy inside std::string that cannot happen
    // (its bug 105651).
#pragma GCC diagnostic push
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
    const std::string number = (n < 10 ? "0" : "") + std::to_string(n);
#pragma GCC diagnostic pop
    add_resource(lists.pictures, "street" + number + ".pcx");
  }
  add_resource(lists.fonts, "cam50");
  add_resource(lists.fonts, "cam24");
  add_resource(lists.speech, "first");
  add_resource(lists.speech, "Second");
  add_resource(lists.speech, "intro");

  MemoryChannel channel;
  print_report(lists, channel);

  const std::string expected =
      "Pictures:\n"
      "street01.pcx street02.pcx street03.pcx street04.pcx street05.pcx \n"
      "street06.pcx street07.pcx street08.pcx street09.pcx street10.pcx street11.pcx \n"
      "street12.pcx \n"
      " 12 files.\n"
      "\n"
      "Animations:\n"
      "\n"
      " 0 files.\n"
      "\n"
      "Fonts:\n"
      "cam24 cam50 \n"
      " 2 files.\n"
      "\n"
      "Speech:\n"
      "Second first intro \n"
      " 3 files.\n"
      "\n";
  EXPECT_EQ(channel.bytes(), expected);
}

TEST(PrintResourceReport, BreaksLinesBeforeAName) {
  struct Case {
    std::size_t name_length;
    std::size_t names;
    std::vector<std::size_t> line_lengths;  // the lines of names
  };
  const Case cases[] = {
      {12, 12, {65, 78, 13}},     // five on the first line, six on later ones
      {12, 17, {65, 78, 78}},
      {5, 30, {72, 78, 30}},      // twelve, then thirteen
      {10, 21, {77, 77, 77}},     // seven on every line
      {76, 1, {77}},              // fills the first line without a break
      {76, 2, {77, 77}},
      {77, 1, {0, 78}},           // too long for the first line: an empty line before it
      {77, 2, {0, 78, 78}},
      {90, 2, {0, 91, 91}},       // a name is never cut
      {5, 1, {6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.names) + " names of " + std::to_string(c.name_length));
    ResourceList list(kListSlots);
    std::vector<std::string> names;
    for (std::size_t n = 1; n <= c.names; ++n) {
      names.push_back(name_of_length(c.name_length, n));
      add_resource(list, names.back());
    }
    MemoryChannel channel;
    print_resource_report(list, "Title:", channel);
    const Lines lines = channel.lines();
    ASSERT_EQ(lines.size(), c.line_lengths.size() + 3);
    EXPECT_EQ(lines.front(), "Title:");
    std::string names_printed;
    for (std::size_t k = 0; k < c.line_lengths.size(); ++k) {
      const std::string& line = lines[1 + k];
      EXPECT_EQ(line.size(), c.line_lengths[k]) << "line " << k + 1 << ": " << line;
      if (!line.empty()) {
        EXPECT_EQ(line.back(), ' ') << "line " << k + 1;
      }
      names_printed += line;
    }
    std::string expected_names;
    for (const std::string& name : names) expected_names += name + " ";
    EXPECT_EQ(names_printed, expected_names);
    EXPECT_EQ(lines[lines.size() - 2], " " + std::to_string(c.names) + " files.");
    EXPECT_EQ(lines.back(), "");
  }
}

TEST(PrintResourceReport, SectionWithoutNames) {
  ResourceList list(kFontSlots);
  MemoryChannel channel;
  print_resource_report(list, "Fonts:", channel);
  EXPECT_EQ(channel.bytes(), "Fonts:\n\n 0 files.\n\n");
}

TEST(PrintResourceReport, SectionOfOneName) {
  ResourceList list(kListSlots);
  add_resource(list, "logo.pcx");
  MemoryChannel channel;
  print_resource_report(list, "Pictures:", channel);
  EXPECT_EQ(channel.bytes(), "Pictures:\nlogo.pcx \n 1 files.\n\n");
  EXPECT_EQ(list.slot(kListSlots), "logo.pcx");  // the list stays sorted
}

TEST(PrintResourceReport, FullListsCountEveryStoredName) {
  struct Case {
    std::size_t capacity;
    std::string count_line;
  };
  const Case cases[] = {{kListSlots, " 999 files."}, {kFontSlots, " 199 files."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.capacity) + " slots");
    ResourceList list(c.capacity);
    for (std::size_t n = c.capacity + 5; n >= 1; --n) add_resource(list, name_of_length(8, n));
    MemoryChannel channel;
    print_resource_report(list, "T:", channel);
    const Lines lines = channel.lines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[lines.size() - 2], c.count_line);
    for (std::size_t k = 1; k + 2 < lines.size(); ++k) {
      EXPECT_LE(lines[k].size(), k == 1 ? 77u : 78u) << "line " << k;
    }
  }
}

// A channel whose writes fail, as a full disk or an absent printer does.
class RefusingChannel : public OutputChannel {
 public:
  void write_text(std::string_view) override { throw std::runtime_error("write refused"); }
  void end_line() override {}
};

TEST(PrintResourceReport, LeavesAFailedWriteToTheCaller) {
  ResourceList list(kListSlots);
  add_resource(list, "a.pcx");
  RefusingChannel channel;
  EXPECT_THROW(print_resource_report(list, "Pictures:", channel), std::runtime_error);
}

}  // namespace
}  // namespace medrefs
