// A writer of one kind of pre-6 data file, written as its records come, in memory that does not
// grow with their number: 4096-byte pages of fixed 128-byte records, numbered 1, 2, 3 ... in the
// order they are added, the number in the record's first 4 bytes (little-endian) and a unique
// integer key on it. The file is the one write_record_file (record_writer.h) makes of the same
// records and placement, byte for byte.
//
// The records go to their pages as they are added; the index and the control record follow at
// the end, when the number of records is known. The random placement writes the records in
// insertion order first and moves each to its slot at the end, so it keeps one 32-bit number
// per record in memory, and holds fewer records than the others.
#ifndef MEDREFS_WRITER_NUMBERED_FILE_STREAM_H_
#define MEDREFS_WRITER_NUMBERED_FILE_STREAM_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "writer/record_writer.h"

namespace medrefs::writer {

// Where the file's bytes go. Each returns false when the system refuses (errno tells why).
class FileSink {
 public:
  virtual ~FileSink() = default;
  virtual bool write_at(std::uint64_t offset, std::string_view bytes) = 0;
  // Reads bytes written before back, exactly bytes.size() of them.
  virtual bool read_at(std::uint64_t offset, std::span<char> bytes) = 0;
};

class NumberedFileStream {
 public:
  static constexpr std::size_t kRecordLength = 128;
  static constexpr std::uint16_t kPageSize = 4096;
  // The most records a file holds: its record addresses are 32 bits.
  static std::size_t format_limit();
  // The most records of the random placement: one 32-bit number each stays in memory.
  static constexpr std::size_t kRandomLimit = std::size_t{1} << 22;

  enum class Result {
    kDone,
    kFull,        // the record was refused: limit() records are in already
    kSinkFailed,  // the sink refused; errno tells why
  };

  // placement: kInsertionOrder, kLocal or kRandom (with seed), as FileDescription::placement
  // says; any other is taken as kInsertionOrder. max_records, when not 0 and lower, lowers the
  // limit below what the format and the placement allow.
  NumberedFileStream(FileSink& sink, Placement placement, std::uint64_t seed,
                     std::size_t max_records = 0);

  std::size_t limit() const { return limit_; }
  std::size_t count() const { return count_; }

  // Adds the next record: kRecordLength bytes (shorter ones are padded with blanks, longer ones
  // cut); its first 4 bytes become its number. After kSinkFailed the file is of no use.
  Result add(std::string_view record);
  // Writes what waits, the index and the control record. Once, after the last add.
  Result finish();

 private:
  bool write_slot_page(std::size_t page, const std::string& bytes);
  bool flush_local_pair(bool last);
  bool place_randomly();
  bool write_index();
  std::uint32_t emit_node(std::size_t first, std::size_t count, std::size_t height, bool& ok);
  bool write_control_record();
  std::uint32_t address_of(std::size_t record) const;
  std::size_t slot_of(std::size_t record) const;

  FileSink& sink_;
  Placement placement_;
  std::uint64_t seed_;
  std::size_t limit_ = 0;
  std::size_t count_ = 0;
  std::string pending_;  // records not yet on their page: one page, or a pair of pages (local)
  std::vector<std::uint32_t> slots_;  // random: per record, its slot (once placed)
  std::vector<std::size_t> capacity_;  // the index: the most entries a tree of each height holds
  std::uint32_t index_first_ = 0;
  std::uint32_t next_node_ = 0;
  std::uint32_t index_nodes_ = 0;
};

}  // namespace medrefs::writer

#endif  // MEDREFS_WRITER_NUMBERED_FILE_STREAM_H_
