#include "app/terminal_mode.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace medrefs {
namespace {

constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGQUIT};

// What the signal handlers need: plain globals, as only they may be touched from a handler.
int g_raw_fd = -1;
struct termios g_saved_mode;
volatile sig_atomic_t g_break_seen = 0;

void restore_and_end(int signal_number) {
  if (g_raw_fd >= 0) tcsetattr(g_raw_fd, TCSANOW, &g_saved_mode);
  // The handler was reset to the default on entry; once this handler returns, the signal,
  // raised again, ends the program as it would have without us.
  raise(signal_number);
}

void note_break(int) { g_break_seen = 1; }

}  // namespace

RawTerminal::RawTerminal(int fd, bool discard_typeahead)
    : fd_(fd), discard_typeahead_(discard_typeahead) {
  struct termios mode;
  if (tcgetattr(fd_, &mode) != 0) return;
  g_saved_mode = mode;
  g_raw_fd = fd_;
  struct sigaction action {};
  action.sa_handler = restore_and_end;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < 3; ++i) {
    sigaction(kEndingSignals[i], nullptr, &previous_[i]);
    if (previous_[i].sa_handler != SIG_IGN) sigaction(kEndingSignals[i], &action, nullptr);
  }
  // A break condition on the line still raises SIGINT, which the console turns into Ctrl-C.
  mode.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR | IXON | ISTRIP));
  mode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  tcsetattr(fd_, TCSANOW, &mode);
}

RawTerminal::~RawTerminal() {
  if (g_raw_fd != fd_) return;
  tcsetattr(fd_, discard_typeahead_ ? TCSAFLUSH : TCSADRAIN, &g_saved_mode);
  g_raw_fd = -1;
  for (int i = 0; i < 3; ++i) sigaction(kEndingSignals[i], &previous_[i], nullptr);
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

bool BreakWatch::wait_for_input(int fd) {
  sigset_t wait_mask = previous_mask_;
  sigdelset(&wait_mask, SIGINT);
  struct pollfd wanted = {fd, POLLIN, 0};
  for (;;) {
    if (g_break_seen) return false;
    const int ready = ppoll(&wanted, 1, nullptr, watching_ ? &wait_mask : nullptr);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return true;  // let the read find out what is wrong
  }
}

}  // namespace medrefs
