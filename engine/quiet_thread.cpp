/*
 * A new thread inherits its creator's signal mask, so the caller blocks everything just around the
 * creation.
 */
#include "engine/quiet_thread.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <system_error>
#include <utility>

namespace medrefs::engine {

bool start_quiet_thread(std::thread& thread, std::function<void()> body) {
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  bool started = true;
  // Caught here so that the caller's mask is put back on failure too.
  try {
    thread = std::thread(std::move(body));
  } catch (const std::system_error&) {
    started = false;
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return started;
}

std::size_t usable_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Pinned to two of eight processors, the process gets 2.
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<std::size_t>(CPU_COUNT(&set));
  return std::thread::hardware_concurrency();
}

}  // namespace medrefs::engine
