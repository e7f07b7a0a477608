// The engine behind record_file.h, for the tools that want to know more than the status: the
// header, why a file was refused or a read stopped, and whether the order was rebuilt.
#ifndef MEDREFS_ENGINE_RECORD_FILE_ENGINE_H_
#define MEDREFS_ENGINE_RECORD_FILE_ENGINE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/engine_bytes.h"
#include "engine/engine_header.h"
#include "engine/record_file.h"

namespace medrefs::engine {

class EngineRecordFile : public RecordFile {
 public:
  virtual const FileHeader& header() const = 0;
  // What stopped the last open or read, in words; empty after success.
  virtual const std::string& why() const = 0;
  // True when key 0's index was found damaged and the records are ordered from the data pages.
  virtual bool order_rebuilt() const = 0;
  // True when the records are of one length and read a batch at a time: each read delivers
  // header().record_length bytes (less only under limit_records), and read_on gives nothing.
  virtual bool reads_in_batches() const { return false; }
  // The rest of the record last read when limit_records cut it: at most `most` bytes at a time
  // into piece, an empty piece once it is through. The limit must leave the fixed part whole.
  // 0, or 2 with why() set.
  virtual std::int16_t read_on(std::string& piece, std::size_t most) = 0;
};

// What became of an open: the status, the reason, and the header when it could be read.
struct EngineOpenReport {
  std::int16_t status = 0;
  std::string why;
  bool header_read = false;
  FileHeader header;
};

// How much memory fixed-length records read ahead may take (tests make it small to see many
// batches). Records stored near key order take far less: a batch of them stays within one
// read of consecutive pages; records stored anywhere fill windows of this size, and a file
// with n times as many records as fit one is read in about n sweeps.
constexpr std::size_t kDefaultBatchBytes = 20 * 1024 * 1024;

constexpr std::size_t kDefaultOrderBytes = 16 * 1024 * 1024;

// What the temporary file of records put in key order took, counted for a caller that asks.
struct SpillUse {
  std::uint64_t bytes_written = 0;
  std::uint64_t bytes_read = 0;
  std::size_t windows = 0;  // windows of records handed out from it
};

struct EngineOptions {
  std::size_t batch_bytes = kDefaultBatchBytes;
  // A file of many more records than a window holds, stored anywhere, is put in key order
  // through a temporary file in this folder (empty: $TMPDIR, else /tmp), read back a window at
  // a time. Where none can be made or written, or only in memory (tmpfs), the windows are read
  // straight from the file.
  std::string spill_folder;
  // How many threads read the file's records into it: 0, as many processors as the program may
  // run on, up to four. One only where the file's bytes may not be read from several at once.
  std::size_t spill_threads = 0;
  // When set, counts what the temporary files took.
  SpillUse* spill_use = nullptr;
  // How much memory the keys and addresses of an order rebuilt from the data pages may take
  // (tests make it small to see several passes).
  std::size_t order_bytes = kDefaultOrderBytes;
  // The owner name the user gave for an owner file, as typed (blank-padded to 8 bytes when it is
  // checked); empty when the file is opened without one, as medrefs opens it.
  std::string owner_name;
};

// Opens the file in bytes (owned by the engine from now on). 0 and a file, or the status with
// report filled; report may be null.
std::int16_t open_engine(std::unique_ptr<FileBytes> bytes, std::unique_ptr<EngineRecordFile>& file,
                         EngineOpenReport* report, const EngineOptions& options = {});

}  // namespace medrefs::engine

#endif  // MEDREFS_ENGINE_RECORD_FILE_ENGINE_H_
