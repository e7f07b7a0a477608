/*
 * Creates the temporary files of previews and clears up leftovers. One process-wide watch is
 * shared by creation and release, so it is set before the first file is made. The sweep goes by
 * names alone and tells the watch nothing.
 */
#include "page/temporary_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace medrefs {
namespace {

TemporaryFileWatch watch;

// A temporary file's name: a preview's name (stem, then "-…" or ".…") and seven characters,
// a dot and the six mkstemp fills in.
bool is_temporary_of(const char* name, const std::string& stem) {
  const std::size_t length = std::strlen(name);
  // Strictly longer, so the dot before the last six characters is never the one right after the
  // stem.
  return length > stem.size() + 7 && std::strncmp(name, stem.c_str(), stem.size()) == 0 &&
         (name[stem.size()] == '-' || name[stem.size()] == '.') && name[length - 7] == '.';
}

}  // namespace

void watch_temporary_files(const TemporaryFileWatch& w) { watch = w; }

int create_temporary(const std::string& path, std::string& temporary) {
  temporary = path + ".XXXXXX";
  sigset_t signals, before;
  sigemptyset(&signals);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, s);
  // A signal that arrives after mkstemp stays pending until the old mask returns, when hold has
  // already been given the name.
  sigprocmask(SIG_BLOCK, &signals, &before);
  const int fd = mkstemp(temporary.data());
  const int saved = errno;
  // The watch gets a pointer into the caller's string, which must stay unchanged until
  // temporary_gone.
  if (fd >= 0 && watch.hold) watch.hold(AT_FDCWD, temporary.c_str());
  sigprocmask(SIG_SETMASK, &before, nullptr);
  errno = saved;
  return fd;
}

void temporary_gone() {
  if (watch.let_go) watch.let_go();
}

void sweep_temporaries(const std::string& folder, const std::string& stem) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* entry = readdir(dir)) {
    if (is_temporary_of(entry->d_name, stem)) unlinkat(dirfd(dir), entry->d_name, 0);
  }
  closedir(dir);
}

}  // namespace medrefs
