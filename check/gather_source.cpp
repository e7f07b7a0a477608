/*
 * Opens a source first and checks it afterwards through the descriptor, so that what was checked
 * is what will be read. The descriptor belongs to Source, which closes it on failure as well.
 */
#include "check/gather_source.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace medrefs {
namespace {

// O_NONBLOCK keeps the open from waiting for a writer on a fifo; the check for a regular file then
// refuses it.
constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// path opened from one folder to the next, each part under PATH_MAX; -1 with errno set.
int open_in_parts(const std::string& path) {
  // AT_FDCWD stands for the current folder of a relative path; it is no real descriptor and is
  // never closed.
  int dir = path.front() == '/' ? open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : AT_FDCWD;
  std::size_t start = path.front() == '/' ? 1 : 0;
  for (std::size_t slash; (slash = path.find('/', start)) != std::string::npos;
       start = slash + 1) {
    if (slash == start) continue;
    const std::string part = path.substr(start, slash - start);
    const int next = openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // close may change errno, which the caller needs for its message.
    const int saved = errno;
    if (dir != AT_FDCWD) close(dir);
    if (next < 0) {
      errno = saved;
      return -1;
    }
    dir = next;
  }
  const int fd = openat(dir, path.c_str() + start, kReadFlags);
  const int saved = errno;
  if (dir != AT_FDCWD) close(dir);
  errno = saved;
  return fd;
}

}  // namespace

Source::~Source() {
  if (fd >= 0) close(fd);
}

bool open_source(const std::string& path, const FileIdentity& expected, Source& source,
                 std::string& why) {
  // PATH_MAX counts the closing null, hence "less than".
  source.fd = path.size() < PATH_MAX ? open(path.c_str(), kReadFlags) : open_in_parts(path);
  if (source.fd < 0 || fstat(source.fd, &source.st) != 0) {
    why = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  const FileIdentity found{static_cast<std::uint64_t>(source.st.st_dev),
                           static_cast<std::uint64_t>(source.st.st_ino)};
  if (!S_ISREG(source.st.st_mode) || found != expected) {
    why = path + " changed while gathering: not copied";
    return false;
  }
  return true;
}

}  // namespace medrefs
