/*
 * Keeps one file name in globals that a signal handler can read, and removes that file before the
 * signal ends the program. Callers install the handlers, then block the signals while they create
 * a file and hold it.
 */
#include "check/interrupt_cleanup.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

namespace medrefs {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Read by the handler: the name is published before the flag that says it is there.
volatile sig_atomic_t held = 0;
int held_dir = -1;
const char* held_name = nullptr;

void remove_and_end(int signal_number) {
  if (held) unlinkat(held_dir, held_name, 0);
  struct sigaction deflt {};
  deflt.sa_handler = SIG_DFL;
  sigemptyset(&deflt.sa_mask);
  sigaction(signal_number, &deflt, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  // The signal is blocked while its handler runs, so raise would only leave it pending. The
  // default action must be set before this, or the handler would run again.
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal_number);
}

sigset_t interrupt_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kSignals) sigaddset(&set, s);
  return set;
}

}  // namespace

void catch_interrupts() {
  static bool done = false;
  if (done) return;
  done = true;
  for (int s : kSignals) {
    struct sigaction old {};
    sigaction(s, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;  // as under nohup: the signal stays ignored
    struct sigaction action {};
    action.sa_handler = remove_and_end;
    // The other two signals wait while a handler runs, so handlers do not nest.
    action.sa_mask = interrupt_set();
    sigaction(s, &action, nullptr);
  }
}

void hold_for_removal(int dir, const char* name) {
  // Cleared first, so that a signal arriving here never pairs the new folder with the old name.
  held = 0;
  held_dir = dir;
  held_name = name;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  held = 1;
}

void let_go() { held = 0; }

InterruptsBlocked::InterruptsBlocked() {
  const sigset_t set = interrupt_set();
  sigprocmask(SIG_BLOCK, &set, &before_);
}

InterruptsBlocked::~InterruptsBlocked() { sigprocmask(SIG_SETMASK, &before_, nullptr); }

}  // namespace medrefs
