#include "app/terminal_mode.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "app/signal_cleanup.h"

namespace medrefs {
namespace {

volatile sig_atomic_t g_break_seen = 0;

void note_break(int) { g_break_seen = 1; }

}  // namespace

RawTerminal::RawTerminal(int fd, bool discard_typeahead)
    : fd_(fd), discard_typeahead_(discard_typeahead) {
  if (tcgetattr(fd_, &found_) != 0) return;
  struct termios mode = found_;
  // A break condition on the line still raises SIGINT, which the console turns into Ctrl-C.
  mode.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR | IXON | ISTRIP));
  mode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  // Held before it is set, so that no signal in between can leave the terminal in it.
  hold_terminal_mode(fd_, found_, mode);
  held_ = true;
  tcsetattr(fd_, TCSANOW, &mode);
}

RawTerminal::~RawTerminal() {
  if (!held_) return;
  tcsetattr(fd_, discard_typeahead_ ? TCSAFLUSH : TCSADRAIN, &found_);
  release_terminal_mode();
}

BreakWatch::BreakWatch() {
  g_break_seen = 0;
  sigaction(SIGINT, nullptr, &previous_);
  if (previous_.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = note_break;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  // SIGINT stays blocked except inside the wait, so that one arriving just before the wait
  // cannot be missed.
  sigset_t block;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  sigprocmask(SIG_BLOCK, &block, &previous_mask_);
  watching_ = true;
}

BreakWatch::~BreakWatch() {
  if (!watching_) return;
  // Unblocked while our handler is still in place, a pending SIGINT is only noted.
  sigprocmask(SIG_SETMASK, &previous_mask_, nullptr);
  sigaction(SIGINT, &previous_, nullptr);
  g_break_seen = 0;
}

BreakWatch::Wake BreakWatch::wait_for_input(int fd) {
  sigset_t wait_mask = previous_mask_;
  sigdelset(&wait_mask, SIGINT);
  struct pollfd wanted = {fd, POLLIN, 0};
  for (;;) {
    if (g_break_seen) return Wake::kBreak;
    if (took_resume()) return Wake::kResumed;
    const int ready = ppoll(&wanted, 1, nullptr, watching_ ? &wait_mask : nullptr);
    if (ready > 0) return Wake::kInput;
    if (ready < 0 && errno != EINTR) return Wake::kInput;  // let the read find out what is wrong
  }
}

}  // namespace medrefs
