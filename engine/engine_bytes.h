// The bytes of a data base file, as the engine reads them: a size and reads at an offset.
// Two implementations: an open file read with pread, and bytes held in memory.
#ifndef MEDREFS_ENGINE_ENGINE_BYTES_H_
#define MEDREFS_ENGINE_ENGINE_BYTES_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace medrefs::engine {

class FileBytes {
 public:
  virtual ~FileBytes() = default;
  // The length of the file in bytes, as it was when it was opened.
  virtual std::uint64_t size() const = 0;
  // Fills out[0, count) from offset. False when the range is not wholly inside the file or the
  // read fails; out's content is then of no use.
  virtual bool read(std::uint64_t offset, std::uint8_t* out, std::size_t count) = 0;
  // The bytes [offset, offset + count) in place, without copying them, valid until the next
  // call of view() or the end of this object; nullptr when they cannot be had so (a file never
  // offers them: the caller reads them instead) or lie outside the file.
  virtual const std::uint8_t* view(std::uint64_t offset, std::size_t count) = 0;
  // Whether read() and view() may be called from several threads at once.
  virtual bool reads_from_threads() const { return false; }
};

// Opens path for reading, as given. 0 and the bytes; 12 when the file or a directory on its path
// does not exist (or path names a directory); 94 when it may not be read; 30 when it is no
// regular file (a device or a pipe); 2 for any other failure.
std::int16_t open_file_bytes(const std::string& path, std::unique_ptr<FileBytes>& bytes);

std::unique_ptr<FileBytes> make_memory_bytes(std::string bytes);

// Fills out[0, count) from offset of the open file fd, read after read until every byte is
// there (a read cut short by a signal is made again). False when a read fails or the file ends
// first, as a file that shrank under us does.
bool pread_fully(int fd, std::uint64_t offset, std::uint8_t* out, std::size_t count);
// Writes bytes[0, count) at offset of the open file fd, write after write until every byte is
// there (a write cut short by a signal is made again). False when a write fails or writes
// nothing, as on a full disk.
bool pwrite_fully(int fd, std::uint64_t offset, const std::uint8_t* bytes, std::size_t count);

}  // namespace medrefs::engine

#endif  // MEDREFS_ENGINE_ENGINE_BYTES_H_
