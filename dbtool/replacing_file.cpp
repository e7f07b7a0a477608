/*
 * Writes into a temporary file in the destination's folder and renames it to the destination at
 * the end. create opens the temporary file and sets its mode, write_at and read_at then work on
 * its descriptor at the offsets they are given, and commit syncs, closes and renames, in that
 * order. The descriptor, the temporary name and the committed flag tell the destructor what is
 * left to close or remove.
 */
#include "dbtool/replacing_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace medrefs {
namespace {

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

mode_t new_file_mode() {
  // The mask can be read only by setting it, so the second call puts it back; a mask of 022 gives
  // 0644.
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// A rename that never replaces: renameat2 where the file system offers it, else a second name
// made with link, which fails on an existing one, and the temporary name removed.
bool rename_without_replacing(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // Only these two errors lead on to link; after any other, EEXIST among them, errno is left for
  // the caller.
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (link(from.c_str(), to.c_str()) != 0) return false;
  unlink(from.c_str());
  return true;
}

void sync_folder(const std::string& path) {
  const std::string folder = folder_of(path);
  const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);  // the new name on the disk too; a failure here loses nothing that was there
  close(fd);
}

}  // namespace

ReplacingFile::~ReplacingFile() {
  if (fd_ >= 0) close(fd_);
  if (!temporary_.empty() && !committed_) unlink(temporary_.c_str());
}

bool ReplacingFile::create(const std::string& path) {
  path_ = path;
  const std::size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // Being in the same folder lets a plain rename put the file in place. For d/out.dta the pattern
  // is d/.out.dta.XXXXXX, and mkostemp writes the final name into the buffer.
  std::string pattern = folder_of(path) + "." + name + ".XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  fd_ = mkostemp(buffer.data(), O_CLOEXEC);
  if (fd_ < 0) return false;
  temporary_ = buffer.data();
  struct stat existing {};
  const mode_t mode = stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)
                          ? (existing.st_mode & 07777)
                          : new_file_mode();
  // mkostemp makes the file with mode 0600, and fchmod, unlike open, is not cut down by the umask.
  return fchmod(fd_, mode) == 0;
}

bool ReplacingFile::write_at(std::uint64_t offset, std::string_view bytes) {
  // pwrite may take fewer bytes than asked, so the rest is tried again from where it stopped.
  while (!bytes.empty()) {
    const ssize_t written = pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written == 0) errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
    offset += static_cast<std::uint64_t>(written);
  }
  return true;
}

bool ReplacingFile::read_at(std::uint64_t offset, std::span<char> bytes) {
  while (!bytes.empty()) {
    const ssize_t got = pread(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // The end of the file sets no errno, so a read reaching past it is reported as EIO.
      if (got == 0) errno = EIO;
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(got));
    offset += static_cast<std::uint64_t>(got);
  }
  return true;
}

bool ReplacingFile::commit(bool replace) {
  const int fd = fd_;
  // Given up first, so that the destructor does not close the descriptor a second time.
  fd_ = -1;
  const bool synced = fsync(fd) == 0;
  const bool closed = close(fd) == 0;
  const bool renamed = synced && closed &&
                       (replace ? rename(temporary_.c_str(), path_.c_str()) == 0
                                : rename_without_replacing(temporary_, path_));
  if (!renamed) {
    // unlink may change errno, so the error that stopped the commit is kept across it.
    const int error = errno;
    unlink(temporary_.c_str());
    temporary_.clear();
    errno = error;
    return false;
  }
  committed_ = true;
  sync_folder(path_);
  return true;
}

}  // namespace medrefs
