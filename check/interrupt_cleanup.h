// The temporary file being written when SIGINT, SIGTERM or SIGHUP ends the program: removed
// first, so that no half-written file is left behind.
#ifndef MEDREFS_CHECK_INTERRUPT_CLEANUP_H_
#define MEDREFS_CHECK_INTERRUPT_CLEANUP_H_

#include <signal.h>

namespace medrefs {

// Sets the handlers of the three signals (once; later calls do nothing). A handler removes the
// file held, if any, then ends the program by the same signal with its default action.
void catch_interrupts();

// Holds the file name (in the folder dir) to be removed on a signal, until let_go; one at a
// time. The caller keeps dir open and name alive while held. Signals are blocked between the
// creation of the file and this call by the caller (see InterruptsBlocked).
void hold_for_removal(int dir, const char* name);
void let_go();

// Blocks the three signals for the life of the object: a file made and held inside it is
// never missed.
class InterruptsBlocked {
 public:
  InterruptsBlocked();
  ~InterruptsBlocked();
  InterruptsBlocked(const InterruptsBlocked&) = delete;
  InterruptsBlocked& operator=(const InterruptsBlocked&) = delete;

 private:
  sigset_t before_;
};

}  // namespace medrefs

#endif  // MEDREFS_CHECK_INTERRUPT_CLEANUP_H_
