#include "engine/engine_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "engine/status.h"

namespace medrefs::engine {
namespace {

class PreadBytes : public FileBytes {
 public:
  PreadBytes(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  ~PreadBytes() override { ::close(fd_); }
  PreadBytes(const PreadBytes&) = delete;
  PreadBytes& operator=(const PreadBytes&) = delete;

  std::uint64_t size() const override { return size_; }

  bool read(std::uint64_t offset, std::uint8_t* out, std::size_t count) override {
    if (offset > size_ || count > size_ - offset) return false;
    // A file that shrank under us ends the read as damage does.
    return pread_fully(fd_, offset, out, count);
  }

  // A file offers no bytes in place: the caller reads a long run of pages into a buffer of its
  // own. The file is not mapped, since a read error of a damaged disk, or a file cut short while
  // we read it, must come back as a failed read, and through a mapping it would end the program
  // with SIGBUS instead.
  const std::uint8_t* view(std::uint64_t, std::size_t) override { return nullptr; }
  // pread keeps no position of the file.
  bool reads_from_threads() const override { return true; }

 private:
  int fd_;
  std::uint64_t size_;
};

class MemoryBytes : public FileBytes {
 public:
  explicit MemoryBytes(std::string bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t size() const override { return bytes_.size(); }
  bool read(std::uint64_t offset, std::uint8_t* out, std::size_t count) override {
    if (offset > bytes_.size() || count > bytes_.size() - offset) return false;
    if (count > 0) std::memcpy(out, bytes_.data() + offset, count);
    return true;
  }
  const std::uint8_t* view(std::uint64_t offset, std::size_t count) override {
    if (offset > bytes_.size() || count > bytes_.size() - offset) return nullptr;
    return reinterpret_cast<const std::uint8_t*>(bytes_.data()) + offset;
  }
  bool reads_from_threads() const override { return true; }

 private:
  std::string bytes_;
};

std::int16_t status_for_errno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
    case EISDIR:
      return kStatusNoSuchFile;
    case EACCES:
    case EPERM:
      return kStatusPermissionDenied;
    default:
      return kStatusIoError;
  }
}

}  // namespace

std::int16_t open_file_bytes(const std::string& path, std::unique_ptr<FileBytes>& bytes) {
  bytes.reset();
  if (path.empty() || path.find('\0') != std::string::npos) return kStatusNoSuchFile;
  // O_NONBLOCK: opening a pipe with no writer must not wait.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return status_for_errno(errno);
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    return status_for_errno(error);
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return S_ISDIR(info.st_mode) ? kStatusNoSuchFile : kStatusNotDataFile;
  }
  bytes = std::make_unique<PreadBytes>(fd, static_cast<std::uint64_t>(info.st_size));
  return kStatusSuccess;
}

std::unique_ptr<FileBytes> make_memory_bytes(std::string bytes) {
  return std::make_unique<MemoryBytes>(std::move(bytes));
}

bool pread_fully(int fd, std::uint64_t offset, std::uint8_t* out, std::size_t count) {
  while (count > 0) {
    const ssize_t got = ::pread(fd, out, count, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    const auto n = static_cast<std::size_t>(got);
    out += n;
    offset += n;
    count -= n;
  }
  return true;
}

bool pwrite_fully(int fd, std::uint64_t offset, const std::uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t put = ::pwrite(fd, bytes, count, static_cast<off_t>(offset));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    const auto n = static_cast<std::size_t>(put);
    bytes += n;
    offset += n;
    count -= n;
  }
  return true;
}

}  // namespace medrefs::engine
