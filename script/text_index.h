// An index from a name to the row of a fixed table that holds it, so that finding a name costs
// the same whichever row it is in. Two names are one key exactly when text_equal holds. The
// index keeps no copy of a name: it asks the table for the text of a row. It is open addressing
// over at least twice as many places as the table has rows, fixed at construction, so a probe
// meets a free place soon and nothing is ever moved or grown.
#ifndef MEDREFS_SCRIPT_TEXT_INDEX_H_
#define MEDREFS_SCRIPT_TEXT_INDEX_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "script/text.h"

namespace medrefs {

class TextIndex {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  // An index for a table of `rows` rows, numbered from 0.
  explicit TextIndex(std::size_t rows);

  // The row under which name was added, or kNone. name_of(row) gives the text the table holds
  // in that row.
  template <typename NameOf>
  std::size_t find(std::string_view name, const NameOf& name_of) const {
    const std::uint32_t hash = hash_of(name);
    for (std::size_t at = hash & mask_;; at = (at + 1) & mask_) {
      const Place& place = places_[at];
      if (place.row == 0) return kNone;
      if (place.hash == hash && text_equal(name_of(place.row - 1), name)) return place.row - 1;
    }
  }

  // Adds name under row; the caller has found it absent. Once every row is added, further names
  // are ignored, so a probe always ends.
  void add(std::string_view name, std::size_t row);

 private:
  struct Place {
    std::uint32_t hash = 0;
    std::uint32_t row = 0;  // the row + 1; 0: a free place
  };
  static std::uint32_t hash_of(std::string_view name);

  std::vector<Place> places_;
  std::size_t mask_;
  std::size_t rows_;
  std::size_t added_ = 0;
};

}  // namespace medrefs

#endif  // MEDREFS_SCRIPT_TEXT_INDEX_H_
