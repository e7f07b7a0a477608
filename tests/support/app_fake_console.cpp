/*
 * Answers each question with the next typed line and writes both sides of the dialogue into one
 * transcript.
 */
#include "tests/support/app_fake_console.h"

#include "app/failure.h"

namespace medrefs {

void FakeConsole::show_line(std::string_view text) {
  transcript_.append(text);
  transcript_ += '\n';
}

std::string FakeConsole::read_line(std::string_view text) {
  transcript_.append(text);
  if (next_ == typed_.size()) {
    transcript_ += "<end>\n";
    return std::string();
  }
  // Moved on before the break is thrown, so a later question gets the following line.
  const std::string line = typed_[next_++];
  if (line == kBreakKey) {
    transcript_ += "^C\n";
    throw BreakRequested();
  }
  transcript_ += line + "\n";
  return line;
}

}  // namespace medrefs
