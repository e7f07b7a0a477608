#include "script/variable_table.h"

#include "script/text.h"

namespace medrefs {

VariableTable::VariableTable() : rows_(kRows) {}

void set_variable(VariableTable& table, std::string_view name, std::string_view value) {
  for (std::size_t i = 0; i < table.rows_.size(); ++i) {
    VariableTable::Row& row = table.rows_[i];
    // The equality test comes first: the empty name matches the first free row, so an
    // assignment without a name parks its value there without taking the row.
    if (text_equal(row.name, name)) {
      row.value.assign(value);
      return;
    }
    if (row.name.empty()) {
      // The last row is never named; a new variable that would need it is dropped.
      if (i + 1 < table.rows_.size()) {
        row.name.assign(name);
        row.value.assign(value);
      }
      return;
    }
  }
}

std::string lookup_variable(const VariableTable& table, std::string_view name) {
  for (const VariableTable::Row& row : table.rows_) {
    if (text_equal(row.name, name)) return row.value;
    if (row.name.empty()) break;
  }
  return std::string(kUnDetermined);
}

}  // namespace medrefs
