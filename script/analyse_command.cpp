#include "script/analyse_command.h"

#include "script/command_kind.h"
#include "script/text.h"

namespace medrefs {

namespace {

// A text cut at the leftmost occurrence of a delimiter, as split_off cuts it: without the
// delimiter, everything is behind and nothing in front. The parts are views into the command
// text, so a command is taken apart without copying it.
struct Cut {
  std::string_view front;
  std::string_view behind;
};

// p: where a delimiter of `length` bytes stands in text (from 1), 0 where it does not.
Cut cut_where(std::string_view text, std::size_t p, std::size_t length) {
  if (p == 0) return {{}, text};
  return {text.substr(0, p - 1), text.substr(p - 1 + length)};
}

Cut cut_at(std::string_view text, std::string_view delimiter) {
  return cut_where(text, text_search(text, delimiter), delimiter.size());
}

Cut cut_at(std::string_view text, char delimiter) {
  return cut_where(text, text_search(text, delimiter), 1);
}

struct Piece {
  std::string_view name;
  std::string_view remainder;
};

// The name a double quote opens, behind_quote being the text behind that quote: the text up to
// the next quote, trailing blanks dropped, leading ones kept. Without a closing quote the name
// is empty and all of behind_quote is the remainder.
Piece quoted_name(std::string_view behind_quote) {
  const Cut name_and_rest = cut_at(behind_quote, kDoubleQuote);
  return {drop_trailing_blanks(name_and_rest.front), name_and_rest.behind};
}

// The first blank-free word of s: the part before its first blank once the leading blanks are
// dropped, so a text of blanks only gives the empty word. The remainder is what follows that
// blank, the blanks before the next word included: only speak reads it, and drops them.
// (Cutting s with one blank joined behind it, as the rule reads, gives the same word and a
// remainder longer by a trailing blank, which changes no later name.)
Piece first_word(std::string_view s) {
  const std::string_view text = drop_leading_blanks(s);
  const std::size_t blank = text_search(text, kBlank);
  if (blank == 0) return {text, {}};
  return {text.substr(0, blank - 1), text.substr(blank)};
}

// ".pcx" or ".pcc" anywhere in value, in small letters: both searches in one.
bool names_a_picture(std::string_view value) {
  for (std::size_t at = value.find(".pc"); at != std::string_view::npos;
       at = value.find(".pc", at + 1)) {
    if (at + 3 < value.size() && (value[at + 3] == 'x' || value[at + 3] == 'c')) return true;
  }
  return false;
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
  if (names_a_picture(value)) {
    sink.add_resource(ResourceKind::kPicture, value);
  }
}

void analyse_single_argument(std::string_view command_text, ResourceKind kind,
                             const VariableTable& variables, ResourceSink& sink) {
  // A quote anywhere wins, even behind a variable name that comes first.
  const std::size_t quote = text_search(command_text, kDoubleQuote);
  if (quote != 0) {
    sink.add_resource(kind, quoted_name(command_text.substr(quote)).name);
    return;
  }
  const std::string_view argument = cut_at(command_text, kBlank).behind;
  sink.add_resource(kind, resolved_word(variables, argument, sink));
}

void analyse_display(std::string_view command_text, const VariableTable& variables,
                     ResourceSink& sink) {
  // The first " font " counts, even one inside the displayed text; old reports list the
  // "UnDetermined" this gives.
  constexpr std::string_view kFontWord = " font ";
  const std::size_t font = text_search(command_text, kFontWord);
  if (font == 0) return;
  const std::string_view argument =
      drop_leading_blanks(command_text.substr(font - 1 + kFontWord.size()));
  if (!argument.empty() && argument.front() == kDoubleQuote) {
    sink.add_resource(ResourceKind::kFont, quoted_name(argument.substr(1)).name);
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
      piece = quoted_name(rest.substr(1));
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
  const std::string_view assignment = cut_at(command_text, kBlank).behind;  // behind "calc "
  // Without "=" the name is empty and all of the assignment is the value text.
  const Cut name_and_value = cut_at(assignment, '=');
  // Fewer than two quotes leave the value empty: a number or an expression assigns nothing
  // useful.
  const std::string_view value =
      cut_at(cut_at(name_and_value.behind, kDoubleQuote).behind, kDoubleQuote).front;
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
