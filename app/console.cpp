/*
 * Repeats a question until take_answer accepts the line, and shows failure lines in order, using
 * only the read_line and show_line of the derived console.
 */
#include "app/console.h"

#include <optional>

#include "app/answer.h"

namespace medrefs {

std::string Console::ask_answer(std::string_view prompt) {
  const std::string question = std::string(prompt) + "? ";
  for (;;) {
    std::optional<std::string> answer = take_answer(read_line(question));
    // This tests for a value, not for text, so an empty answer ends the loop too.
    if (answer) return *answer;
    show_line("Redo from start");
  }
}

void Console::show_failure(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) show_line(line);
}

}  // namespace medrefs
