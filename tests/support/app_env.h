// Helpers for the tests that reach the print spooler: PATH changed for one test, and a stand-in
// lp that keeps what it was given.
#ifndef MEDREFS_TESTS_SUPPORT_APP_ENV_H_
#define MEDREFS_TESTS_SUPPORT_APP_ENV_H_

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

namespace medrefs {

// Sets PATH to path for its lifetime (children started meanwhile inherit it).
class ScopedPath {
 public:
  explicit ScopedPath(const std::string& path);
  ~ScopedPath();
  ScopedPath(const ScopedPath&) = delete;
  ScopedPath& operator=(const ScopedPath&) = delete;

 private:
  std::optional<std::string> saved_;
};

// Writes an executable dir/lp that stores its arguments (one a line) in dir/lp.args and its
// standard input in dir/lp.input, then exits with exit_status. With read_input false it reads
// nothing and exits at once.
void write_fake_lp(const std::string& dir, int exit_status, bool read_input = true);

// Writes an executable dir/lp that never ends: it stores its standard input in dir/lp.input
// (with read_input; else it reads nothing), then its process id in dir/lp.pid, and waits. With
// ignore_term it ignores SIGTERM.
void write_endless_lp(const std::string& dir, bool read_input, bool ignore_term = false);

// The process id in dir/lp.pid, once it is there; -1 when it is not there within a few seconds.
pid_t wait_for_lp_pid(const std::string& dir);

// Runs body as a user whom file permissions bind, and returns what it returns: in a child
// process that drops to the user nobody when the tests run as the super-user (whom a file that
// may only be read does not stop), else right here. Files body uses must be open to others.
int run_unprivileged(const std::function<int()>& body);

}  // namespace medrefs

#endif  // MEDREFS_TESTS_SUPPORT_APP_ENV_H_
