/*
 * Writes files below one root folder, working from open directory descriptors. place_file reads
 * its source whole and passes the bytes to write_file, which gets the parent folder's descriptor
 * from folder_at and leaves the write to write_file_safely. folder_at opens each folder once and
 * shares it through open_ until the destructor. Failures go to error_ and come back as false or
 * -1.
 */
#include "check/page_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

namespace medrefs {

PageFolder::PageFolder(std::string folder, WriteGuard guard,
                       std::function<void(const std::string&)> error)
    : folder_(std::move(folder)), guard_(std::move(guard)), error_(std::move(error)) {}

PageFolder::~PageFolder() {
  for (const auto& [path, fd] : open_) close(fd);
}

// The descriptor returned stays owned by open_, so callers must not close it.
int PageFolder::folder_at(const std::string& below) {
  const auto kept = open_.find(below);
  if (kept != open_.end()) return kept->second;
  int fd = -1;
  std::string shown = folder_;
  if (below.empty()) {
    // Asked before mkdir, so that a refused path is not even created.
    const std::string what = guard_.protected_at(AT_FDCWD, folder_);
    if (!what.empty()) {
      error_(folder_ + " " + what + ": nothing is written");
      return -1;
    }
    if (mkdir(folder_.c_str(), 0755) != 0 && errno != EEXIST) {
      error_(folder_ + ": " + std::strerror(errno));
      return -1;
    }
    fd = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } else {
    const std::size_t slash = below.rfind('/');
    // "a/b" first opens "a", which first opens "". Taking one component at a time matters because
    // O_NOFOLLOW guards only the last component of a path.
    const int parent = folder_at(slash == std::string::npos ? "" : below.substr(0, slash));
    if (parent < 0) return -1;
    const std::string leaf = slash == std::string::npos ? below : below.substr(slash + 1);
    shown = folder_ + "/" + below;
    if (mkdirat(parent, leaf.c_str(), 0755) != 0 && errno != EEXIST) {
      error_(shown + ": " + std::strerror(errno));
      return -1;
    }
    fd = openat(parent, leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }
  if (fd < 0) {
    error_(shown + (errno == ELOOP || errno == ENOTDIR ? ": a symbolic link or no folder, not "
                                                         "followed"
                                                       : ": " + std::string(std::strerror(errno))));
    return -1;
  }
  // A media folder would take the page's files as its own.
  struct stat st;
  // Checks the folder actually opened, by its descriptor, whatever path led to it.
  if (fstat(fd, &st) == 0 && !guard_.what_is(st).empty()) {
    error_(shown + " " + guard_.what_is(st) + ": nothing is written");
    close(fd);
    return -1;
  }
  // Kept only after every check has passed; a failed folder is tried and reported again at the
  // next call.
  open_[below] = fd;
  return fd;
}

bool PageFolder::write_file(const std::string& path, const std::string& bytes) {
  const std::size_t slash = path.rfind('/');
  const int dir = folder_at(slash == std::string::npos ? "" : path.substr(0, slash));
  if (dir < 0) return false;
  const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string why;
  if (write_file_safely(dir, leaf, folder_ + "/" + path, bytes, guard_, why)) return true;
  error_(why);
  return false;
}

bool PageFolder::place_file(const std::string& path, const std::string& source) {
  // Compared as text: another spelling of the same path is read and written again.
  if (source == folder_ + "/" + path) return true;
  std::ifstream in(source, std::ios::binary);
  if (!in) {
    error_(source + ": " + std::strerror(errno));
    return false;
  }
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return write_file(path, bytes);
}

}  // namespace medrefs
