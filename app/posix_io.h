// Small wrappers over the POSIX calls that every device of the program uses.
#ifndef MEDREFS_APP_POSIX_IO_H_
#define MEDREFS_APP_POSIX_IO_H_

#include <sys/types.h>

#include <string_view>

namespace medrefs {

// Writes all of bytes to fd, going on after interrupted and partial writes, and waiting for
// room when fd is non-blocking and full: at most timeout_ms at a time (-1: as long as it
// takes). Returns 0, or the system error number of the write that failed (ETIMEDOUT when a
// wait for room ran out).
int write_all(int fd, std::string_view bytes, int timeout_ms = -1);

// Closes fd once, whatever happens. Returns 0 or the system error number.
int close_fd(int fd);

// Which standard streams were closed when the program started.
struct ClosedStreams {
  bool input = false;
  bool output = false;
  bool error = false;
};

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so that no file opened
// later takes a standard stream's place and gets console text; says which they were.
ClosedStreams ensure_standard_streams();

// Waits at most timeout_ms for the child process to end. true, with its wait status, once it
// has ended (or cannot be waited for: wait_status -1); false while it still runs.
bool wait_for_child(pid_t child, int timeout_ms, int& wait_status);

// Ends the child process: SIGTERM, then SIGKILL when it has not ended within a second, and
// waits for it. Safe in a signal handler.
void end_child(pid_t child);

}  // namespace medrefs

#endif  // MEDREFS_APP_POSIX_IO_H_
