// Key 0 as the engine compares it: the values of its segments, in the order the record manager
// keeps them, and the test that an index entry carries the key bytes of its record.
#ifndef MEDREFS_ENGINE_ENGINE_KEYS_H_
#define MEDREFS_ENGINE_ENGINE_KEYS_H_

#include <array>
#include <cstdint>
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
};

// The order of key, without its collating tables (the caller fills tables and the segments'
// table numbers).
KeyOrder make_key_order(const KeyDef& key);

// Compares two keys given as their segments' bytes back to back (as index entries hold them):
// < 0, 0 or > 0.
int compare_keys(const KeyOrder& order, const std::uint8_t* a, const std::uint8_t* b);

// Copies the key's segments out of a record, back to back, into key (key_length bytes).
void extract_key(const KeyOrder& order, const std::uint8_t* record, std::uint8_t* key);

// Whether an index entry's key bytes are those of the record, comparing only what counts of
// each segment: a zero-terminated string up to its zero, a length-prefixed string its length
// byte and that many bytes, anything else every byte.
bool entry_matches_record(const KeyOrder& order, const std::uint8_t* entry_key,
                          const std::uint8_t* record);

// Whether the record manager leaves the record with these key bytes out of the index.
bool is_null_key(const KeyOrder& order, const std::uint8_t* key);

}  // namespace medrefs::engine

#endif  // MEDREFS_ENGINE_ENGINE_KEYS_H_
