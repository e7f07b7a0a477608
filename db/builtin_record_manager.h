// The record manager call in front of the built-in engine (record_file.h). It keeps the call's
// own rules: status 20 when no engine is loaded, 23 for a position block shorter than 128 bytes,
// the data length written back after every call.
#ifndef MEDREFS_DB_BUILTIN_RECORD_MANAGER_H_
#define MEDREFS_DB_BUILTIN_RECORD_MANAGER_H_

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "engine/record_file.h"
#include "db/record_manager_call.h"

namespace medrefs {

class BuiltinRecordManager : public RecordManagerCall {
 public:
  // loaded false builds the call interface without the engine behind it; read_ahead says how
  // the files it opens are read (the same records either way).
  explicit BuiltinRecordManager(bool loaded = true,
                                ReadAhead read_ahead = ReadAhead::kWhereItHelps)
      : loaded_(loaded), read_ahead_(read_ahead) {}
  void call(std::int16_t operation, std::int16_t& status, std::span<std::uint8_t> position_block,
            std::span<std::uint8_t> data_buffer, std::uint16_t& data_length,
            std::string& key_buffer, std::int16_t key_number) override;

 private:
  struct OpenFile {
    std::unique_ptr<RecordFile> file;
    // The limit last told to the file: none yet.
    std::size_t limit = static_cast<std::size_t>(-1);
  };
  std::int16_t open(const std::string& key_buffer, std::span<std::uint8_t> position_block);
  std::int16_t read(std::int16_t operation, OpenFile& open, std::span<std::uint8_t> data_buffer,
                    std::uint16_t& data_length);
  // The file a position block's handle names, or null.
  OpenFile* file_of(std::span<const std::uint8_t> position_block);

  bool loaded_;
  ReadAhead read_ahead_;
  std::vector<OpenFile> files_;  // indexed by the handle in a position block
};

}  // namespace medrefs

#endif  // MEDREFS_DB_BUILTIN_RECORD_MANAGER_H_
