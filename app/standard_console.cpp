#include "app/standard_console.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "app/failure.h"
#include "app/line_editor.h"
#include "app/posix_io.h"
#include "app/signal_cleanup.h"
#include "app/terminal_clear.h"
#include "app/terminal_mode.h"

namespace medrefs {
namespace {

constexpr unsigned char kCtrlZ = 0x1a;
constexpr std::size_t kInputBlock = 64 * 1024;

enum class Got { kBytes, kEnd, kBreak, kResumed };

// Reads what fd has, at most size bytes, into buffer: kBytes with n set, kEnd at the end of
// the input (an error counts as the end), kBreak when SIGINT came first, kResumed when the
// program was stopped and continued meanwhile.
Got read_some(int fd, BreakWatch& watch, char* buffer, std::size_t size, std::size_t& n) {
  for (;;) {
    const BreakWatch::Wake wake = watch.wait_for_input(fd);
    if (wake == BreakWatch::Wake::kBreak) return Got::kBreak;
    if (wake == BreakWatch::Wake::kResumed) return Got::kResumed;
    const ssize_t got = ::read(fd, buffer, size);
    if (got > 0) {
      n = static_cast<std::size_t>(got);
      return Got::kBytes;
    }
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return Got::kEnd;
  }
}

bool same_file(int a, int b) {
  struct stat first {};
  struct stat second {};
  return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

}  // namespace

StandardConsole::StandardConsole(int in_fd, int out_fd, int err_fd)
    : in_fd_(in_fd),
      out_fd_(out_fd),
      err_fd_(err_fd),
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

void StandardConsole::show_failure(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + '\n';
  // A report nobody can read is no report: when the console's own output is closed, full or
  // has lost its reader, the standard error gets it too.
  if (write_all(out_fd_, text) != 0 && err_fd_ >= 0 && !same_file(out_fd_, err_fd_)) {
    write_all(err_fd_, text);
  }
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
  return read_terminal_line(text, watch);
}

std::string StandardConsole::read_terminal_line(std::string_view text, BreakWatch& watch) {
  // The echo belongs on the terminal the user types at, even when the prompts go elsewhere.
  const int echo_fd = out_terminal_ ? out_fd_ : in_fd_;
  LineEditor editor;
  for (;;) {
    char key = 0;
    std::size_t n = 0;
    const Got got = read_some(in_fd_, watch, &key, 1, n);
    const auto byte = static_cast<unsigned char>(key);
    if (got == Got::kBytes && byte == kCtrlZ && may_stop_as_job()) {
      write_all(echo_fd, "^Z");
      stop_as_job();
    }
    if (got == Got::kResumed || took_resume()) {
      // Whatever the shell wrote meanwhile, the question stands on a line of its own again.
      write_all(echo_fd, (echo_fd == out_fd_ ? std::string(text) : "") + editor.line());
      continue;
    }
    LineEditor::Outcome outcome = LineEditor::Outcome::kDone;
    std::string echo;
    if (got == Got::kBreak) {
      outcome = LineEditor::Outcome::kBreak;
    } else if (got == Got::kEnd) {
      echo = "\n";  // the terminal has gone: take what was typed
    } else {
      outcome = editor.key(byte, echo);
    }
    // g++ 12 warns of an overlapping copy inside std::string that cannot happen
    // (its bug 105651).
#pragma GCC diagnostic push
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
    if (outcome == LineEditor::Outcome::kBreak) echo = "\n";
#pragma GCC diagnostic pop
    write_all(echo_fd, echo);
    if (outcome == LineEditor::Outcome::kEditing) continue;
    if (!out_terminal_) write("\n");
    if (outcome == LineEditor::Outcome::kBreak) throw BreakRequested();
    return editor.line();
  }
}

bool StandardConsole::fill_input(BreakWatch& watch) {
  if (input_.empty()) input_.resize(kInputBlock);
  for (;;) {
    std::size_t n = 0;
    const Got got = read_some(in_fd_, watch, input_.data(), input_.size(), n);
    if (got == Got::kResumed) continue;
    if (got == Got::kBreak) {
      write("\n");
      throw BreakRequested();
    }
    next_ = 0;
    input_end_ = got == Got::kBytes ? n : 0;
    return got == Got::kBytes;
  }
}

std::string StandardConsole::read_redirected_line(BreakWatch& watch) {
  std::string line;
  std::size_t length = 0;
  while (!input_ended_ && length < kLongestInputLine) {
    if (next_ == input_end_ && !fill_input(watch)) {
      input_ended_ = true;
      break;
    }
    const std::string_view block(input_.data() + next_, input_end_ - next_);
    const std::string_view rest = block.substr(0, kLongestInputLine - length);
    const std::size_t end = rest.find('\n');
    const std::string_view part = rest.substr(0, end);
    // One byte more than a line holds is kept, so that a CR just before the LF can go.
    if (line.size() <= kMaxLineLength) {
      line.append(part.substr(0, kMaxLineLength + 1 - line.size()));
    }
    length += part.size();
    next_ += part.size();
    if (end != std::string_view::npos) {
      ++next_;
      break;
    }
  }
  if (!line.empty() && line.back() == '\r' && line.size() == length) line.pop_back();
  if (line.size() > kMaxLineLength) line.resize(kMaxLineLength);
  write("\n");
  return line;
}

void StandardConsole::hold_for_key() {
  if (!interactive()) return;
  // The keys are taken over first, so that a key typed at once is not echoed.
  BreakWatch watch;
  RawTerminal raw(in_fd_, true);
  show_line("Hit any key to return to system");
  char key = 0;
  std::size_t n = 0;
  while (read_some(in_fd_, watch, &key, 1, n) == Got::kResumed) {
  }
}

}  // namespace medrefs
