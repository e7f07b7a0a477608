// A running child program to talk with: on a pseudo-terminal, or through pipes with its
// standard input kept open. For the tests that type keys, wait for what is shown, and signal.
#ifndef MEDREFS_TESTS_SUPPORT_APP_CHILD_H_
#define MEDREFS_TESTS_SUPPORT_APP_CHILD_H_

#include <sys/types.h>
#include <termios.h>

#include <string>
#include <string_view>
#include <vector>

namespace medrefs {

class Child {
 public:
  enum class Streams { kTerminal, kTerminalJob, kPipes };
  // Starts argv (argv[0] a path) in directory cwd (when not empty). With kTerminal its
  // standard input, output and error are one new pseudo-terminal of 80 by 24, in its usual
  // cooked mode, and TERM is term (unset when empty). kTerminalJob is the same, but the program
  // runs as a shell's job does: in a process group of its own, in the terminal's foreground,
  // its parent waiting in the session, so that Ctrl-Z stops it. With kPipes they are three
  // pipes.
  Child(const std::vector<std::string>& argv, Streams streams, const std::string& cwd = "",
        const std::string& term = "xterm");
  ~Child();  // kills the child if it still runs
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Types bytes to the child's standard input.
  void type(std::string_view bytes);
  // Closes the child's standard input (pipes only).
  void close_input();
  // Collects output until what it has collected contains text; false after a few seconds
  // without it (the guard against a hung child, not a measure of speed).
  bool wait_for(std::string_view text);
  // Everything the child wrote so far (on a terminal: after its output processing).
  const std::string& output() const { return output_; }
  // Collects the rest of the output and waits for the end: the exit status, or 128 plus the
  // signal that ended it; -1 when it did not end within a few seconds.
  int wait_for_end();
  // True while the child runs; collects output meanwhile.
  bool running();
  // Sends the signal to the program (with kTerminalJob too, not to its parent).
  void send_signal(int signal_number);
  // Waits until the program is stopped (SIGTSTP and the like); false after a few seconds.
  bool wait_until_stopped();
  // The pseudo-terminal's mode as it stands now (kTerminal only).
  struct termios terminal_mode() const;

 private:
  bool collect(int timeout_ms);
  pid_t pid_ = -1;
  pid_t program_pid_ = -1;  // the program itself: pid_, or with kTerminalJob the job's
  int input_fd_ = -1;
  int output_fd_ = -1;
  int status_ = -2;
  bool output_ended_ = false;
  std::string output_;
};

}  // namespace medrefs

#endif  // MEDREFS_TESTS_SUPPORT_APP_CHILD_H_
