/*
 * Runs child programs for tests and gives each test a scratch directory. Both run functions fork,
 * rewire the child's standard streams onto pipes or descriptors, exec, read until the pipes reach
 * their end, and only then wait for the exit status. make_database_with_tool combines the two
 * parts: it runs a tool over a listing placed in a TempDir.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace medrefs {
namespace {

// In the child: into cwd (when given), then the program; 126 when cwd cannot be entered, 127
// when the program cannot be run.
[[noreturn]] void exec_in(const std::vector<std::string>& argv, const std::string& cwd) {
  if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
  // The pointers refer into argv's own strings, which outlive the call; execv wants a null entry
  // at the end.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // execv searches no PATH, and a relative program path is resolved after the chdir, so from cwd.
  execv(args[0], args.data());
  // _exit skips the exit handlers and stream buffers copied from the test process.
  _exit(127);
}

// The child's exit status once it has ended; -1 when a signal ended it.
int exit_status_of(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv, const std::string& input,
                          const std::string& cwd) {
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // The child must drop in[1] as well, or its own copy would keep its standard input from ever
    // ending.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    exec_in(argv, cwd);
  }
  // While the parent held the write ends of out and err, its reads would never see their end.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // A child that ends without reading its input makes write fail instead of killing the test
  // process.
  signal(SIGPIPE, SIG_IGN);
  ProcessResult result;
  std::size_t written = 0;
  if (input.empty()) {
    close(in[1]);
    in[1] = -1;
  }
  int open_outputs = 2;
  while (open_outputs > 0 || in[1] >= 0) {
    // poll skips entries with a negative descriptor, so setting a closed end to -1 takes it out of
    // the loop.
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Both outputs are drained in one loop, so a child filling one is not stuck while the parent
    // waits on the other.
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        (i == 0 ? out[0] : err[0]) = -1;
        --open_outputs;
      }
    }
    if (in[1] >= 0 && fds[2].revents != 0) {
      const ssize_t n = write(in[1], input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      // A failed write drops the rest of the input; either way the close is what ends the child's
      // input.
      if (n <= 0 || written == input.size()) {
        close(in[1]);
        in[1] = -1;
      }
    }
  }
  // Waiting before the pipes are drained could hang on a child blocked by a full pipe.
  result.exit_status = exit_status_of(pid);
  return result;
}

ProcessResult run_process_with_output(const std::vector<std::string>& argv, int out_fd,
                                      const std::string& cwd) {
  int err[2];
  if (pipe(err) != 0) throw std::runtime_error("pipe");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    const int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    if (out_fd >= 0) {
      dup2(out_fd, 1);
    } else {
      close(1);
    }
    dup2(err[1], 2);
    close(err[0]);
    close(err[1]);
    exec_in(argv, cwd);
  }
  close(err[1]);
  ProcessResult result;
  char buffer[4096];
  ssize_t n;
  // With a single pipe to drain, plain blocking reads are enough; 0 marks the end.
  while ((n = read(err[0], buffer, sizeof buffer)) != 0) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    result.err.append(buffer, static_cast<std::size_t>(n));
  }
  close(err[0]);
  result.exit_status = exit_status_of(pid);
  return result;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "medrefs_test_XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern then holds the real path.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void TempDir::write(const std::string& name, const std::string& bytes) const {
  std::filesystem::create_directories(std::filesystem::path(at(name)).parent_path());
  std::ofstream(at(name), std::ios::binary) << bytes;
}

// A file that cannot be opened reads as an empty string; exists tells the two apart.
std::string TempDir::read(const std::string& name) const {
  std::ifstream file(at(name), std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

bool TempDir::exists(const std::string& name) const {
  return std::filesystem::exists(at(name));
}

void make_database_with_tool(const std::string& medrefs_db, const TempDir& dir,
                             const std::string& path, const std::vector<std::string>& commands) {
  std::string listing;
  for (const std::string& c : commands) listing += c + "\n";
  dir.write("listing.lst", listing);
  std::filesystem::create_directories(std::filesystem::path(dir.at(path)).parent_path());
  const ProcessResult made =
      run_process({medrefs_db, "make", dir.at("listing.lst"), dir.at(path)}, "");
  // ASSERT_EQ returns from this function only: the caller runs on, and the listing stays in dir.
  ASSERT_EQ(made.exit_status, 0) << made.err;
  std::filesystem::remove(dir.at("listing.lst"));
}

}  // namespace medrefs
