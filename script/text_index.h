// Hashing and equality by the text rules, for the indexes that find a name without a search:
// two texts are one key exactly when text_equal holds. Both take any text (transparent), so a
// lookup by string_view makes no copy.
#ifndef MEDREFS_SCRIPT_TEXT_INDEX_H_
#define MEDREFS_SCRIPT_TEXT_INDEX_H_

#include <cstddef>
#include <functional>
#include <string_view>

#include "script/text.h"

namespace medrefs {

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const {
    return std::hash<std::string_view>{}(text);
  }
};

struct TextEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return text_equal(a, b); }
};

}  // namespace medrefs

#endif  // MEDREFS_SCRIPT_TEXT_INDEX_H_
