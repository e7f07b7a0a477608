#include "app/standard_console.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "app/failure.h"
#include "app/line_editor.h"
#include "app/posix_io.h"
#include "app/terminal_clear.h"
#include "app/terminal_mode.h"

namespace medrefs {
namespace {

// One byte from fd: 1 when read, 0 at the end of the input (an error counts as the end), -1
// when SIGINT came first.
int read_byte(int fd, BreakWatch& watch, unsigned char& byte) {
  for (;;) {
    if (!watch.wait_for_input(fd)) return -1;
    const ssize_t n = ::read(fd, &byte, 1);
    if (n == 1) return 1;
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return 0;
  }
}

}  // namespace

StandardConsole::StandardConsole(int in_fd, int out_fd)
    : in_fd_(in_fd),
      out_fd_(out_fd),
      in_terminal_(::isatty(in_fd) == 1),
      out_terminal_(::isatty(out_fd) == 1) {
  if (out_terminal_) clear_ = terminal_clear_sequence(std::getenv("TERM"), out_fd_);
}

void StandardConsole::write(std::string_view text) const { write_all(out_fd_, text); }

void StandardConsole::clear_screen() {
  if (out_terminal_) write(clear_);
}

void StandardConsole::show_line(std::string_view text) {
  std::string line(text);
  line += '\n';
  write(line);
}

std::string StandardConsole::read_line(std::string_view text) {
  // Ctrl-C and the keys are taken over before the prompt appears: a user who answers at once
  // must not have the first keys echoed twice or a Ctrl-C end the program unreported.
  BreakWatch watch;
  if (!in_terminal_) {
    write(text);
    return read_redirected_line(watch);
  }
  RawTerminal raw(in_fd_, false);
  write(text);
  return read_terminal_line(watch);
}

std::string StandardConsole::read_terminal_line(BreakWatch& watch) {
  // The echo belongs on the terminal the user types at, even when the prompts go elsewhere.
  const int echo_fd = out_terminal_ ? out_fd_ : in_fd_;
  LineEditor editor;
  for (;;) {
    unsigned char byte = 0;
    const int got = read_byte(in_fd_, watch, byte);
    LineEditor::Outcome outcome = LineEditor::Outcome::kDone;
    std::string echo;
    if (got < 0) {
      outcome = LineEditor::Outcome::kBreak;
    } else if (got == 0) {
      echo = "\n";  // the terminal has gone: take what was typed
    } else {
      outcome = editor.key(byte, echo);
    }
    if (outcome == LineEditor::Outcome::kBreak) echo = "\n";
    write_all(echo_fd, echo);
    if (outcome == LineEditor::Outcome::kEditing) continue;
    if (!out_terminal_) write("\n");
    if (outcome == LineEditor::Outcome::kBreak) throw BreakRequested();
    return editor.line();
  }
}

std::string StandardConsole::read_redirected_line(BreakWatch& watch) {
  std::string line;
  if (!input_ended_) {
    std::size_t length = 0;
    unsigned char byte = 0;
    for (;;) {
      const int got = read_byte(in_fd_, watch, byte);
      if (got < 0) {
        write("\n");
        throw BreakRequested();
      }
      if (got == 0) {
        input_ended_ = true;
        break;
      }
      if (byte == '\n') break;
      // One byte more than a line holds is kept, so that a CR just before the LF can go.
      if (line.size() <= kMaxLineLength) line += static_cast<char>(byte);
      ++length;
    }
    if (!line.empty() && line.back() == '\r' && line.size() == length) line.pop_back();
    if (line.size() > kMaxLineLength) line.resize(kMaxLineLength);
  }
  write("\n");
  return line;
}

void StandardConsole::hold_for_key() {
  if (!interactive()) return;
  // The keys are taken over first, so that a key typed at once is not echoed.
  BreakWatch watch;
  RawTerminal raw(in_fd_, true);
  show_line("Hit any key to return to system");
  unsigned char byte = 0;
  read_byte(in_fd_, watch, byte);
}

}  // namespace medrefs
