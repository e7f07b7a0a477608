#include "script/variable_table.h"

namespace medrefs {

VariableTable::VariableTable() : rows_(kRows) {}

// Searching the rows from row 1 and stopping at the first free one finds a named row exactly
// when the index holds its name, and otherwise ends at row named_ + 1; the index gives the same
// outcome without the search.
void set_variable(VariableTable& table, std::string_view name, std::string_view value) {
  const auto found = table.rows_by_name_.find(name);
  if (found != table.rows_by_name_.end()) {
    table.rows_[found->second].value.assign(value);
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
  table.rows_by_name_.emplace(first_free.name, table.named_);
  ++table.named_;
}

std::string lookup_variable(const VariableTable& table, std::string_view name) {
  return std::string(variable_value(table, name));
}

std::string_view variable_value(const VariableTable& table, std::string_view name) {
  const auto found = table.rows_by_name_.find(name);
  if (found != table.rows_by_name_.end()) return table.rows_[found->second].value;
  if (name.empty()) return table.rows_[table.named_].value;
  return kUnDetermined;
}

bool holds_variable(const VariableTable& table, std::string_view name) {
  return table.rows_by_name_.contains(name);
}

}  // namespace medrefs
