#include "script/variable_table.h"

namespace medrefs {

VariableTable::VariableTable() : rows_(kRows) {}

std::size_t VariableTable::row_of(std::string_view name) const {
  return rows_by_name_.find(name, [this](std::size_t row) -> std::string_view { return rows_[row].name; });
}

// Searching the rows from row 1 and stopping at the first free one finds a named row exactly
// when the index holds its name, and otherwise ends at row named_ + 1; the index gives the same
// outcome without the search.
void set_variable(VariableTable& table, std::string_view name, std::string_view value) {
  const std::size_t found = table.row_of(name);
  if (found != TextIndex::kNone) {
    table.rows_[found].value.assign(value);
    return;
  }
  VariableTable::Row& first_free = table.rows_[table.named_];
  // The empty name equals the first free row's empty name, so an assignment without a name
  // parks its value there without taking the row.
  if (name.empty()) {
    first_free.value.assign(value);
    return;
  }
  // The last row is never named; a new variable that would need it is dropped.
  if (table.named_ + 1 == VariableTable::kRows) return;
  first_free.name.assign(name);
  first_free.value.assign(value);
  table.rows_by_name_.add(name, table.named_);
  ++table.named_;
}

std::string lookup_variable(const VariableTable& table, std::string_view name) {
  return std::string(variable_value(table, name));
}

std::string_view variable_value(const VariableTable& table, std::string_view name) {
  const std::size_t found = table.row_of(name);
  if (found != TextIndex::kNone) return table.rows_[found].value;
  if (name.empty()) return table.rows_[table.named_].value;
  return kUnDetermined;
}

bool holds_variable(const VariableTable& table, std::string_view name) {
  return table.row_of(name) != TextIndex::kNone;
}

}  // namespace medrefs
