#include "tests/support/app_child.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace medrefs {
namespace {

constexpr int kPatienceMs = 10000;

[[noreturn]] void exec_child(const std::vector<std::string>& argv, const std::string& cwd) {
  if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  signal(SIGPIPE, SIG_DFL);
  execv(args[0], args.data());
  _exit(127);
}

int elapsed_ms(std::chrono::steady_clock::time_point since) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - since)
                              .count());
}

}  // namespace

Child::Child(const std::vector<std::string>& argv, Streams streams, const std::string& cwd,
             const std::string& term) {
  signal(SIGPIPE, SIG_IGN);
  if (streams == Streams::kTerminal) {
    struct winsize size = {24, 80, 0, 0};
    int master = -1;
    pid_ = forkpty(&master, nullptr, nullptr, &size);
    if (pid_ < 0) throw std::runtime_error("forkpty");
    if (pid_ == 0) {
      if (term.empty()) unsetenv("TERM");
      else setenv("TERM", term.c_str(), 1);
      exec_child(argv, cwd);
    }
    input_fd_ = master;
    output_fd_ = master;
    return;
  }
  int in[2], out[2];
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
  input_fd_ = in[1];
  output_fd_ = out[0];
}

Child::~Child() {
  if (status_ == -2 && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (input_fd_ >= 0 && input_fd_ != output_fd_) close(input_fd_);
  if (output_fd_ >= 0) close(output_fd_);
}

void Child::type(std::string_view bytes) {
  while (!bytes.empty()) {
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
  while (output_.find(text) == std::string::npos) {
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
  if (waitpid(pid_, &status, WNOHANG) == 0) return true;
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return false;
}

int Child::wait_for_end() {
  const auto start = std::chrono::steady_clock::now();
  while (status_ == -2) {
    if (!collect(50) && output_ended_) usleep(10000);
    if (!running()) break;
    if (elapsed_ms(start) > kPatienceMs) return -1;
  }
  while (collect(50)) {
  }
  return status_;
}

void Child::send_signal(int signal_number) { kill(pid_, signal_number); }

struct termios Child::terminal_mode() const {
  struct termios mode {};
  if (tcgetattr(output_fd_, &mode) != 0) throw std::runtime_error("tcgetattr");
  return mode;
}

}  // namespace medrefs
