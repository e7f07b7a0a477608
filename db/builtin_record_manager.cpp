#include "db/builtin_record_manager.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "script/text.h"

namespace medrefs {
namespace {

// The position block of an open file: a tag, then the handle as a little-endian 32-bit number.
//   0      4        8
//   | tag  | handle |  ...the rest is left as the caller gave it
constexpr char kTag[4] = {'M', 'R', 'P', 'B'};
constexpr std::size_t kHandleOffset = 4;

void store_handle(std::span<std::uint8_t> block, std::uint32_t handle) {
  std::memcpy(block.data(), kTag, sizeof kTag);
  for (std::size_t i = 0; i < 4; ++i) {
    block[kHandleOffset + i] = static_cast<std::uint8_t>(handle >> (8 * i));
  }
}

bool load_handle(std::span<const std::uint8_t> block, std::uint32_t& handle) {
  if (std::memcmp(block.data(), kTag, sizeof kTag) != 0) return false;
  handle = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    handle |= static_cast<std::uint32_t>(block[kHandleOffset + i]) << (8 * i);
  }
  return true;
}

// Copies what fits of record into the caller's buffer: 22 when it does not all fit.
std::int16_t deliver(std::string_view record, std::span<std::uint8_t> data_buffer,
                     std::uint16_t& data_length) {
  const std::size_t room = std::min<std::size_t>(data_length, data_buffer.size());
  const std::size_t n = std::min(record.size(), room);
  std::memcpy(data_buffer.data(), record.data(), n);
  data_length = static_cast<std::uint16_t>(n);
  return record.size() > room ? kStatusBufferTooShort : kStatusSuccess;
}

}  // namespace

void BuiltinRecordManager::call(std::int16_t operation, std::int16_t& status,
                                std::span<std::uint8_t> position_block,
                                std::span<std::uint8_t> data_buffer, std::uint16_t& data_length,
                                std::string& key_buffer, std::int16_t key_number) {
  if (!loaded_) {
    status = kStatusNotLoaded;
    return;
  }
  if (position_block.size() < kPositionBlockSize) {
    status = kStatusBadPositionBlock;
    return;
  }
  std::uint16_t transferred = 0;
  std::uint32_t handle = 0;
  const bool open = load_handle(position_block, handle) && handle < files_.size() &&
                    files_[handle] != nullptr;
  switch (operation) {
    case kOpOpen: {
      std::unique_ptr<RecordFile> file;
      status = open_record_file(std::string(drop_trailing_blanks(key_buffer)), file, read_ahead_);
      if (status == kStatusSuccess) {
        auto free_slot = std::find(files_.begin(), files_.end(), nullptr);
        handle = static_cast<std::uint32_t>(free_slot - files_.begin());
        if (free_slot == files_.end()) files_.push_back(nullptr);
        files_[handle] = std::move(file);
        store_handle(position_block, handle);
      }
      break;
    }
    case kOpGetFirst:
    case kOpGetNext:
      if (!open) {
        status = kStatusFileNotOpen;
      } else if (key_number != 0) {
        status = kStatusInvalidKeyNumber;
      } else {
        // The engine need not build more of a record than the buffer takes and one byte to
        // show that it is longer (status 22).
        files_[handle]->limit_records(std::min<std::size_t>(data_length, data_buffer.size()));
        // The record is copied once, from where the engine holds it into the caller's buffer.
        std::string_view record;
        status = operation == kOpGetFirst ? files_[handle]->read_first_in_place(record)
                                          : files_[handle]->read_next_in_place(record);
        transferred = data_length;
        if (status == kStatusSuccess) status = deliver(record, data_buffer, transferred);
        else transferred = 0;
      }
      break;
    case kOpClose:
      if (!open) {
        status = kStatusFileNotOpen;
      } else {
        files_[handle].reset();
        status = kStatusSuccess;
      }
      break;
    default:
      status = kStatusInvalidOperation;
      break;
  }
  data_length = transferred;
}

}  // namespace medrefs
