#include "app/posix_io.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace medrefs {
namespace {

constexpr int kEndGraceMs = 1000;

void pause_ms(int ms) {
  const struct timespec pause = {ms / 1000, (ms % 1000) * 1000L * 1000L};
  nanosleep(&pause, nullptr);
}

}  // namespace

int write_all(int fd, std::string_view bytes, int timeout_ms) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // A standard stream may come to us non-blocking (a parent sharing its own pipe): a full
      // pipe then only means that its reader lags behind, so wait for room as a blocking
      // write would have.
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        struct pollfd wanted = {fd, POLLOUT, 0};
        const int ready = ::poll(&wanted, 1, timeout_ms);
        if (ready == 0) return ETIMEDOUT;
        if (ready < 0 && errno != EINTR) return errno;
        continue;
      }
      return errno;
    }
    // A write that takes nothing would repeat for ever; the device is as good as full.
    if (n == 0) return ENOSPC;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

int close_fd(int fd) {
  // Linux releases the descriptor even when close is interrupted: never retry.
  if (::close(fd) != 0 && errno != EINTR) return errno;
  return 0;
}

ClosedStreams ensure_standard_streams() {
  bool closed[3] = {false, false, false};
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    closed[fd] = true;
    // The lowest free descriptor is fd itself, as those below it are open by now.
    ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
  }
  return {closed[0], closed[1], closed[2]};
}

bool wait_for_child(pid_t child, int timeout_ms, int& wait_status) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // Short pauses at first, as a spooler usually ends at once; longer ones later.
  int pause = 1;
  for (;;) {
    const pid_t got = ::waitpid(child, &wait_status, WNOHANG);
    if (got == child) return true;
    if (got < 0 && errno != EINTR) {
      wait_status = -1;
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return false;
    pause_ms(static_cast<int>(std::min<long long>(pause, left)));
    pause = std::min(pause * 2, 50);
  }
}

void end_child(pid_t child) {
  ::kill(child, SIGTERM);
  constexpr int kPauseMs = 10;
  for (int waited = 0; waited < kEndGraceMs; waited += kPauseMs) {
    const pid_t got = ::waitpid(child, nullptr, WNOHANG);
    if (got == child || (got < 0 && errno != EINTR)) return;
    pause_ms(kPauseMs);
  }
  ::kill(child, SIGKILL);
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace medrefs
