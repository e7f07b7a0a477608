// A media file opened to be copied: only when it is still the regular file the walk found.
#ifndef MEDREFS_CHECK_GATHER_SOURCE_H_
#define MEDREFS_CHECK_GATHER_SOURCE_H_

#include <sys/stat.h>

#include <string>

#include "check/media_files.h"

namespace medrefs {

struct Source {
  int fd = -1;
  struct stat st {};
  Source() = default;
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;
  ~Source();
};

// Opens path for reading without ever blocking (a fifo put in its place opens and reads at
// once), a part at a time when the path is longer than the system takes whole. False with why
// set when it cannot be opened, or is not a regular file with the identity expected (then
// "PATH changed while gathering: not copied").
bool open_source(const std::string& path, const FileIdentity& expected, Source& source,
                 std::string& why);

}  // namespace medrefs

#endif  // MEDREFS_CHECK_GATHER_SOURCE_H_
