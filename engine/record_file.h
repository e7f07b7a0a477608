// The data base file engine: reads a file kept by the DOS record manager (the pre-6 format of
// versions 3, 4 and 5, plain, compressed or encrypted under an owner name, the 6.x format and
// the 9.5 format) and delivers its records in ascending order of key 0.
// Read-only. It never prints; every outcome is a record manager status (status.h).
#ifndef MEDREFS_ENGINE_RECORD_FILE_H_
#define MEDREFS_ENGINE_RECORD_FILE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace medrefs {

class RecordFile {
 public:
  virtual ~RecordFile() = default;
  // The first record in key-0 order, whole (fixed part followed by the variable part).
  // 0, 9 when the file holds no record, 2 on damage or an I/O error, 51 when encrypted.
  virtual std::int16_t read_first(std::string& record) = 0;
  // The record after the last one read. 9 after the last record; 2 on damage.
  virtual std::int16_t read_next(std::string& record) = 0;
  // The same two reads with the record left where the file holds it, for a caller that copies
  // it anyway: record shows its bytes until the next read or the end of the file.
  virtual std::int16_t read_first_in_place(std::string_view& record) = 0;
  virtual std::int16_t read_next_in_place(std::string_view& record) = 0;
  // From the next read on, a record longer than most bytes comes as its first most + 1 bytes:
  // enough to tell that it is longer, without building it whole.
  virtual void limit_records(std::size_t most) = 0;
};

// Whether the records of an opened file are read ahead of the caller, in a thread of their own,
// while it works on those before them. The records and statuses are the same either way; the
// file is read ahead where its records are of one length and read a batch at a time, and the
// process may run on two processors or more.
enum class ReadAhead { kWhereItHelps, kNever };

// Opens the file at path, used as given. 0 and a file; 12 when it (or a directory on its path)
// does not exist; 94 when it may not be read; 30 when it is not a data file this engine reads;
// 2 when it cannot be read or is damaged beyond use; 51 when an owner name is needed to read it
// (this opens without one, as the DOS record manager's callers did).
std::int16_t open_record_file(const std::string& path, std::unique_ptr<RecordFile>& file,
                              ReadAhead read_ahead = ReadAhead::kWhereItHelps);

// The same over bytes held in memory (tests and fuzzing).
std::int16_t open_record_bytes(std::string bytes, std::unique_ptr<RecordFile>& file,
                               ReadAhead read_ahead = ReadAhead::kWhereItHelps);

}  // namespace medrefs

#endif  // MEDREFS_ENGINE_RECORD_FILE_H_
