#include "app/signal_cleanup.h"

#include <signal.h>

#include <cerrno>

#include "app/posix_io.h"

namespace medrefs {
namespace {

// The signals below 32 whose default action ends the program; the real-time ones join them.
// SIGKILL cannot be caught.
constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT,
                                  SIGBUS,  SIGFPE,  SIGUSR1,   SIGSEGV, SIGUSR2, SIGPIPE,
                                  SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM,
                                  SIGPROF, SIGIO,   SIGPWR,    SIGSYS};

// What the handlers read: plain globals, as only they may be touched from a handler. They
// change only while every signal handled here is blocked, so a handler sees them whole.
int g_terminal_fd = -1;
struct termios g_found_mode;
struct termios g_our_mode;
pid_t g_child = -1;
volatile sig_atomic_t g_resumed = 0;

// The actions found before ours; g_taken[s] while ours is in place for s.
struct sigaction g_previous[NSIG];
bool g_taken[NSIG];
bool g_installed = false;
struct sigaction g_previous_stop;
struct sigaction g_stop_action;
bool g_stop_taken = false;

template <typename F>
void for_each_ending_signal(F f) {
  for (int s : kEndingSignals) f(s);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) f(s);
}

sigset_t handled_signals() {
  sigset_t set;
  sigemptyset(&set);
  for_each_ending_signal([&](int s) { sigaddset(&set, s); });
  sigaddset(&set, SIGTSTP);
  return set;
}

// For its lifetime no signal handled here arrives.
class Blocked {
 public:
  Blocked() {
    const sigset_t set = handled_signals();
    sigprocmask(SIG_BLOCK, &set, &previous_);
  }
  ~Blocked() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  Blocked(const Blocked&) = delete;
  Blocked& operator=(const Blocked&) = delete;

 private:
  sigset_t previous_;
};

void end_by_signal(int signal_number) {
  if (g_terminal_fd >= 0) tcsetattr(g_terminal_fd, TCSANOW, &g_found_mode);
  if (g_child > 0) end_child(g_child);
  // SA_RESETHAND put the default action back on entry: raised again, the signal ends the
  // program as soon as this handler returns and unblocks it.
  raise(signal_number);
}

void stop_and_resume(int) {
  const int saved_errno = errno;
  if (g_terminal_fd >= 0) tcsetattr(g_terminal_fd, TCSADRAIN, &g_found_mode);
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGTSTP, &stop, nullptr);
  sigset_t only_stop;
  sigemptyset(&only_stop);
  sigaddset(&only_stop, SIGTSTP);
  // Unblocked, the signal raised again stops the program here, until SIGCONT.
  sigprocmask(SIG_UNBLOCK, &only_stop, nullptr);
  raise(SIGTSTP);
  sigprocmask(SIG_BLOCK, &only_stop, nullptr);
  sigaction(SIGTSTP, &g_stop_action, nullptr);
  if (g_terminal_fd >= 0) tcsetattr(g_terminal_fd, TCSADRAIN, &g_our_mode);
  g_resumed = 1;
  errno = saved_errno;
}

// Our handler for every ending signal that would end the program now: one that is ignored or
// handled stays as it is (SIGINT while a question waits is the break, not an end).
void install_ending_handlers() {
  if (g_installed) return;
  struct sigaction ours {};
  ours.sa_handler = end_by_signal;
  ours.sa_flags = static_cast<int>(SA_RESETHAND);
  ours.sa_mask = handled_signals();
  for_each_ending_signal([&](int s) {
    sigaction(s, nullptr, &g_previous[s]);
    g_taken[s] = (g_previous[s].sa_flags & SA_SIGINFO) == 0 && g_previous[s].sa_handler == SIG_DFL;
    if (g_taken[s]) sigaction(s, &ours, nullptr);
  });
  g_installed = true;
}

void remove_ending_handlers() {
  if (!g_installed || g_terminal_fd >= 0 || g_child > 0) return;
  for_each_ending_signal([&](int s) {
    if (g_taken[s]) sigaction(s, &g_previous[s], nullptr);
    g_taken[s] = false;
  });
  g_installed = false;
}

}  // namespace

void hold_terminal_mode(int fd, const struct termios& found_mode, const struct termios& ours) {
  Blocked blocked;
  g_terminal_fd = fd;
  g_found_mode = found_mode;
  g_our_mode = ours;
  install_ending_handlers();
  sigaction(SIGTSTP, nullptr, &g_previous_stop);
  g_stop_taken =
      (g_previous_stop.sa_flags & SA_SIGINFO) == 0 && g_previous_stop.sa_handler == SIG_DFL;
  if (!g_stop_taken) return;
  g_stop_action = {};
  g_stop_action.sa_handler = stop_and_resume;
  g_stop_action.sa_mask = handled_signals();
  sigaction(SIGTSTP, &g_stop_action, nullptr);
}

void release_terminal_mode() {
  Blocked blocked;
  if (g_stop_taken) sigaction(SIGTSTP, &g_previous_stop, nullptr);
  g_stop_taken = false;
  g_terminal_fd = -1;
  remove_ending_handlers();
}

void hold_child(pid_t child) {
  Blocked blocked;
  g_child = child;
  install_ending_handlers();
}

void release_child() {
  Blocked blocked;
  g_child = -1;
  remove_ending_handlers();
}

bool may_stop_as_job() { return g_stop_taken; }

void stop_as_job() {
  // As the terminal's Ctrl-Z does: the whole job stops, and our own handler sees to the mode.
  if (g_stop_taken) kill(0, SIGTSTP);
}

bool took_resume() {
  if (g_resumed == 0) return false;
  g_resumed = 0;
  return true;
}

}  // namespace medrefs
