#include "check/page_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <utility>

namespace medrefs {
namespace {

std::string system_message() { return std::strerror(errno); }

}  // namespace

PageFolder::PageFolder(std::string folder, std::set<FileIdentity> inputs,
                       std::function<void(const std::string&)> error)
    : folder_(std::move(folder)), inputs_(std::move(inputs)), error_(std::move(error)) {}

bool PageFolder::make_folders(const std::string& path) {
  std::string at = folder_;
  std::size_t start = 0;
  while (true) {
    struct stat st;
    if (lstat(at.c_str(), &st) != 0) {
      if (errno != ENOENT || (mkdir(at.c_str(), 0755) != 0 && errno != EEXIST)) {
        error_(at + ": " + system_message());
        return false;
      }
    } else if (S_ISLNK(st.st_mode) && at != folder_) {
      // The folder given may be a link of the user's; below it, no link is followed.
      error_(at + ": a symbolic link, not followed");
      return false;
    }
    const std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) return true;
    at = folder_ + "/" + path.substr(0, slash);
    start = slash + 1;
  }
}

bool PageFolder::may_replace(const std::string& target) {
  struct stat st;
  if (lstat(target.c_str(), &st) != 0) return true;
  if (!S_ISREG(st.st_mode)) {
    error_(target + ": not a regular file, not replaced");
    return false;
  }
  const FileIdentity identity{static_cast<std::uint64_t>(st.st_dev),
                              static_cast<std::uint64_t>(st.st_ino)};
  if (inputs_.count(identity) > 0) {
    error_(target + ": a file of the production, not replaced");
    return false;
  }
  return true;
}

bool PageFolder::write_file(const std::string& path, const std::string& bytes) {
  if (!make_folders(path)) return false;
  const std::string target = folder_ + "/" + path;
  if (!may_replace(target)) return false;
  std::string temporary = target + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) {
    error_(target + ": " + system_message());
    return false;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) break;
    done += static_cast<std::size_t>(wrote);
  }
  const int saved = errno;
  fchmod(fd, 0644);
  if (close(fd) != 0 || done < bytes.size()) {
    errno = done < bytes.size() ? saved : errno;
    error_(target + ": " + system_message());
    std::remove(temporary.c_str());
    return false;
  }
  if (std::rename(temporary.c_str(), target.c_str()) != 0) {
    error_(target + ": " + system_message());
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

bool PageFolder::place_file(const std::string& path, const std::string& source) {
  const std::string target = folder_ + "/" + path;
  if (source == target) return true;
  std::ifstream in(source, std::ios::binary);
  if (!in) {
    error_(source + ": " + system_message());
    return false;
  }
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return write_file(path, bytes);
}

}  // namespace medrefs
