/*
 * Sizes the array of places once and fills it by linear probing, starting from the low bits of a
 * name's hash.
 */
#include "script/text_index.h"

#include <bit>
#include <functional>

namespace medrefs {

// A power of two lets mask_ wrap a probe: 3 rows give 8 places, mask 7.
TextIndex::TextIndex(std::size_t rows)
    : places_(std::bit_ceil(2 * rows + 2)), mask_(places_.size() - 1), rows_(rows) {}

std::uint32_t TextIndex::hash_of(std::string_view name) {
  return static_cast<std::uint32_t>(std::hash<std::string_view>{}(name));
}

void TextIndex::add(std::string_view name, std::size_t row) {
  if (added_ == rows_) return;
  const std::uint32_t hash = hash_of(name);
  std::size_t at = hash & mask_;
  while (places_[at].row != 0) at = (at + 1) & mask_;
  places_[at] = {hash, static_cast<std::uint32_t>(row + 1)};
  ++added_;
}

}  // namespace medrefs
