// Little-endian reads out of a page or record, each checked against the buffer's end. A read
// outside the buffer yields 0 and clears ok(), so a caller checks once after a group of reads.
#ifndef MEDREFS_DB_ENGINE_LE_H_
#define MEDREFS_DB_ENGINE_LE_H_

#include <cstddef>
#include <cstdint>

namespace medrefs::engine {

// The record manager's "no page / no record" value for page references and record addresses.
constexpr std::uint32_t kNoAddress = 0xFFFFFFFFu;

class ByteReader {
 public:
  ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool ok() const { return ok_; }
  std::size_t size() const { return size_; }

  // True when [offset, offset + count) lies inside the buffer; clears ok() otherwise.
  bool has(std::size_t offset, std::size_t count) {
    if (offset > size_ || count > size_ - offset) {
      ok_ = false;
      return false;
    }
    return true;
  }
  // The bytes at offset, or nullptr (and ok() cleared) when they do not fit.
  const std::uint8_t* at(std::size_t offset, std::size_t count) {
    return has(offset, count) ? data_ + offset : nullptr;
  }

  std::uint8_t u8(std::size_t offset) { return has(offset, 1) ? data_[offset] : 0; }
  std::uint16_t u16(std::size_t offset) {
    if (!has(offset, 2)) return 0;
    return static_cast<std::uint16_t>(data_[offset] | data_[offset + 1] << 8);
  }
  std::int16_t s16(std::size_t offset) { return static_cast<std::int16_t>(u16(offset)); }
  std::uint32_t u32(std::size_t offset) {
    return static_cast<std::uint32_t>(u16(offset)) |
           static_cast<std::uint32_t>(u16(offset + 2)) << 16;
  }
  // Two little-endian 16-bit words, the high word first: 00 00 06 0A is 0x0A06.
  std::uint32_t sw32(std::size_t offset) {
    return static_cast<std::uint32_t>(u16(offset)) << 16 | u16(offset + 2);
  }
  // A 6.x page reference: bits 16-23 in byte 0, a type code in byte 1, bits 0-15 in bytes 2-3.
  std::uint32_t pref24_page(std::size_t offset) {
    return static_cast<std::uint32_t>(u8(offset)) << 16 | u16(offset + 2);
  }
  std::uint8_t pref24_type(std::size_t offset) { return u8(offset + 1); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  bool ok_ = true;
};

}  // namespace medrefs::engine

#endif  // MEDREFS_DB_ENGINE_LE_H_
