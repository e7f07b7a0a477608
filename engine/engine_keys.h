// Key 0 as the engine compares it: the values of its segments, in the order the record manager
// keeps them, and the test that an index entry carries the key bytes of its record.
#ifndef MEDREFS_ENGINE_ENGINE_KEYS_H_
#define MEDREFS_ENGINE_ENGINE_KEYS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/engine_header.h"

namespace medrefs::engine {

using CollatingTable = std::array<std::uint8_t, 256>;

struct SegmentOrder {
  std::uint16_t offset = 0;  // in the record
  std::uint16_t length = 0;
  std::uint8_t type = 0;
  bool descending = false;
  bool fold_case = false;
  int table = -1;  // index into KeyOrder::tables, -1 for none
  std::uint8_t null_value = 0;
};

struct KeyOrder {
  std::vector<SegmentOrder> segments;
  std::vector<CollatingTable> tables;
  std::uint16_t key_length = 0;
  bool null_all = false;  // a record whose segments all hold the null value is not indexed
  bool null_any = false;  // ... whose any segment does
  // A key of one ascending binary number of at most 8 bytes, signed or not, compares as that
  // number: the commonest key, compared without taking it apart byte by byte.
  enum class Whole : std::uint8_t { kNo, kSigned, kUnsigned } whole = Whole::kNo;
  // Keys of at most 16 bytes whose every segment is ascending and either bytes compared as
  // they are or a binary number (a script's name and line number): compared segment by segment
  // as numbers of up to 64 bits, without taking the bytes one by one.
  bool packed = false;
  // With packed: the segments lie back to back in the record from this offset, so that an
  // entry matches a record when the key's bytes are the record's there; -1 otherwise.
  int packed_offset = -1;
  // With packed: the key's parts of at most 8 bytes, compared as numbers one after another: a
  // string's bytes highest first (a longer string in parts of 8), a binary number's value with
  // flip applied (its sign bit, for a signed one).
  struct Piece {
    std::uint8_t at = 0;  // in the key
    std::uint8_t length = 0;
    bool string = false;
    std::uint64_t flip = 0;
  };
  std::array<Piece, 16> pieces{};
  std::uint8_t piece_count = 0;
};

// The order of key, without its collating tables (the caller fills tables and the segments'
// table numbers).
KeyOrder make_key_order(const KeyDef& key);

// The little-endian number in the length (at most 8) bytes at p.
inline std::uint64_t load_le(const std::uint8_t* p, std::size_t length) {
  if (length == 4) {
    // The commonest length, which the compiler makes one load.
    return static_cast<std::uint64_t>(p[0]) | static_cast<std::uint64_t>(p[1]) << 8 |
           static_cast<std::uint64_t>(p[2]) << 16 | static_cast<std::uint64_t>(p[3]) << 24;
  }
  std::uint64_t v = 0;
  for (std::size_t i = length; i-- > 0;) v = v << 8 | p[i];
  return v;
}

// A key of one binary number as that number, which orders as the key does (the sign bit of a
// signed one flipped, so that two's complement orders as unsigned).
inline std::uint64_t whole_key(const KeyOrder& order, const std::uint8_t* key) {
  const std::size_t length = order.segments[0].length;
  std::uint64_t v = load_le(key, length);
  if (order.whole == KeyOrder::Whole::kSigned) v ^= std::uint64_t{1} << (length * 8 - 1);
  return v;
}

// Compares two keys given as their segments' bytes back to back (as index entries hold them):
// < 0, 0 or > 0. A key of one number is compared here, at every entry of a walk; any other
// segment by segment.
int compare_segments(const KeyOrder& order, const std::uint8_t* a, const std::uint8_t* b);
int compare_packed(const KeyOrder& order, const std::uint8_t* a, const std::uint8_t* b);
inline int compare_keys(const KeyOrder& order, const std::uint8_t* a, const std::uint8_t* b) {
  if (order.whole == KeyOrder::Whole::kNo) {
    return order.packed ? compare_packed(order, a, b) : compare_segments(order, a, b);
  }
  const std::uint64_t x = whole_key(order, a);
  const std::uint64_t y = whole_key(order, b);
  return (x > y) - (x < y);
}

// Copies a key of length bytes. Keys are mostly a few bytes long, for which a call of memcpy
// costs more than the copy: two fixed loads that may overlap take up to 8 bytes.
inline void copy_key(std::uint8_t* to, const std::uint8_t* from, std::size_t length) {
  if (length < 4 || length > 8) {
    std::memcpy(to, from, length);
    return;
  }
  std::uint32_t head = 0;
  std::uint32_t tail = 0;
  std::memcpy(&head, from, 4);
  std::memcpy(&tail, from + length - 4, 4);
  std::memcpy(to, &head, 4);
  std::memcpy(to + length - 4, &tail, 4);
}

// Whether the length (2 to 16) bytes at a and at b are the same: two fixed loads each that may
// overlap, cheaper than a call of memcmp for so few.
inline bool same_short_bytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t length) {
  auto differ = [&](auto word) {
    using Word = decltype(word);
    Word x = 0;
    Word y = 0;
    Word u = 0;
    Word v = 0;
    std::memcpy(&x, a, sizeof(Word));
    std::memcpy(&y, b, sizeof(Word));
    std::memcpy(&u, a + length - sizeof(Word), sizeof(Word));
    std::memcpy(&v, b + length - sizeof(Word), sizeof(Word));
    return ((x ^ y) | (u ^ v)) != 0;
  };
  if (length >= 8) return !differ(std::uint64_t{});
  if (length >= 4) return !differ(std::uint32_t{});
  return !differ(std::uint16_t{});
}

// Copies the key's segments out of a record, back to back, into key (key_length bytes).
void extract_key(const KeyOrder& order, const std::uint8_t* record, std::uint8_t* key);

// Whether an index entry's key bytes are those of the record, comparing only what counts of
// each segment: a zero-terminated string up to its zero, a length-prefixed string its length
// byte and that many bytes, anything else every byte.
bool entry_matches_segments(const KeyOrder& order, const std::uint8_t* entry_key,
                            const std::uint8_t* record);
inline bool entry_matches_record(const KeyOrder& order, const std::uint8_t* entry_key,
                                 const std::uint8_t* record) {
  // A key of one number is every byte of its one segment.
  if (order.whole != KeyOrder::Whole::kNo && order.segments[0].length == 4) {
    return std::memcmp(entry_key, record + order.segments[0].offset, 4) == 0;
  }
  if (order.packed_offset >= 0) {
    return same_short_bytes(entry_key, record + order.packed_offset, order.key_length);
  }
  return entry_matches_segments(order, entry_key, record);
}

// Whether the record manager leaves the record with these key bytes out of the index.
bool is_null_key(const KeyOrder& order, const std::uint8_t* key);

}  // namespace medrefs::engine

#endif  // MEDREFS_ENGINE_ENGINE_KEYS_H_
