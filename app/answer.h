// How an answer is taken from the line typed for a question.
#ifndef MEDREFS_APP_ANSWER_H_
#define MEDREFS_APP_ANSWER_H_

#include <optional>
#include <string>
#include <string_view>

namespace medrefs {

// The answer in line, or nothing when the line is rejected and the question must be asked again.
// Leading blanks, tabs and line feeds are skipped. An answer that opens with a double quote runs
// to the next double quote (or the end of the line) and keeps its blanks; any other runs to the
// first comma (or the end) without its trailing blanks. Anything but blanks, tabs and line feeds
// after the answer (a comma, text behind the closing quote) rejects the line. An empty line or a
// line of blanks gives the empty answer, never a rejection.
std::optional<std::string> take_answer(std::string_view line);

}  // namespace medrefs

#endif  // MEDREFS_APP_ANSWER_H_
