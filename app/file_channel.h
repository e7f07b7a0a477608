// Text files as output channels, and the test whether a file holds data.
#ifndef MEDREFS_APP_FILE_CHANNEL_H_
#define MEDREFS_APP_FILE_CHANNEL_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "app/output_destination.h"

namespace medrefs {

// The length in bytes of the file at path, found without opening it, so whatever it may be
// read or written by; a device or a pipe counts as 0. A missing file is created, empty (0). name
// is the name the user knows, for the failure report. Throws SystemFailure (a directory, a
// missing directory, a file that may not be created).
std::uint64_t probe_file_length(const std::string& path, std::string_view name);

// A file opened for writing, created or emptied. Lines end with CR LF. Text is held in a
// buffer and written out in large pieces; every write, the last one and the close are checked
// and throw SystemFailure.
class FileChannel : public Destination {
 public:
  FileChannel(const std::string& path, std::string_view name);
  ~FileChannel() override;
  FileChannel(const FileChannel&) = delete;
  FileChannel& operator=(const FileChannel&) = delete;

  void write_text(std::string_view text) override;
  void end_line() override;
  void close() override;

 private:
  void write_out();
  int fd_;
  std::string name_;
  std::string buffer_;
};

}  // namespace medrefs

#endif  // MEDREFS_APP_FILE_CHANNEL_H_
