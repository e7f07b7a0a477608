// The references of a whole data base as medrefs-check sees them: every name the analysis finds,
// with the records that made it, nothing capped; and the commands whose names the DOS rules lose.
// Pure: command texts in, values out.
#ifndef MEDREFS_CHECK_REFERENCES_H_
#define MEDREFS_CHECK_REFERENCES_H_

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "report/resource_list.h"
#include "script/analyse_command.h"
#include "script/variable_table.h"

namespace medrefs {

// "pictures", "animations", "fonts", "speech".
std::string_view kind_name(ResourceKind kind);
constexpr ResourceKind kKinds[] = {ResourceKind::kPicture, ResourceKind::kAnimation,
                                   ResourceKind::kFont, ResourceKind::kSpeech};

struct Reference {
  ResourceKind kind = ResourceKind::kPicture;
  std::string name;                    // as the analysis gave it, bytes unchanged
  bool in_report = true;               // false when the report's list was full at its arrival
  std::vector<std::uint32_t> records;  // numbers from 1 in key-0 order, ascending, distinct
};

enum class WarningKind { kLetterCase, kLeadingBlank, kCapitalExtension, kListFull, kTableFull };
// "letter-case", "leading-blank", "capital-extension", "list-full", "table-full".
std::string_view warning_name(WarningKind kind);

struct Warning {
  std::uint32_t record = 0;
  WarningKind kind = WarningKind::kLetterCase;
  std::string text;  // the command text, trailing blanks dropped
  std::string name;  // the name lost, for list-full and table-full; else empty
};

class ReferenceCollector : private ResourceSink {
 public:
  // The next record's 100-byte command text, in key-0 order.
  void read_command(std::string_view command_text);

  // Every distinct non-empty name, kind by kind in the report's order of sections, and within a
  // kind in the report's order of names (ascending bytes).
  std::vector<Reference> references() const;
  // In the order of the records.
  const std::vector<Warning>& warnings() const { return warnings_; }
  std::uint32_t records_read() const { return record_; }
  // The command text of a record (numbered from 1), trailing blanks dropped.
  const std::string& command(std::uint32_t record) const { return commands_[record - 1]; }

 private:
  void add_resource(ResourceKind kind, std::string_view name) override;
  void warn(WarningKind kind, std::string_view name = {});
  ResourceList& list_of(ResourceKind kind);

  VariableTable variables_;
  ResourceLists lists_;  // what the report would hold
  std::map<std::pair<ResourceKind, std::string>, Reference> references_;
  std::vector<Warning> warnings_;
  std::vector<std::string> commands_;
  std::uint32_t record_ = 0;
};

}  // namespace medrefs

#endif  // MEDREFS_CHECK_REFERENCES_H_
