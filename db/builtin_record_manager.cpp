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
  handle = static_cast<std::uint32_t>(block[kHandleOffset]) |
           static_cast<std::uint32_t>(block[kHandleOffset + 1]) << 8 |
           static_cast<std::uint32_t>(block[kHandleOffset + 2]) << 16 |
           static_cast<std::uint32_t>(block[kHandleOffset + 3]) << 24;
  return true;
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
  OpenFile* const file = operation == kOpOpen ? nullptr : file_of(position_block);
  switch (operation) {
    case kOpOpen:
      status = open(key_buffer, position_block);
      break;
    case kOpGetFirst:
    case kOpGetNext:
      if (file == nullptr) {
        status = kStatusFileNotOpen;
      } else if (key_number != 0) {
        status = kStatusInvalidKeyNumber;
      } else {
        status = read(operation, *file, data_buffer, data_length);
        return;  // the length is written back by the read
      }
      break;
    case kOpClose:
      if (file == nullptr) {
        status = kStatusFileNotOpen;
      } else {
        file->file.reset();
        status = kStatusSuccess;
      }
      break;
    default:
      status = kStatusInvalidOperation;
      break;
  }
  data_length = 0;
}

BuiltinRecordManager::OpenFile* BuiltinRecordManager::file_of(
    std::span<const std::uint8_t> position_block) {
  std::uint32_t handle = 0;
  if (!load_handle(position_block, handle) || handle >= files_.size()) return nullptr;
  OpenFile& file = files_[handle];
  return file.file == nullptr ? nullptr : &file;
}

std::int16_t BuiltinRecordManager::open(const std::string& key_buffer,
                                        std::span<std::uint8_t> position_block) {
  std::unique_ptr<RecordFile> file;
  const std::int16_t status =
      open_record_file(std::string(drop_trailing_blanks(key_buffer)), file, read_ahead_);
  if (status != kStatusSuccess) return status;
  auto free_slot = std::find_if(files_.begin(), files_.end(),
                                [](const OpenFile& slot) { return slot.file == nullptr; });
  const auto handle = static_cast<std::uint32_t>(free_slot - files_.begin());
  if (free_slot == files_.end()) files_.emplace_back();
  files_[handle] = OpenFile{std::move(file)};
  store_handle(position_block, handle);
  return kStatusSuccess;
}

// The record is copied once, from where the engine holds it into the caller's buffer; data_length
// becomes the bytes copied.
std::int16_t BuiltinRecordManager::read(std::int16_t operation, OpenFile& open,
                                        std::span<std::uint8_t> data_buffer,
                                        std::uint16_t& data_length) {
  const std::size_t room = std::min<std::size_t>(data_length, data_buffer.size());
  // The engine need not build more of a record than the buffer takes and one byte to show that
  // it is longer (status 22). The scan asks for the same length at every read: the file is told
  // only when it changes.
  if (room != open.limit) {
    open.file->limit_records(room);
    open.limit = room;
  }
  std::string_view record;
  const std::int16_t status = operation == kOpGetFirst ? open.file->read_first_in_place(record)
                                                       : open.file->read_next_in_place(record);
  if (status != kStatusSuccess) {
    data_length = 0;
    return status;
  }
  const std::size_t n = std::min(record.size(), room);
  std::memcpy(data_buffer.data(), record.data(), n);
  data_length = static_cast<std::uint16_t>(n);
  return record.size() > room ? kStatusBufferTooShort : kStatusSuccess;
}

}  // namespace medrefs
