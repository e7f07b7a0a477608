#include "script/command_kind.h"

#include <cstring>

namespace medrefs {

namespace {

constexpr std::size_t kKeyLength = 5;

// calc, show and font need the blank behind them; the other words count by their first five
// letters only, so "animation", "speaker" and "blinking" are still recognised.
// text: at least five characters.
CommandKind kind_if(std::string_view text, std::string_view key, CommandKind kind) {
  return std::memcmp(text.data(), key.data(), kKeyLength) == 0 ? kind : CommandKind::kOther;
}

}  // namespace

CommandKind classify_command(std::string_view command_text) {
  if (command_text.size() < kKeyLength) return CommandKind::kOther;
  // The first letter leaves one key to compare, or two for "s".
  switch (command_text.front()) {
    case 'a':
      return kind_if(command_text, "anima", CommandKind::kAnimate);
    case 'b':
      return kind_if(command_text, "blink", CommandKind::kBlink);
    case 'c':
      return kind_if(command_text, "calc ", CommandKind::kCalc);
    case 'd':
      return kind_if(command_text, "displ", CommandKind::kDisplay);
    case 'f':
      return kind_if(command_text, "font ", CommandKind::kFont);
    case 's':
      if (kind_if(command_text, "show ", CommandKind::kShow) == CommandKind::kShow) {
        return CommandKind::kShow;
      }
      return kind_if(command_text, "speak", CommandKind::kSpeak);
    default:
      return CommandKind::kOther;
  }
}

}  // namespace medrefs
