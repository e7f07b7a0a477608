// The engine's own threads: every signal blocked in them, the caller's mask as it was.
#include "engine/quiet_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <thread>

namespace medrefs::engine {
namespace {

TEST(QuietThread, RunsItsBodyInAThreadOfItsOwnWithEverySignalBlocked) {
  sigset_t before;
  sigemptyset(&before);
  ASSERT_EQ(pthread_sigmask(SIG_SETMASK, nullptr, &before), 0);
  // SIGINT must be open here, or finding it blocked in the thread would prove nothing.
  ASSERT_EQ(sigismember(&before, SIGINT), 0);
  sigset_t inside;
  // Left empty, it would fail the checks below if the body never filled it.
  sigemptyset(&inside);
  std::thread::id ran_in;
  std::thread thread;
  ASSERT_TRUE(start_quiet_thread(thread, [&] {
    ran_in = std::this_thread::get_id();
    pthread_sigmask(SIG_SETMASK, nullptr, &inside);
  }));
  // The thread writes ran_in and inside without a lock, so they are read only after the join.
  thread.join();
  EXPECT_NE(ran_in, std::this_thread::get_id());
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCHLD, SIGWINCH, SIGPIPE}) {
    EXPECT_EQ(sigismember(&inside, signal), 1) << signal;
  }
  sigset_t after;
  sigemptyset(&after);
  ASSERT_EQ(pthread_sigmask(SIG_SETMASK, nullptr, &after), 0);
  // Compared with the mask before, since the test may itself start with some signals blocked.
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) {
    EXPECT_EQ(sigismember(&after, signal), sigismember(&before, signal)) << signal;
  }
}

}  // namespace
}  // namespace medrefs::engine
