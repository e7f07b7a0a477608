// What the program puts right when a signal stops it or ends it: the terminal's mode, and the
// child process it waits on. Process-wide, for one terminal and one child at a time.
#ifndef MEDREFS_APP_SIGNAL_CLEANUP_H_
#define MEDREFS_APP_SIGNAL_CLEANUP_H_

#include <sys/types.h>
#include <termios.h>

namespace medrefs {

// From this call until release_terminal_mode, the terminal on fd is in the mode ours, and
// found_mode is the mode it had before. A signal whose default action ends the program (and
// that the program neither ignores nor handles otherwise) restores found_mode first, ends the
// held child (below) and then ends the program by that same signal. SIGTSTP (Ctrl-Z) restores
// found_mode, stops the program as it would have without us, and on SIGCONT sets ours again
// and notes that the program was resumed (took_resume).
void hold_terminal_mode(int fd, const struct termios& found_mode, const struct termios& ours);
void release_terminal_mode();

// From this call until release_child, a signal that ends the program first ends child (SIGTERM,
// then SIGKILL if it has not gone after a second), and waits for it.
void hold_child(pid_t child);
void release_child();

// Whether stop_as_job stops the program: the terminal is held and SIGTSTP is not ignored.
bool may_stop_as_job();
// Stops the program as Ctrl-Z at a terminal does, its whole process group with it, and returns
// once it is continued; does nothing unless may_stop_as_job().
void stop_as_job();

// Whether the program was stopped and continued since the last call.
bool took_resume();

}  // namespace medrefs

#endif  // MEDREFS_APP_SIGNAL_CLEANUP_H_
