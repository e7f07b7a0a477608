// A console that answers from a list of typed lines and keeps a transcript of the dialogue.
#ifndef MEDREFS_TESTS_SUPPORT_APP_FAKE_CONSOLE_H_
#define MEDREFS_TESTS_SUPPORT_APP_FAKE_CONSOLE_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "app/console.h"

namespace medrefs {

// The transcript shows a cleared screen as "<clear>", every shown line followed by "\n", every
// question as its prompt, the typed line and "\n", and a hold for a key as "<hold>\n". Once the
// typed lines are used up, lines are empty and "<end>" marks each question that got none.
class FakeConsole : public Console {
 public:
  // A typed line equal to kBreakKey is Ctrl-C while the question waits.
  static constexpr std::string_view kBreakKey = "<Ctrl-C>";

  explicit FakeConsole(std::vector<std::string> typed = {}) : typed_(std::move(typed)) {}

  void clear_screen() override { transcript_ += "<clear>"; }
  void show_line(std::string_view text) override;
  std::string read_line(std::string_view text) override;
  void hold_for_key() override { transcript_ += "<hold>\n"; }

  const std::string& transcript() const { return transcript_; }
  std::size_t lines_left() const { return typed_.size() - next_; }

 private:
  std::vector<std::string> typed_;
  std::size_t next_ = 0;
  std::string transcript_;
};

}  // namespace medrefs

#endif  // MEDREFS_TESTS_SUPPORT_APP_FAKE_CONSOLE_H_
