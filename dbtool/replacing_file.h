// A file written beside its destination under a temporary name and put in its place only when
// it is whole and on the disk, so that a failure at any point leaves the destination as it was.
#ifndef MEDREFS_DBTOOL_REPLACING_FILE_H_
#define MEDREFS_DBTOOL_REPLACING_FILE_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "writer/numbered_file_stream.h"

namespace medrefs {

class ReplacingFile : public writer::FileSink {
 public:
  ReplacingFile() = default;
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;
  // Removes the temporary file unless commit has put it in place.
  ~ReplacingFile() override;

  // Creates the temporary file in the folder of path, with the permissions that path has when
  // it is a file, else those a new file gets. false, errno set, when the system refuses.
  bool create(const std::string& path);
  bool write_at(std::uint64_t offset, std::string_view bytes) override;
  bool read_at(std::uint64_t offset, std::span<char> bytes) override;
  // Writes the file out to the disk and renames it to path, replacing a file there only when
  // replace is set. false, errno set (EEXIST: path is there and replace is not set), when that
  // fails: the temporary file is then removed and path left as it was.
  bool commit(bool replace);

 private:
  std::string path_;
  std::string temporary_;
  int fd_ = -1;
  bool committed_ = false;
};

}  // namespace medrefs

#endif  // MEDREFS_DBTOOL_REPLACING_FILE_H_
