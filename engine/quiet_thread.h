// A thread of the engine's own that no signal is ever delivered to: the process's handlers run
// in the caller's threads as they would without it.
#ifndef MEDREFS_ENGINE_QUIET_THREAD_H_
#define MEDREFS_ENGINE_QUIET_THREAD_H_

#include <cstddef>
#include <functional>
#include <thread>

namespace medrefs::engine {

// Starts body in thread, created with every signal blocked (the caller's mask is restored
// before this returns). False, thread left as it was, when no thread can be started.
bool start_quiet_thread(std::thread& thread, std::function<void()> body);

// How many processors the process may run on: its affinity mask, or the machine's processors
// where the mask cannot be read (0 when even they are unknown).
std::size_t usable_processors();

}  // namespace medrefs::engine

#endif  // MEDREFS_ENGINE_QUIET_THREAD_H_
