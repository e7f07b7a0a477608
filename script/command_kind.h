// The kind of a script command, decided by the first five characters of its text.
#ifndef MEDREFS_SCRIPT_COMMAND_KIND_H_
#define MEDREFS_SCRIPT_COMMAND_KIND_H_

#include <string_view>

namespace medrefs {

enum class CommandKind : int {
  kCalc = 1,
  kShow = 2,
  kAnimate = 3,
  kFont = 4,
  kDisplay = 5,
  kSpeak = 6,
  kBlink = 7,
  kOther = 999,
};

// The kind of command_text, taken as it stands: no blanks dropped, letter case significant.
CommandKind classify_command(std::string_view command_text);

}  // namespace medrefs

#endif  // MEDREFS_SCRIPT_COMMAND_KIND_H_
