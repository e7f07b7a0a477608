// The console of a real run: the standard input and output, a terminal or redirected.
#ifndef MEDREFS_APP_STANDARD_CONSOLE_H_
#define MEDREFS_APP_STANDARD_CONSOLE_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "app/console.h"

namespace medrefs {

class BreakWatch;

// A line of redirected input that has no line end after this many bytes ends there.
constexpr std::size_t kLongestInputLine = 64 * 1024;

// Console text goes to out_fd (-1: a standard output closed at start, which takes nothing).
// When in_fd is a terminal, a line is typed with the editing of line_editor.h, echoed on the
// terminal, with the terminal's mode restored afterwards; Ctrl-Z there stops the program as a
// job (the mode restored meanwhile) and, once it is continued, shows the question's line again
// as typed so far. When in_fd is redirected, it is read in blocks; a line runs up to LF (a CR
// before it dropped) or the end of the input, or kLongestInputLine bytes without LF, is cut to
// 255 characters, not echoed, and a line end is written after it; the end of the input gives
// empty lines. Ctrl-C (or SIGINT) while a line is awaited throws BreakRequested. clear_screen
// sends the clear sequence of the terminal that TERM names, and nothing when out_fd is not a
// terminal. Write failures of console text are ignored: there is nowhere left to report them;
// only the failure report, when out_fd fails it, goes to err_fd as well (when that is another
// open file than out_fd; -1 for none).
class StandardConsole : public Console {
 public:
  StandardConsole(int in_fd, int out_fd, int err_fd = -1);

  void clear_screen() override;
  void show_line(std::string_view text) override;
  std::string read_line(std::string_view text) override;
  void hold_for_key() override;
  void show_failure(const std::vector<std::string>& lines) override;

  // Neither stream redirected.
  bool interactive() const { return in_terminal_ && out_terminal_; }

 private:
  std::string read_terminal_line(std::string_view text, BreakWatch& watch);
  std::string read_redirected_line(BreakWatch& watch);
  bool fill_input(BreakWatch& watch);
  void write(std::string_view text) const;

  int in_fd_;
  int out_fd_;
  int err_fd_;
  bool in_terminal_;
  bool out_terminal_;
  std::string clear_;
  bool input_ended_ = false;
  // Redirected input read but not yet taken: input_[next_] up to input_end_.
  std::vector<char> input_;
  std::size_t next_ = 0;
  std::size_t input_end_ = 0;
};

}  // namespace medrefs

#endif  // MEDREFS_APP_STANDARD_CONSOLE_H_
