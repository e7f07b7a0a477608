// The references of a whole data base (or of several, read one after the other) as
// medrefs-check sees them: every name the analysis finds, with the records that made it, nothing
// capped; the commands whose names the DOS rules lose; and the words that were looked up as
// variables no calc had assigned. Pure: command texts in, values out.
//
// Memory: one entry per distinct name (its bytes, an index place and a few numbers) and one number
// per record of a name; command texts only when asked to keep them, and the warnings' own.
#ifndef MEDREFS_CHECK_REFERENCES_H_
#define MEDREFS_CHECK_REFERENCES_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "check/command_texts.h"
#include "check/key_index.h"
#include "report/resource_list.h"
#include "script/analyse_command.h"
#include "script/variable_table.h"

namespace medrefs {

// "pictures", "animations", "fonts", "speech".
std::string_view kind_name(ResourceKind kind);
constexpr ResourceKind kKinds[] = {ResourceKind::kPicture, ResourceKind::kAnimation,
                                   ResourceKind::kFont, ResourceKind::kSpeech};

// A distinct name. The views stay valid as long as the collector that gave them.
struct Reference {
  ResourceKind kind = ResourceKind::kPicture;
  std::string_view name;  // as the analysis gave it, bytes unchanged
  bool in_report = true;  // false when the report's list was full at its arrival
  // Numbers from 1 in key-0 order, ascending, distinct; with several data bases, counted on
  // from the last record of the one before.
  std::span<const std::uint32_t> records;
};

enum class WarningKind {
  kLetterCase, kLeadingBlank, kCapitalExtension, kListFull, kTableFull, kDisplayFont
};
// "letter-case", "leading-blank", "capital-extension", "list-full", "table-full",
// "display-font".
std::string_view warning_name(WarningKind kind);

// The views stay valid as long as the collector that gave them.
struct Warning {
  std::uint32_t record = 0;
  WarningKind kind = WarningKind::kLetterCase;
  std::string_view text;  // the command text, trailing blanks dropped
  // The name lost: for list-full and table-full, the name; for capital-extension, the calc's
  // value; for display-font, the font argument behind the displayed text (empty when none
  // follows it). Else empty.
  std::string_view name;
  // For display-font: the word the rules took from inside the displayed text, and what it gave.
  std::string_view taken;
  std::string_view taken_value;
};

// A word looked up as a variable that no calc had assigned, giving "UnDetermined".
struct UnsetWord {
  std::uint32_t record = 0;
  ResourceKind kind = ResourceKind::kPicture;
  std::string_view word;
};

class ReferenceCollector : private ResourceSink {
 public:
  // keep_commands: keep every command text for command().
  explicit ReferenceCollector(bool keep_commands = false);

  // Starts the next data base: its script is analysed afresh (variables and report lists
  // empty), its records numbered on.
  void start_database();
  // The next record's 100-byte command text, in key-0 order.
  void read_command(std::string_view command_text);

  // Every distinct non-empty name, kind by kind in the report's order of sections, and within a
  // kind in the report's order of names (ascending bytes). Call after the last read_command.
  std::vector<Reference> references() const;
  // The same as numbers for reference(), without the names' views and spans.
  std::vector<std::uint32_t> order() const;
  Reference reference(std::uint32_t id) const { return reference_of(id); }
  // The name's reference, if the analysis gave it.
  std::optional<Reference> find(ResourceKind kind, std::string_view name) const;
  // In the order of the records.
  const std::vector<Warning>& warnings() const { return warnings_; }
  // In the order of the records.
  const std::vector<UnsetWord>& unset_words() const { return unset_; }
  std::uint32_t records_read() const { return record_; }
  // The first record of each data base started (none: one data base from record 1).
  const std::vector<std::uint32_t>& database_starts() const { return starts_; }
  // The command text of a record, trailing blanks dropped, when the collector keeps them.
  std::string_view command(std::uint32_t record) const { return commands_.find(record); }
  const CommandTexts& commands() const { return commands_; }

 private:
  struct Entry {
    std::string_view key;  // the kind's byte, then the name, in the store
    std::uint32_t last_record = 0;
    bool in_report = true;
  };
  // Record numbers of every entry, in one vector once the reading is over.
  struct Records {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pending;  // (entry, record)
    std::vector<std::uint32_t> numbers;
    std::vector<std::uint32_t> starts;  // per entry, then the end
  };

  void add_resource(ResourceKind kind, std::string_view name) override;
  void unset_variable(std::string_view word) override;
  // name: kept in the store unless it is there already.
  void warn(WarningKind kind, std::string_view name = {}, bool stored = false);
  void check_display(std::string_view command_text);
  std::string_view store(std::string_view bytes);
  ResourceList& list_of(ResourceKind kind);
  const Records& records() const;
  Reference reference_of(std::uint32_t entry) const;

  bool keep_commands_;
  std::unique_ptr<VariableTable> variables_;
  std::unique_ptr<ResourceLists> lists_;  // what the report would hold
  // The bytes of names and words, in blocks that never move.
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t block_used_ = 0;
  std::vector<Entry> entries_;
  KeyIndex by_key_;  // the entries by their keys
  std::string key_;  // the key being looked up
  mutable Records records_;
  std::vector<Warning> warnings_;
  std::vector<UnsetWord> unset_;
  std::vector<std::uint32_t> starts_;
  CommandTexts commands_;
  std::string_view current_;  // the command text being read
  std::uint32_t record_ = 0;
  std::uint32_t first_of_database_ = 1;
  // The font name the record being read gave last.
  std::string_view last_font_;
};

}  // namespace medrefs

#endif  // MEDREFS_CHECK_REFERENCES_H_
