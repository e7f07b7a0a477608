#include "app/posix_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace medrefs {
namespace {

// A standard stream that whoever started the program left non-blocking (a parent that shares
// its own pipe, say) refuses a write while the reader lags behind; the bytes must still all
// arrive, after a wait, instead of the write failing with EAGAIN.
TEST(WriteAll, WaitsForRoomOnADescriptorLeftNonBlocking) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  fcntl(fds[1], F_SETPIPE_SZ, 4096);
  ASSERT_EQ(fcntl(fds[1], F_SETFL, O_NONBLOCK), 0);

  const std::string bytes(1 << 20, 'r');
  std::string received;
  // The reader takes small pieces, so that the writer meets a full pipe again and again.
  std::thread reader([&] {
    char piece[256];
    ssize_t n;
    while ((n = read(fds[0], piece, sizeof piece)) > 0) {
      received.append(piece, static_cast<std::size_t>(n));
    }
  });
  const int error = write_all(fds[1], bytes);
  close(fds[1]);
  reader.join();
  close(fds[0]);

  EXPECT_EQ(error, 0);
  EXPECT_EQ(received.size(), bytes.size());
  EXPECT_TRUE(received == bytes);
}

}  // namespace
}  // namespace medrefs
