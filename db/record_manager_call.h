// The record manager as the scan reaches it: one call of seven parameters, as the resident DOS
// record manager offered it. Statuses are the record manager's own numbers
// (engine/status.h).
#ifndef MEDREFS_DB_RECORD_MANAGER_CALL_H_
#define MEDREFS_DB_RECORD_MANAGER_CALL_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "engine/status.h"

namespace medrefs {

constexpr std::size_t kPositionBlockSize = 128;
constexpr std::size_t kKeyBufferSize = 40;

// Operation codes.
constexpr std::int16_t kOpOpen = 0;
constexpr std::int16_t kOpClose = 1;
constexpr std::int16_t kOpGetNext = 6;
constexpr std::int16_t kOpGetFirst = 12;

class RecordManagerCall {
 public:
  virtual ~RecordManagerCall() = default;
  // operation: one of the codes above. status: set by every call, 0 for success.
  // position_block: the caller's block (at least 128 bytes), blanked before the Open and never
  // touched by the caller afterwards. data_buffer: receives the record read; data_length: in,
  // the buffer's length; out, the bytes transferred. key_buffer: for the Open, the path name of
  // the file, ended by its trailing blanks; passed on untouched by the other calls.
  virtual void call(std::int16_t operation, std::int16_t& status,
                    std::span<std::uint8_t> position_block, std::span<std::uint8_t> data_buffer,
                    std::uint16_t& data_length, std::string& key_buffer,
                    std::int16_t key_number) = 0;
};

}  // namespace medrefs

#endif  // MEDREFS_DB_RECORD_MANAGER_CALL_H_
