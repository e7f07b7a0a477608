#include "script/analyse_command.h"

#include <string>

#include "script/command_kind.h"
#include "script/text.h"

namespace medrefs {

namespace {

constexpr std::string_view kQuote = "\"";
constexpr std::string_view kBlankText = " ";

struct Piece {
  std::string name;
  std::string remainder;
};

// The text between the first double quote of s and the next one, trailing blanks dropped,
// leading ones kept. Without a closing quote the name is empty and everything behind the
// opening quote is the remainder.
Piece quoted_name(std::string_view s) {
  std::string text(s);
  std::string name = split_off(kQuote, text);
  std::string remainder = split_off(kQuote, name);
  return {std::string(drop_trailing_blanks(name)), std::move(remainder)};
}

// The first blank-free word of s. The blank joined behind guarantees the cut finds one, so a
// text of blanks only gives the empty word.
Piece first_word(std::string_view s) {
  std::string word = join(drop_leading_blanks(s), kBlankText);
  std::string behind = split_off(kBlankText, word);
  return {std::move(word), std::string(drop_leading_blanks(behind))};
}

std::string resolved_word(const VariableTable& variables, std::string_view s) {
  return lookup_variable(variables, first_word(s).name);
}

void analyse_calc(std::string_view command_text, VariableTable& variables, ResourceSink& sink) {
  std::string text(command_text);
  std::string name = split_off(kBlankText, text);     // all behind "calc "
  std::string value_text = split_off("=", name);      // name keeps what stands before "="
  std::string value = split_off(kQuote, value_text);  // behind the first quote
  split_off(kQuote, value);                           // value keeps what stands before the next
  // Fewer than two quotes leave value empty: a number or an expression assigns nothing useful.
  set_variable(variables, trim_blanks(name), value);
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
  std::string text(command_text);
  const std::string argument = split_off(kBlankText, text);
  sink.add_resource(kind, resolved_word(variables, argument));
}

void analyse_display(std::string_view command_text, const VariableTable& variables,
                     ResourceSink& sink) {
  // The first " font " counts, even one inside the displayed text; old reports list the
  // "UnDetermined" this gives.
  constexpr std::string_view kFontWord = " font ";
  if (text_search(command_text, kFontWord) == 0) return;
  std::string text(command_text);
  const std::string behind = split_off(kFontWord, text);
  const std::string_view argument = drop_leading_blanks(behind);
  if (!argument.empty() && argument.front() == kDoubleQuote) {
    sink.add_resource(ResourceKind::kFont, quoted_name(argument).name);
  } else {
    sink.add_resource(ResourceKind::kFont, resolved_word(variables, argument));
  }
}

void analyse_speak(std::string_view command_text, const VariableTable& variables,
                   ResourceSink& sink) {
  std::string text(command_text);
  // Without "speak " (as in "speaker ...") the whole text is taken, command word included.
  std::string rest(drop_leading_blanks(split_off("speak ", text)));
  // At least one pass, even with nothing behind the word; every pass consumes a character.
  do {
    Piece piece;
    if (!rest.empty() && rest.front() == kDoubleQuote) {
      piece = quoted_name(rest);
    } else {
      piece = first_word(rest);
      piece.name = lookup_variable(variables, piece.name);
    }
    sink.add_resource(ResourceKind::kSpeech, piece.name);
    rest.assign(drop_leading_blanks(piece.remainder));
  } while (!rest.empty());
}

}  // namespace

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
