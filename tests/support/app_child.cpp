/*
 * Starts a program on a new pseudo-terminal or on pipes and gathers what it writes in output_. The
 * constructor forks, and the child's side ends in an exec or _exit, so it does not come back into
 * the test. On a terminal one master descriptor serves for typing and reading; for a job, a
 * process in between leads the session and reports the job's pid through a pipe. The waiting
 * methods read by way of collect, which keeps the child from blocking on unread output. status_ is
 * -2 until running has reaped the child.
 */
#include "tests/support/app_child.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string>

namespace medrefs {
namespace {

// The budget of one whole wait, not of a single read.
constexpr int kPatienceMs = 10000;

// Runs after a fork, so each failure leaves by _exit: 126 for the directory, 127 for the exec.
[[noreturn]] void exec_child(const std::vector<std::string>& argv, const std::string& cwd) {
  if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
  // A signal that dumps core leaves no file in the test's directory.
  const struct rlimit no_core = {0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  // The pointers borrow from argv, which lives until execv replaces the process; execv needs the
  // null at the end.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The constructor ignores SIGPIPE, and an ignored signal would stay ignored in the program.
  signal(SIGPIPE, SIG_DFL);
  execv(args[0], args.data());
  _exit(127);
}

int elapsed_ms(std::chrono::steady_clock::time_point since) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - since)
                              .count());
}

// In the session leader of a new terminal: runs the program as a job in the foreground, sends
// its pid on report_fd, and ends as it ends (128 plus the signal that ended it).
[[noreturn]] void run_as_job(const std::vector<std::string>& argv, const std::string& cwd,
                             int report_fd) {
  const pid_t job = fork();
  if (job < 0) _exit(125);
  if (job == 0) {
    // Set here and again in the parent, so that the group exists whichever of the two runs first.
    setpgid(0, 0);
    // A process of a background group that takes the terminal gets SIGTTOU unless it ignores it.
    signal(SIGTTOU, SIG_IGN);
    // Must come before the exec: a background job that reads its terminal is stopped.
    tcsetpgrp(STDIN_FILENO, getpid());
    signal(SIGTTOU, SIG_DFL);
    exec_child(argv, cwd);
  }
  setpgid(job, job);
  // The constructor blocks until this arrives.
  if (write(report_fd, &job, sizeof job) != sizeof job) _exit(125);
  int status = 0;
  // Without WUNTRACED a stopped job does not end this wait, so the session leader stays while the
  // job is stopped.
  while (waitpid(job, &status, 0) < 0) {
    if (errno != EINTR) _exit(125);
  }
  // A job ended by SIGTERM (15) gives 143, the same coding as in running.
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

}  // namespace

Child::Child(const std::vector<std::string>& argv, Streams streams, const std::string& cwd,
             const std::string& term) {
  // Writing to a child that has gone then fails with an error, which type throws, instead of
  // ending the test process.
  signal(SIGPIPE, SIG_IGN);
  if (streams != Streams::kPipes) {
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    struct winsize size = {24, 80, 0, 0};
    int master = -1;
    pid_ = forkpty(&master, nullptr, nullptr, &size);
    if (pid_ < 0) throw std::runtime_error("forkpty");
    if (pid_ == 0) {
      // Changed after the fork, so the test's own TERM stays as it is.
      if (term.empty()) unsetenv("TERM");
      else setenv("TERM", term.c_str(), 1);
      if (streams == Streams::kTerminalJob) run_as_job(argv, cwd, report[1]);
      exec_child(argv, cwd);
    }
    // With this end closed, the read below gets end of file instead of hanging if the child dies
    // without reporting.
    close(report[1]);
    program_pid_ = pid_;
    if (streams == Streams::kTerminalJob &&
        read(report[0], &program_pid_, sizeof program_pid_) != sizeof program_pid_) {
      program_pid_ = -1;
    }
    close(report[0]);
    input_fd_ = master;
    output_fd_ = master;
    return;
  }
  int in[2], out[2];
  // Close-on-exec keeps the program from holding the writing end of its own input, which would
  // hide the end of that input; the dup2 copies do not carry the flag.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    exec_child(argv, cwd);
  }
  close(in[0]);
  close(out[1]);
  program_pid_ = pid_;
  input_fd_ = in[1];
  output_fd_ = out[0];
}

