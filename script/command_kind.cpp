#include "script/command_kind.h"

#include <array>
#include <cstring>
#include <utility>

#include "script/text.h"

namespace medrefs {

namespace {

constexpr std::size_t kKeyLength = 5;

// calc, show and font need the blank behind them; the other words count by their first five
// letters only, so "animation", "speaker" and "blinking" are still recognised.
constexpr std::array<std::pair<std::string_view, CommandKind>, 7> kKeys{{
    {"calc ", CommandKind::kCalc},
    {"show ", CommandKind::kShow},
    {"anima", CommandKind::kAnimate},
    {"font ", CommandKind::kFont},
    {"displ", CommandKind::kDisplay},
    {"speak", CommandKind::kSpeak},
    {"blink", CommandKind::kBlink},
}};

}  // namespace

CommandKind classify_command(std::string_view command_text) {
  const std::string_view prefix = text_prefix(command_text, kKeyLength);
  // Every key has five characters and at most two share a first letter: a shorter text or
  // another letter is decided without comparing whole keys.
  if (prefix.size() != kKeyLength) return CommandKind::kOther;
  for (const auto& [key, kind] : kKeys) {
    if (prefix.front() == key.front() && std::memcmp(prefix.data(), key.data(), kKeyLength) == 0) {
      return kind;
    }
  }
  return CommandKind::kOther;
}

}  // namespace medrefs
