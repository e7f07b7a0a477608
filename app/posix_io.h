// Small wrappers over the POSIX calls that every device of the program uses.
#ifndef MEDREFS_APP_POSIX_IO_H_
#define MEDREFS_APP_POSIX_IO_H_

#include <string_view>

namespace medrefs {

// Writes all of bytes to fd, going on after interrupted and partial writes, and waiting for
// room when fd is non-blocking and full. Returns 0, or the system error number of the write
// that failed.
int write_all(int fd, std::string_view bytes);

// Closes fd once, whatever happens. Returns 0 or the system error number.
int close_fd(int fd);

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so that no file opened
// later takes a standard stream's place and gets console text.
void ensure_standard_streams();

}  // namespace medrefs

#endif  // MEDREFS_APP_POSIX_IO_H_
