#include "app/file_channel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "app/failure.h"
#include "app/posix_io.h"

namespace medrefs {
namespace {

constexpr std::size_t kBufferSize = 16 * 1024;
constexpr mode_t kNewFileMode = 0666;  // narrowed by the user's umask

}  // namespace

std::uint64_t probe_file_length(const std::string& path, std::string_view name) {
  const std::string where = "while testing whether " + std::string(name) + " exists";
  // The file is looked at, not opened: one that may only be written is still asked about, and
  // opening a device here could already set it going.
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) throw_system_failure(EISDIR, where);
    // Devices and pipes have no length; like an empty file they are written without a question.
    return S_ISREG(status.st_mode) ? static_cast<std::uint64_t>(status.st_size) : 0;
  }
  if (errno != ENOENT) throw_system_failure(errno, where);
  // A missing file is created empty, so that a name the system refuses fails here, before any
  // question; a missing directory fails the same way.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, kNewFileMode);
  if (fd < 0) throw_system_failure(errno, where);
  close_fd(fd);
  return 0;
}

FileChannel::FileChannel(const std::string& path, std::string_view name)
    : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC,
                 kNewFileMode)),
      name_(name) {
  if (fd_ < 0) throw_system_failure(errno, "while opening " + name_ + " for writing");
  buffer_.reserve(kBufferSize);
}

FileChannel::~FileChannel() {
  if (fd_ < 0) return;
  // Whatever was written stays in the file even when the run ends by a failure elsewhere.
  write_all(fd_, buffer_);
  close_fd(fd_);
}

void FileChannel::write_text(std::string_view text) {
  buffer_.append(text);
  if (buffer_.size() >= kBufferSize) write_out();
}

void FileChannel::end_line() { write_text("\r\n"); }

void FileChannel::write_out() {
  const int error = write_all(fd_, buffer_);
  buffer_.clear();
  if (error != 0) throw_system_failure(error, "while writing to " + name_);
}

void FileChannel::close() {
  if (fd_ < 0) return;
  const int write_error = write_all(fd_, buffer_);
  buffer_.clear();
  const int close_error = close_fd(fd_);
  fd_ = -1;
  if (write_error != 0) throw_system_failure(write_error, "while writing to " + name_);
  if (close_error != 0) throw_system_failure(close_error, "while closing " + name_);
}

}  // namespace medrefs
