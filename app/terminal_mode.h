// The terminal and the signals while the console waits for a key.
#ifndef MEDREFS_APP_TERMINAL_MODE_H_
#define MEDREFS_APP_TERMINAL_MODE_H_

#include <signal.h>
#include <termios.h>

namespace medrefs {

// For its lifetime, the terminal on fd delivers every key at once, without echo and without
// turning Ctrl-C or Ctrl-Z into a signal; output processing stays as it was. The mode found is
// restored by the destructor, and also before any signal ends the program meanwhile, and while
// SIGTSTP has it stopped (signal_cleanup.h). With discard_typeahead the keys not yet read are
// dropped on restoring (after "hit any key", the rest of a key's sequence must not reach the
// shell). One at a time.
class RawTerminal {
 public:
  RawTerminal(int fd, bool discard_typeahead);
  ~RawTerminal();
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;

 private:
  int fd_;
  bool discard_typeahead_;
  bool held_ = false;
  struct termios found_ {};
};

// For its lifetime, SIGINT does not end the program but ends wait_for_input; a SIGINT that the
// program was started to ignore stays ignored. One at a time.
class BreakWatch {
 public:
  BreakWatch();
  ~BreakWatch();
  BreakWatch(const BreakWatch&) = delete;
  BreakWatch& operator=(const BreakWatch&) = delete;

  enum class Wake { kInput, kBreak, kResumed };
  // Waits until fd has a byte to read or has ended (kInput). kBreak when SIGINT came first,
  // kResumed when the program was stopped and continued meanwhile.
  Wake wait_for_input(int fd);

 private:
  bool watching_ = false;
  struct sigaction previous_ {};
  sigset_t previous_mask_{};
};

}  // namespace medrefs

#endif  // MEDREFS_APP_TERMINAL_MODE_H_
