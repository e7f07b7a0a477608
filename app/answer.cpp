/*
 * Takes the answer out of a typed line with one index, which moves past the leading separators,
 * then the answer, then the trailing separators; the line is accepted only when the index ends at
 * its end.
 */
#include "app/answer.h"

#include "script/text.h"

namespace medrefs {
namespace {

bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\n'; }

std::size_t skip_separators(std::string_view line, std::size_t at) {
  while (at < line.size() && is_separator(line[at])) ++at;
  return at;
}

}  // namespace

std::optional<std::string> take_answer(std::string_view line) {
  std::size_t at = skip_separators(line, 0);
  std::string answer;
  if (at < line.size() && line[at] == kDoubleQuote) {
    const std::size_t close = line.find(kDoubleQuote, at + 1);
    const std::size_t end = close == std::string_view::npos ? line.size() : close;
    answer = line.substr(at + 1, end - at - 1);
    // An unclosed quote needs its own case: npos + 1 wraps to 0, and the last check would start
    // again at the front of the line.
    at = close == std::string_view::npos ? line.size() : close + 1;
  } else {
    const std::size_t comma = line.find(',', at);
    const std::size_t end = comma == std::string_view::npos ? line.size() : comma;
    answer = drop_trailing_blanks(line.substr(at, end - at));
    // The index stays on the comma, which is no separator, so "a," stops at 1 of 2 and is
    // rejected.
    at = end;
  }
  if (skip_separators(line, at) != line.size()) return std::nullopt;
  return answer;
}

}  // namespace medrefs
