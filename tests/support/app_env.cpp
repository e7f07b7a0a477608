/*
 * Sets up what a test of the print spooler needs around it. A test writes a script named lp into a
 * directory and puts that directory on PATH through ScopedPath; the script leaves files there that
 * tell what it was given or which process it is. run_unprivileged stands apart and brings its
 * result back as an exit status when it has to fork.
 */
#include "tests/support/app_env.h"

#include <stdlib.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

namespace medrefs {

ScopedPath::ScopedPath(const std::string& path) {
  // An unset PATH leaves saved_ empty, so the destructor can tell it from one set to an empty
  // string.
  if (const char* old = getenv("PATH")) saved_ = old;
  setenv("PATH", path.c_str(), 1);
}

ScopedPath::~ScopedPath() {
  if (saved_) setenv("PATH", saved_->c_str(), 1);
  else unsetenv("PATH");
}

void write_fake_lp(const std::string& dir, int exit_status, bool read_input) {
  const std::string path = dir + "/lp";
  {
    std::ofstream script(path);
    // Absolute paths: the tests leave only dir on PATH.
    script << "#!/bin/sh\n"
           << "printf '%s\\n' \"$@\" > '" << dir << "/lp.args'\n";
    if (read_input) script << "/bin/cat > '" << dir << "/lp.input'\n";
    script << "exit " << exit_status << "\n";
  }
  if (chmod(path.c_str(), 0755) != 0) throw std::runtime_error("chmod " + path);
}

void write_endless_lp(const std::string& dir, bool read_input, bool ignore_term) {
  const std::string path = dir + "/lp";
  {
    std::ofstream script(path);
    script << "#!/bin/sh\n";
    // An ignored signal stays ignored across exec.
    if (ignore_term) script << "trap '' TERM\n";
    // cat runs until its input ends, so lp.pid appears only after the writer has closed the pipe.
    if (read_input) script << "/bin/cat > '" << dir << "/lp.input'\n";
    // Written whole before it is there, so that whoever waits for it reads all of it.
    script << "echo $$ > '" << dir << "/lp.pid.new'\n"
           << "/bin/mv '" << dir << "/lp.pid.new' '" << dir << "/lp.pid'\n"
           << "exec /bin/sleep 600\n";
  }
  if (chmod(path.c_str(), 0755) != 0) throw std::runtime_error("chmod " + path);
}

pid_t wait_for_lp_pid(const std::string& dir) {
  // 1000 tries of 10 ms, about ten seconds; each opens the file anew.
  for (int tries = 0; tries < 1000; ++tries) {
    std::ifstream file(dir + "/lp.pid");
    pid_t pid = -1;
    if (file >> pid) return pid;
    usleep(10000);
  }
  return -1;
}

int run_unprivileged(const std::function<int()>& body) {
  if (geteuid() != 0) return body();
  constexpr uid_t kNobody = 65534;
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    // setuid comes last, since dropping the groups needs the rights it gives up.
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(125);
    // Only the low eight bits of the result reach the parent; 256 would arrive as 0.
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace medrefs
