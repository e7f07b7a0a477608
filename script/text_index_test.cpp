/*
 * Runs the index against a plain vector of names, which stands in for the table that find asks for
 * a row's text. Names go in through add; lookups then expect the row of a stored name and kNone
 * for an absent one.
 */
#include "script/text_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace medrefs {
namespace {

// A table of names and its index, filled from row 0 upward.
struct Indexed {
  explicit Indexed(std::size_t rows) : index(rows) {}
  std::size_t find(std::string_view name) const {
    return index.find(name, [this](std::size_t row) -> std::string_view { return names[row]; });
  }
  void add(const std::string& name) {
    names.push_back(name);
    // The push comes first, so the new name's row is size() - 1.
    index.add(name, names.size() - 1);
  }
  std::vector<std::string> names;
  TextIndex index;
};

TEST(TextIndex, EveryRowOfAFullTableIsFoundAtItsRowAndNothingElseIs) {
  // These sizes give 4, 16 and 2048 places.
  for (const std::size_t rows : {std::size_t{1}, std::size_t{7}, std::size_t{1000}}) {
    SCOPED_TRACE(rows);
    Indexed table(rows);
    for (std::size_t i = 0; i < rows; ++i) table.add("pic" + std::to_string(i) + ".pcx");
    for (std::size_t i = 0; i < rows; ++i) {
      EXPECT_EQ(table.find("pic" + std::to_string(i) + ".pcx"), i);
    }
    EXPECT_EQ(table.find("pic" + std::to_string(rows) + ".pcx"), TextIndex::kNone);
    EXPECT_EQ(table.find(""), TextIndex::kNone);
  }
}

TEST(TextIndex, NamesThatDifferInOneByteAreDifferentKeys) {
  Indexed table(10);
  table.add("picvar");
  // Built with its size below, so the final NUL counts; from the pointer alone the string would be
  // "picvar" and be found.
  const char with_nul[] = {'p', 'i', 'c', 'v', 'a', 'r', '\0'};
  const std::string near_names[] = {"PicVar", "picvar ", " picvar", "picva", "picvar\t",
                                    std::string(with_nul, sizeof with_nul)};
  for (const std::string& name : near_names) {
    EXPECT_EQ(table.find(name), TextIndex::kNone) << name;
  }
  EXPECT_EQ(table.find("picvar"), 0u);
}

TEST(TextIndex, AddsBeyondTheRowsAreIgnoredAndSearchesStillEnd) {
  Indexed table(3);
  // "d" and "e" enter names as rows 3 and 4, but the index already holds its 3 and drops them.
  // Five of its 8 places stay free to end a probe.
  for (const char* name : {"a", "b", "c", "d", "e"}) table.add(name);
  EXPECT_EQ(table.find("c"), 2u);
  EXPECT_EQ(table.find("d"), TextIndex::kNone);
  EXPECT_EQ(table.find("zzz"), TextIndex::kNone);
}

}  // namespace
}  // namespace medrefs