Child::~Child() {
  // A reaped pid may belong to another process by now, so only an unreaped child is killed. The
  // job goes before the parent that waits for it.
  if (status_ == -2 && pid_ > 0) {
    if (program_pid_ > 0 && program_pid_ != pid_) kill(program_pid_, SIGKILL);
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (input_fd_ >= 0 && input_fd_ != output_fd_) close(input_fd_);
  if (output_fd_ >= 0) close(output_fd_);
}

void Child::type(std::string_view bytes) {
  while (!bytes.empty()) {
    // write may take only part of the bytes; the loop goes on with the rest.
    const ssize_t n = write(input_fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("write to child");
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void Child::close_input() {
  if (input_fd_ >= 0 && input_fd_ != output_fd_) close(input_fd_);
  input_fd_ = -1;
}

// True only when bytes were added. False means nothing came in time or the output is over;
// output_ended_ tells which.
bool Child::collect(int timeout_ms) {
  if (output_ended_) return false;
  struct pollfd wanted = {output_fd_, POLLIN, 0};
  if (poll(&wanted, 1, timeout_ms) <= 0) return false;
  char buffer[4096];
  const ssize_t n = read(output_fd_, buffer, sizeof buffer);
  // A pseudo-terminal whose other side has closed reports EIO. Its master stays open, so that
  // the mode the child left can still be read.
  if (n <= 0) {
    output_ended_ = true;
    return false;
  }
  output_.append(buffer, static_cast<std::size_t>(n));
  return true;
}

bool Child::wait_for(std::string_view text) {
  const auto start = std::chrono::steady_clock::now();
  // The search covers everything since the start, so a text that was shown earlier matches at
  // once.
  while (output_.find(text) == std::string::npos) {
    // After 3000 ms of waiting, the next collect may take at most 7000.
    const int left = kPatienceMs - elapsed_ms(start);
    if (left <= 0) return false;
    if (!collect(left) && output_ended_) return output_.find(text) != std::string::npos;
  }
  return true;
}

bool Child::running() {
  while (collect(0)) {
  }
  if (status_ != -2) return false;
  int status = 0;
  // 0 means not yet ended, which includes stopped. The status can be fetched only once, hence
  // status_ keeps it.
  if (waitpid(pid_, &status, WNOHANG) == 0) return true;
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return false;
}

int Child::wait_for_end() {
  const auto start = std::chrono::steady_clock::now();
  while (status_ == -2) {
    // Once the output is over collect returns at once, and the sleep keeps the loop from spinning.
    if (!collect(50) && output_ended_) usleep(10000);
    if (!running()) break;
    if (elapsed_ms(start) > kPatienceMs) return -1;
  }
  // What was written just before the end may still be unread.
  while (collect(50)) {
  }
  return status_;
}

void Child::send_signal(int signal_number) { kill(program_pid_, signal_number); }

bool Child::wait_until_stopped() {
  // A job is not this process's own child, so waitpid cannot report its stop; /proc can.
  const std::string stat_path = "/proc/" + std::to_string(program_pid_) + "/stat";
  const auto start = std::chrono::steady_clock::now();
  while (elapsed_ms(start) < kPatienceMs) {
    while (collect(0)) {
    }
    std::ifstream stat(stat_path);
    // The name stands in brackets and may hold blanks: the state follows the last ")".
    std::string line;
    std::getline(stat, line);
    // In "12 (a b) T 1" the last bracket is at 7 and the state at 9.
    const std::size_t close = line.rfind(')');
    if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'T') {
      return true;
    }
    usleep(10000);
  }
  return false;
}

struct termios Child::terminal_mode() const {
  struct termios mode {};
  if (tcgetattr(output_fd_, &mode) != 0) throw std::runtime_error("tcgetattr");
  return mode;
}

}  // namespace medrefs
