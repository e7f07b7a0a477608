/*
 * Plays a scripted record manager: it logs each call, answers Open with a preset status, and
 * serves any operation but Open and Close as a read of the next record.
 */
#include "tests/support/fake_record_manager.h"

#include <algorithm>
#include <cstring>

namespace medrefs {

void FakeRecordManager::call(std::int16_t operation, std::int16_t& status,
                             std::span<std::uint8_t> /*position_block*/,
                             std::span<std::uint8_t> data_buffer, std::uint16_t& data_length,
                             std::string& key_buffer, std::int16_t /*key_number*/) {
  operations.push_back(operation);
  data_lengths_in.push_back(data_length);
  status = kStatusSuccess;
  if (operation == kOpOpen) {
    opened_key_buffer = key_buffer;
    status = open_status;
    return;
  }
  if (operation == kOpClose) return;
  if (operation == kOpGetFirst) next_ = 0;
  // An error leaves next_ where it is, so reads keep failing until Get First rewinds.
  if (next_ == read_error_at) {
    status = read_error_status;
    return;
  }
  if (next_ >= records.size()) {
    status = kStatusEndOfFile;
    return;
  }
  const std::string& r = records[next_++];
  // A long record is cut to the caller's space without an error status.
  const std::size_t n = std::min({r.size(), data_buffer.size(), std::size_t{data_length}});
  std::memcpy(data_buffer.data(), r.data(), n);
  data_length = static_cast<std::uint16_t>(n);
}

std::string script_record(std::string_view command) {
  // 21 + 100 + 7 = 128 bytes.
  std::string record(21, '\0');
  std::string text(command);
  text.resize(100, ' ');
  record += text;
  record.append(7, '\0');
  return record;
}

}  // namespace medrefs
