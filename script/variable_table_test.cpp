#include "script/variable_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace medrefs {
namespace {

std::string numbered(std::size_t n) { return "var" + std::to_string(n); }

class VariableTableTest : public ::testing::Test {
 protected:
  // Names the rows 1 to count var1, var2, ... with the values value1, value2, ...
  void fill(std::size_t count) {
    for (std::size_t n = 1; n <= count; ++n) {
      set_variable(table_, numbered(n), "value" + std::to_string(n));
    }
  }
  VariableTable table_;
};

TEST_F(VariableTableTest, LookupBeforeAssignmentIsUnDetermined) {
  EXPECT_EQ(lookup_variable(table_, "picvar"), "UnDetermined");
}

TEST_F(VariableTableTest, ReassignmentReplacesTheValueInItsRow) {
  set_variable(table_, "picvar", "a.pcx");
  set_variable(table_, "other", "x");
  set_variable(table_, "picvar", "b.pcx");
  EXPECT_EQ(lookup_variable(table_, "picvar"), "b.pcx");
  EXPECT_EQ(table_.row(1).name, "picvar");
  EXPECT_EQ(table_.row(2).name, "other");
  EXPECT_TRUE(table_.row(3).name.empty());
}

TEST_F(VariableTableTest, NamesAreExactBytes) {
  set_variable(table_, "picvar", "small");
  set_variable(table_, "PicVar", "mixed");
  set_variable(table_, "picvar ", "blank");
  set_variable(table_, "empty", "");
  EXPECT_EQ(lookup_variable(table_, "picvar"), "small");
  EXPECT_EQ(lookup_variable(table_, "PicVar"), "mixed");
  EXPECT_EQ(lookup_variable(table_, "picvar "), "blank");
  EXPECT_EQ(lookup_variable(table_, "empty"), "");  // found, not UnDetermined
  EXPECT_EQ(lookup_variable(table_, "PICVAR"), "UnDetermined");
}

TEST_F(VariableTableTest, EmptyNameParksItsValueInTheFirstFreeRow) {
  fill(3);
  EXPECT_EQ(lookup_variable(table_, ""), "");
  set_variable(table_, "", "parked.pcx");
  EXPECT_TRUE(table_.row(4).name.empty());
  EXPECT_EQ(table_.row(4).value, "parked.pcx");
  EXPECT_EQ(lookup_variable(table_, ""), "parked.pcx");
  EXPECT_EQ(lookup_variable(table_, "missing"), "UnDetermined");

  set_variable(table_, "fourth", "own");
  EXPECT_EQ(table_.row(4).name, "fourth");
  EXPECT_EQ(lookup_variable(table_, "fourth"), "own");
  EXPECT_EQ(lookup_variable(table_, ""), "");  // row 5 is the first free row now
}

TEST_F(VariableTableTest, HoldsAtMost999Variables) {
  fill(999);
  set_variable(table_, "var1000", "dropped");
  EXPECT_EQ(lookup_variable(table_, "var1000"), "UnDetermined");
  EXPECT_TRUE(table_.row(1000).name.empty());
  EXPECT_EQ(table_.row(1000).value, "");

  set_variable(table_, "var999", "replaced");
  set_variable(table_, "var1", "replaced too");
  EXPECT_EQ(lookup_variable(table_, "var999"), "replaced");
  EXPECT_EQ(lookup_variable(table_, "var1"), "replaced too");

  set_variable(table_, "var1000", "dropped again");
  EXPECT_EQ(lookup_variable(table_, "var1000"), "UnDetermined");
}

TEST_F(VariableTableTest, EmptyNameOnAFullTableUsesTheLastRow) {
  fill(999);
  EXPECT_EQ(lookup_variable(table_, ""), "");
  set_variable(table_, "", "parked");
  EXPECT_TRUE(table_.row(1000).name.empty());
  EXPECT_EQ(table_.row(1000).value, "parked");
  EXPECT_EQ(lookup_variable(table_, ""), "parked");
  // Still no room for a new name, and the parked value does not leak into other lookups.
  set_variable(table_, "new", "x");
  EXPECT_EQ(lookup_variable(table_, "new"), "UnDetermined");
  EXPECT_EQ(table_.row(1000).value, "parked");
}

// The table answers by an index; these are the rules it must keep, row by row from row 1.
struct RowByRowTable {
  std::vector<VariableTable::Row> rows = std::vector<VariableTable::Row>(VariableTable::kRows);
  void set(const std::string& name, const std::string& value) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].name == name) {
        rows[i].value = value;
        return;
      }
      if (rows[i].name.empty()) {
        if (i + 1 < rows.size()) rows[i] = {name, value};
        return;
      }
    }
  }
  std::string lookup(const std::string& name) const {
    for (const VariableTable::Row& row : rows) {
      if (row.name == name) return row.value;
      if (row.name.empty()) break;
    }
    return "UnDetermined";
  }
};

TEST(VariableTableRules, AgreeWithTheRowByRowSearchThroughOverflow) {
  // Names that differ only in case or a trailing blank, the empty name, and enough distinct
  // names to fill the table and go past it.
  std::vector<std::string> pool = {"", "a", "A", "a ", " a"};
  for (std::size_t n = 1; n <= 1100; ++n) pool.push_back(numbered(n));
  std::mt19937 random(7);
  VariableTable table;
  RowByRowTable model;
  std::string trace;
  for (int step = 0; step < 30000; ++step) {
    // Mostly names not seen yet early on, so the table fills; later any name of the pool.
    const std::size_t limit = std::min(pool.size(), static_cast<std::size_t>(step / 20 + 6));
    const std::string& name = pool[random() % limit];
    // g++ 12 warns of an overlapping copy inside std::string that cannot happen
    // (its bug 105651).
#pragma GCC diagnostic push
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
    const std::string value = "v" + std::to_string(step);
#pragma GCC diagnostic pop
    if (random() % 2 == 0) {
      set_variable(table, name, value);
      model.set(name, value);
    } else {
      ASSERT_EQ(lookup_variable(table, name), model.lookup(name))
          << "step " << step << ": lookup of [" << name << "]";
    }
    if (step % 997 == 0 || step == 29999) {
      for (std::size_t n = 1; n <= VariableTable::kRows; ++n) {
        ASSERT_EQ(table.row(n).name, model.rows[n - 1].name) << "step " << step << " row " << n;
        ASSERT_EQ(table.row(n).value, model.rows[n - 1].value) << "step " << step << " row " << n;
      }
    }
  }
  EXPECT_FALSE(model.rows[998].name.empty());  // the run did fill the table
}

}  // namespace
}  // namespace medrefs
