// The console of a real run: the standard input and output, a terminal or redirected.
#ifndef MEDREFS_APP_STANDARD_CONSOLE_H_
#define MEDREFS_APP_STANDARD_CONSOLE_H_

#include <string>
#include <string_view>

#include "app/console.h"

namespace medrefs {

class BreakWatch;

// Console text goes to out_fd. When in_fd is a terminal, a line is typed with the editing of
// line_editor.h, echoed on the terminal, with the terminal's mode restored afterwards; Ctrl-Z
// there stops the program as a job (the mode restored meanwhile) and, once it is continued,
// shows the question's line again as typed so far. When it is redirected, a line is read up to LF (a CR before it dropped), cut to 255 characters, not
// echoed, and a line end is written after it; the end of the input gives empty lines. Ctrl-C
// (or SIGINT) while a line is awaited throws BreakRequested. clear_screen sends the clear
// sequence of the terminal that TERM names, and nothing when out_fd is not a terminal. Write failures of console text are ignored: there is nowhere left
// to report them.
class StandardConsole : public Console {
 public:
  StandardConsole(int in_fd, int out_fd);

  void clear_screen() override;
  void show_line(std::string_view text) override;
  std::string read_line(std::string_view text) override;
  void hold_for_key() override;

  // Neither stream redirected.
  bool interactive() const { return in_terminal_ && out_terminal_; }

 private:
  std::string read_terminal_line(std::string_view text, BreakWatch& watch);
  std::string read_redirected_line(BreakWatch& watch);
  void write(std::string_view text) const;

  int in_fd_;
  int out_fd_;
  bool in_terminal_;
  bool out_terminal_;
  std::string clear_;
  bool input_ended_ = false;
};

}  // namespace medrefs

#endif  // MEDREFS_APP_STANDARD_CONSOLE_H_
