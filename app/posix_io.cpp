#include "app/posix_io.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace medrefs {

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // A standard stream may come to us non-blocking (a parent sharing its own pipe): a full
      // pipe then only means that its reader lags behind, so wait for room as a blocking
      // write would have.
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        struct pollfd wanted = {fd, POLLOUT, 0};
        if (::poll(&wanted, 1, -1) < 0 && errno != EINTR) return errno;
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

void ensure_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is fd itself, as those below it are open by now.
    ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
  }
}

}  // namespace medrefs
