// Where a page's files go: a folder on disk, a gathering's destination, or a test's memory.
#ifndef MEDREFS_PAGE_PAGE_WRITER_H_
#define MEDREFS_PAGE_PAGE_WRITER_H_

#include <string>

namespace medrefs {

class PageWriter {
 public:
  virtual ~PageWriter() = default;
  // Writes bytes as the file at path (relative, "/" between parts, folders made on the way).
  // False when it could not be written.
  virtual bool write_file(const std::string& path, const std::string& bytes) = 0;
  // Puts the preview file at source (a path on disk) at path, relative as above.
  virtual bool place_file(const std::string& path, const std::string& source) = 0;
};

}  // namespace medrefs

#endif  // MEDREFS_PAGE_PAGE_WRITER_H_
