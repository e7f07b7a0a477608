// Turns one command text into its effects: variables assigned, and the names of the media files
// it uses handed to the resource lists.
#ifndef MEDREFS_SCRIPT_ANALYSE_COMMAND_H_
#define MEDREFS_SCRIPT_ANALYSE_COMMAND_H_

#include <string_view>

#include "script/variable_table.h"

namespace medrefs {

enum class ResourceKind { kPicture, kAnimation, kFont, kSpeech };

// Where the names found go; the resource lists implement it.
class ResourceSink {
 public:
  virtual ~ResourceSink() = default;
  // Called for every name found, the empty name and "UnDetermined" included, in the order found.
  virtual void add_resource(ResourceKind kind, std::string_view name) = 0;
  // Called just before the "UnDetermined" that a word gives when no variable of that name was
  // assigned, with the word looked up. Nothing by default.
  virtual void unset_variable(std::string_view word) { static_cast<void>(word); }
};

// What a calc command assigns: the name in front of its first "=", blanks dropped at both ends
// (empty without "="), and the value between the first two double quotes behind it, as it
// stands (empty with fewer than two). Views into command_text.
struct CalcAssignment {
  std::string_view name;
  std::string_view value;
};
CalcAssignment calc_assignment(std::string_view command_text);

// command_text: the record's 100 bytes as they stand, trailing blanks included.
void analyse_command(std::string_view command_text, VariableTable& variables, ResourceSink& sink);

}  // namespace medrefs

#endif  // MEDREFS_SCRIPT_ANALYSE_COMMAND_H_
