/*
 * Buffers report text and pipes it to a print spooler that runs as a child process. write_text
 * collects until 4 KiB are held, then write_out sends them, and the first write_out starts the
 * spooler. close sends the rest, closes the pipe and waits for the exit status. pid_ and fd_
 * record how far this has come: both are -1 before the start and again after finish or
 * fail_timed_out, so the destructor has nothing to do after a close or a reported failure.
 */
#include "app/printer_channel.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "app/failure.h"
#include "app/posix_io.h"
#include "app/signal_cleanup.h"

extern char** environ;

namespace medrefs {
namespace {

constexpr std::size_t kBufferSize = 4 * 1024;
// finish()'s answer for a spooler that had to be ended; no wait status has this value.
constexpr int kTimedOut = -2;
constexpr std::string_view kDefaultPath = "/usr/local/bin:/usr/bin:/bin";

bool is_executable_file(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

std::string describe_exit(int wait_status) {
  if (WIFEXITED(wait_status)) return "exited with status " + std::to_string(WEXITSTATUS(wait_status));
  if (WIFSIGNALED(wait_status)) return "was killed by signal " + std::to_string(WTERMSIG(wait_status));
  return "ended abnormally";
}

bool exited_well(int wait_status) { return WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0; }

// Whole seconds are told as such, the rest in milliseconds: 60000 gives "60 seconds", 1000 "1
// second", 1500 "1500 ms".
std::string describe_time(std::chrono::milliseconds time) {
  if (time.count() % 1000 != 0) return std::to_string(time.count()) + " ms";
  const auto seconds = time.count() / 1000;
  return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

}  // namespace

std::string find_program_on_path(std::string_view program) {
  const char* path_variable = std::getenv("PATH");
  std::string_view path = path_variable != nullptr ? path_variable : kDefaultPath;
  for (;;) {
    // Without another colon find gives npos, and substr then takes the whole rest as the last
    // entry. "/a::/b" yields "/a", an empty entry and "/b".
    const std::size_t colon = path.find(':');
    std::string dir(path.substr(0, colon));
    // g++ 12 warns of an overlapping copy inside std::string that cannot happen
    // (its bug 105651).
#pragma GCC diagnostic push
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
    if (dir.empty()) dir = ".";
#pragma GCC diagnostic pop
    std::string candidate = dir + "/" + std::string(program);
    if (is_executable_file(candidate)) return candidate;
    if (colon == std::string_view::npos) return std::string();
    path.remove_prefix(colon + 1);
  }
}

PrinterChannel::PrinterChannel(std::string spooler, std::vector<std::string> arguments,
                               std::string_view name, std::chrono::milliseconds timeout)
    : spooler_(std::move(spooler)),
      arguments_(std::move(arguments)),
      name_(name),
      timeout_(timeout) {
  buffer_.reserve(kBufferSize);
}

PrinterChannel::~PrinterChannel() {
  if (fd_ < 0) return;
  // What went out before a failure elsewhere is printed; nothing is reported any more.
  write_all(fd_, buffer_, static_cast<int>(timeout_.count()));
  finish();
}

void PrinterChannel::write_text(std::string_view text) {
  buffer_.append(text);
  // The buffer goes out whole, so one long text may take it past the limit. Pieces of 9 bytes go
  // out with the 456th, at 4104 bytes.
  if (buffer_.size() >= kBufferSize) write_out();
}

void PrinterChannel::end_line() { write_text("\r\n"); }

void PrinterChannel::start() {
  int pipe_fds[2];
  // Close-on-exec keeps the write end out of the spooler. With a copy of it open there, the
  // spooler would never meet the end of its input.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    throw_system_failure(errno, "while starting the print spooler for " + name_);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], STDIN_FILENO);
  // The spooler's "request id is ..." is no console text of ours.
  posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec, so the spooler would inherit our SIGPIPE setting
  // without this reset.
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.push_back(spooler_.data());
  for (std::string& argument : arguments_) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const int error = posix_spawn(&pid_, spooler_.c_str(), &actions, &attributes, argv.data(),
                                environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // Our copy of the read end has to go: while it is open, writing to a spooler that has gone fills
  // the pipe instead of failing with EPIPE.
  close_fd(pipe_fds[0]);
  if (error != 0) {
    close_fd(pipe_fds[1]);
    pid_ = -1;
    throw SystemFailure(kErrorDeviceUnavailable, "while starting the print spooler " +
                                                     spooler_ + " for " + name_ + " (" +
                                                     std::strerror(error) + ")");
  }
  hold_child(pid_);
  fd_ = pipe_fds[1];
  // Our end only: a spooler that stops reading must not hold the run up for longer than it may.
  fcntl(fd_, F_SETFL, O_NONBLOCK);
}

void PrinterChannel::write_out() {
  if (fd_ < 0) start();
  const int error = write_all(fd_, buffer_, static_cast<int>(timeout_.count()));
  // write_all does not tell how much went out, so after a failure the rest is dropped and cannot
  // be sent twice.
  buffer_.clear();
  if (error == ETIMEDOUT) fail_timed_out("took nothing for");
  if (error != 0) fail_writing(error);
}

void PrinterChannel::fail_writing(int error) {
  // A spooler that stops reading has usually failed: its own end says more than the pipe.
  const int wait_status = finish();
  if (wait_status == kTimedOut) fail_timed_out("did not finish within");
  if (wait_status != -1 && !exited_well(wait_status)) {
    throw SystemFailure(kErrorDeviceFault, "while printing on " + name_ + " (the print spooler " +
                                               describe_exit(wait_status) + ")");
  }
  throw_system_failure(error, "while printing on " + name_);
}

void PrinterChannel::fail_timed_out(const char* what) {
  // After finish() the spooler has already been ended and pid_ is -1, so only the throw is left.
  // After a stalled write it still runs, and is ended while the pipe is open so that it does not
  // take the part it got for the whole report.
  if (pid_ > 0) {
    end_child(pid_);
    release_child();
    pid_ = -1;
  }
  if (fd_ >= 0) close_fd(fd_);
  fd_ = -1;
  throw SystemFailure(kErrorDeviceTimeout, "while printing on " + name_ +
                                               " (the print spooler " + what + " " +
                                               describe_time(timeout_) + " and was ended)");
}

int PrinterChannel::finish() {
  // Closing comes first: it gives the spooler the end of its input, and one that reads up to there
  // would otherwise run into the timeout.
  if (fd_ >= 0) close_fd(fd_);
  fd_ = -1;
  if (pid_ < 0) return -1;
  int wait_status = 0;
  if (!wait_for_child(pid_, static_cast<int>(timeout_.count()), wait_status)) {
    end_child(pid_);
    wait_status = kTimedOut;
  }
  release_child();
  pid_ = -1;
  return wait_status;
}

void PrinterChannel::close() {
  // Makes a close without text, or a second close, do nothing.
  if (fd_ < 0 && buffer_.empty()) return;
  write_out();
  const int wait_status = finish();
  if (wait_status == kTimedOut) fail_timed_out("did not finish within");
  // -1 means that no status could be had, so it is kept from the wait macros and counts as no
  // failure.
  if (wait_status != -1 && !exited_well(wait_status)) {
    throw SystemFailure(kErrorDeviceFault, "while printing on " + name_ + " (the print spooler " +
                                               describe_exit(wait_status) + ")");
  }
}

}  // namespace medrefs
