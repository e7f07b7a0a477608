// The variables that calc commands assign, for the whole scan: 1000 rows of (name, value), rows
// taken from the first upward, the last row never named, so at most 999 variables.
#ifndef MEDREFS_SCRIPT_VARIABLE_TABLE_H_
#define MEDREFS_SCRIPT_VARIABLE_TABLE_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "script/text_index.h"

namespace medrefs {

constexpr std::string_view kUnDetermined = "UnDetermined";

class VariableTable {
 public:
  static constexpr std::size_t kRows = 1000;
  VariableTable();

  struct Row {
    std::string name;   // empty: the row is free
    std::string value;
  };
  // Rows numbered from 1.
  const Row& row(std::size_t number) const { return rows_[number - 1]; }

 private:
  friend void set_variable(VariableTable& table, std::string_view name, std::string_view value);
  friend std::string_view variable_value(const VariableTable& table, std::string_view name);
  friend bool holds_variable(const VariableTable& table, std::string_view name);
  std::vector<Row> rows_;
  // Rows 1 to named_ hold names; row named_ + 1 is the first free row.
  std::size_t named_ = 0;
  // Every stored name and its row's index in rows_, so that a search costs the same whichever
  // row the name is in.
  TextIndex rows_by_name_{kRows};
  std::size_t row_of(std::string_view name) const;
};

// Stores value under name. A name the table already holds gets the new value; a new name takes
// the first free row unless that is the last row, and is then dropped silently. The empty name
// equals the first free row's empty name: its value is parked there and the row stays free.
void set_variable(VariableTable& table, std::string_view name, std::string_view value);

// The value stored under name, or "UnDetermined". The empty name gives the first free row's value.
std::string lookup_variable(const VariableTable& table, std::string_view name);
// The same without a copy: valid until the table next changes.
std::string_view variable_value(const VariableTable& table, std::string_view name);

// True when a row holds name: a variable the table stored, not one it dropped. Never for the
// empty name, which no row holds.
bool holds_variable(const VariableTable& table, std::string_view name);

}  // namespace medrefs

#endif  // MEDREFS_SCRIPT_VARIABLE_TABLE_H_
