// The command line as the old DOS tool received it: one text after the program's name, and the
// two names taken from it.
#ifndef MEDREFS_APP_COMMAND_TAIL_H_
#define MEDREFS_APP_COMMAND_TAIL_H_

#include <span>
#include <string>
#include <string_view>

namespace medrefs {

// The arguments (without the program's name) joined with one blank each, leading blanks dropped,
// a to z turned into A to Z, every other byte unchanged.
std::string command_tail_from_arguments(std::span<const char* const> arguments);

struct CommandNames {
  std::string database_name;  // empty when not given
  std::string output_name;    // empty when not given
};

// The first and the second word of the tail. Only the blank separates words (a tab belongs to
// its word); several blanks count as one, trailing blanks are ignored, further words dropped.
CommandNames split_command_tail(std::string_view command_tail);

}  // namespace medrefs

#endif  // MEDREFS_APP_COMMAND_TAIL_H_
