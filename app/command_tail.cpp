#include "app/command_tail.h"

#include "script/text.h"

namespace medrefs {

std::string command_tail_from_arguments(std::span<const char* const> arguments) {
  std::string tail;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) tail += kBlank;
    tail += arguments[i];
  }
  return upper_case(drop_leading_blanks(tail));
}

CommandNames split_command_tail(std::string_view command_tail) {
  CommandNames names;
  if (command_tail.empty()) return names;
  // The blank added behind the tail makes sure that split_off finds one, so the first word
  // stays in front of it even when the tail is a single word.
  names.database_name = join(command_tail, " ");
  const std::string rest = split_off(" ", names.database_name);
  const std::string_view second = drop_leading_blanks(rest);
  if (second.empty()) return names;
  names.output_name = join(second, " ");
  split_off(" ", names.output_name);
  return names;
}

}  // namespace medrefs
