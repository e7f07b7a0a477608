#include "script/analyse_command.h"

#include "script/command_kind.h"
#include "script/text.h"

namespace medrefs {

namespace {

constexpr std::string_view kQuote = "\"";
constexpr std::string_view kBlankText = " ";

// A text cut at the leftmost occurrence of a delimiter, as split_off cuts it: without the
// delimiter, everything is behind and nothing in front. The parts are views into the command
// text, so a command is taken apart without copying it.
struct Cut {
  std::string_view front;
  std::string_view behind;
};

Cut cut_at(std::string_view text, std::string_view delimiter) {
  const std::size_t p = text_search(text, delimiter);
  if (p == 0) return {{}, text};
  return {text.substr(0, p - 1), text.substr(p - 1 + delimiter.size())};
}

struct Piece {
  std::string_view name;
  std::string_view remainder;
};

// The text between the first double quote of s and the next one, trailing blanks dropped,
// leading ones kept. Without a closing quote the name is empty and everything behind the
// opening quote is the remainder.
Piece quoted_name(std::string_view s) {
  const Cut name_and_rest = cut_at(cut_at(s, kQuote).behind, kQuote);
  return {drop_trailing_blanks(name_and_rest.front), name_and_rest.behind};
}

// The first blank-free word of s: the part before its first blank once the leading blanks are
// dropped, so a text of blanks only gives the empty word. The remainder starts at the next
// word. (Cutting s with one blank joined behind it, as the rule reads, gives the same word and
// a remainder longer by a trailing blank, which changes no later name.)
Piece first_word(std::string_view s) {
  const std::string_view text = drop_leading_blanks(s);
  const std::size_t blank = text_search(text, kBlankText);
  if (blank == 0) return {text, {}};
  return {text.substr(0, blank - 1), drop_leading_blanks(text.substr(blank))};
}

std::string_view looked_up(const VariableTable& variables, std::string_view word,
                           ResourceSink& sink) {
  const std::string_view value = variable_value(variables, word);
  if (value == kUnDetermined && !holds_variable(variables, word)) sink.unset_variable(word);
  return value;
}

std::string_view resolved_word(const VariableTable& variables, std::string_view s,
                               ResourceSink& sink) {
  return looked_up(variables, first_word(s).name, sink);
}

void analyse_calc(std::string_view command_text, VariableTable& variables, ResourceSink& sink) {
  const auto [name, value] = calc_assignment(command_text);
  set_variable(variables, name, value);
  // Only small letters count; a value in capitals is stored but not listed here.
  if (text_search(value, ".pcx") != 0 || text_search(value, ".pcc") != 0) {
    sink.add_resource(ResourceKind::kPicture, value);
  }
}

void analyse_single_argument(std::string_view command_text, ResourceKind kind,
                             const VariableTable& variables, ResourceSink& sink) {
  // A quote anywhere wins, even behind a variable name that comes first.
  if (text_search(command_text, kQuote) != 0) {
    sink.add_resource(kind, quoted_name(command_text).name);
    return;
  }
  const std::string_view argument = cut_at(command_text, kBlankText).behind;
  sink.add_resource(kind, resolved_word(variables, argument, sink));
}

void analyse_display(std::string_view command_text, const VariableTable& variables,
                     ResourceSink& sink) {
  // The first " font " counts, even one inside the displayed text; old reports list the
  // "UnDetermined" this gives.
  constexpr std::string_view kFontWord = " font ";
  if (text_search(command_text, kFontWord) == 0) return;
  const std::string_view argument = drop_leading_blanks(cut_at(command_text, kFontWord).behind);
  if (!argument.empty() && argument.front() == kDoubleQuote) {
    sink.add_resource(ResourceKind::kFont, quoted_name(argument).name);
  } else {
    sink.add_resource(ResourceKind::kFont, resolved_word(variables, argument, sink));
  }
}

void analyse_speak(std::string_view command_text, const VariableTable& variables,
                   ResourceSink& sink) {
  // Without "speak " (as in "speaker ...") the whole text is taken, command word included.
  std::string_view rest = drop_leading_blanks(cut_at(command_text, "speak ").behind);
  // At least one pass, even with nothing behind the word; every pass consumes a character.
  do {
    Piece piece;
    if (!rest.empty() && rest.front() == kDoubleQuote) {
      piece = quoted_name(rest);
      sink.add_resource(ResourceKind::kSpeech, piece.name);
    } else {
      piece = first_word(rest);
      sink.add_resource(ResourceKind::kSpeech, looked_up(variables, piece.name, sink));
    }
    rest = drop_leading_blanks(piece.remainder);
  } while (!rest.empty());
}

}  // namespace

CalcAssignment calc_assignment(std::string_view command_text) {
  const std::string_view assignment = cut_at(command_text, kBlankText).behind;  // behind "calc "
  // Without "=" the name is empty and all of the assignment is the value text.
  const Cut name_and_value = cut_at(assignment, "=");
  // Fewer than two quotes leave the value empty: a number or an expression assigns nothing
  // useful.
  const std::string_view value = cut_at(cut_at(name_and_value.behind, kQuote).behind, kQuote).front;
  return {trim_blanks(name_and_value.front), value};
}

void analyse_command(std::string_view command_text, VariableTable& variables, ResourceSink& sink) {
  switch (classify_command(command_text)) {
    case CommandKind::kCalc:
      analyse_calc(command_text, variables, sink);
      break;
    case CommandKind::kShow:
    case CommandKind::kBlink:
      analyse_single_argument(command_text, ResourceKind::kPicture, variables, sink);
      break;
    case CommandKind::kAnimate:
      analyse_single_argument(command_text, ResourceKind::kAnimation, variables, sink);
      break;
    case CommandKind::kFont:
      analyse_single_argument(command_text, ResourceKind::kFont, variables, sink);
      break;
    case CommandKind::kDisplay:
      analyse_display(command_text, variables, sink);
      break;
    case CommandKind::kSpeak:
      analyse_speak(command_text, variables, sink);
      break;
    case CommandKind::kOther:
      break;
  }
}

}  // namespace medrefs
