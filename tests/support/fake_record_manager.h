// A record manager that serves records from memory and remembers every call it got.
#ifndef MEDREFS_TESTS_SUPPORT_FAKE_RECORD_MANAGER_H_
#define MEDREFS_TESTS_SUPPORT_FAKE_RECORD_MANAGER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "db/record_manager_call.h"

namespace medrefs {

class FakeRecordManager : public RecordManagerCall {
 public:
  std::int16_t open_status = kStatusSuccess;
  std::vector<std::string> records;  // delivered in this order
  // A read at this index (0 = Get First) returns read_error_status instead of the record.
  std::size_t read_error_at = SIZE_MAX;
  std::int16_t read_error_status = kStatusIoError;

  std::vector<std::int16_t> operations;  // every call's operation, in order
  std::string opened_key_buffer;         // the key buffer the Open got
  std::vector<std::uint16_t> data_lengths_in;

  void call(std::int16_t operation, std::int16_t& status, std::span<std::uint8_t> position_block,
            std::span<std::uint8_t> data_buffer, std::uint16_t& data_length,
            std::string& key_buffer, std::int16_t key_number) override;

 private:
  std::size_t next_ = 0;
};

// A 128-byte script record holding command (blank-padded to 100 bytes) at offset 21.
std::string script_record(std::string_view command);

}  // namespace medrefs

#endif  // MEDREFS_TESTS_SUPPORT_FAKE_RECORD_MANAGER_H_
