// An index from a key to the number of the entry that holds it, for a table that grows one
// entry at a time. Two keys are one exactly when their bytes are the same. The index keeps no
// copy of a key: it asks the table for the key of an entry. It is open addressing over at least
// twice as many places as entries; each place keeps its key's hash, so that doubling the places
// when half of them are taken moves places without reading a key.
//
// Memory: 8 bytes a place, so between 16 and 32 bytes an entry (48 in all while doubling).
#ifndef MEDREFS_CHECK_KEY_INDEX_H_
#define MEDREFS_CHECK_KEY_INDEX_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace medrefs {

class KeyIndex {
 public:
  static constexpr std::uint32_t kNone = static_cast<std::uint32_t>(-1);

  KeyIndex();

  // The entry of key, or kNone. key_of(entry) gives the key the table holds for an entry.
  template <typename KeyOf>
  std::uint32_t find(std::string_view key, const KeyOf& key_of) const {
    return places_[place_of(key, hash_of(key), key_of)].entry;
  }

  // The entry of key; when there is none, entry is added for it and returned. key_of as for
  // find; it is not asked for entry itself.
  template <typename KeyOf>
  std::uint32_t find_or_add(std::string_view key, std::uint32_t entry, const KeyOf& key_of) {
    const std::uint32_t hash = hash_of(key);
    Place& place = places_[place_of(key, hash, key_of)];
    if (place.entry != kNone) return place.entry;
    place = {hash, entry};
    if (++entries_ * 2 > places_.size()) grow();
    return entry;
  }

  std::size_t size() const { return entries_; }

 private:
  struct Place {
    std::uint32_t hash = 0;
    std::uint32_t entry = kNone;  // kNone: a free place
  };
  static std::uint32_t hash_of(std::string_view key);

  // The place that holds key, or the free place where a probe for it ends.
  template <typename KeyOf>
  std::size_t place_of(std::string_view key, std::uint32_t hash, const KeyOf& key_of) const {
    for (std::size_t at = hash & mask_;; at = (at + 1) & mask_) {
      const Place& place = places_[at];
      if (place.entry == kNone) return at;
      if (place.hash == hash && key_of(place.entry) == key) return at;
    }
  }
  void grow();

  std::vector<Place> places_;
  std::size_t mask_;
  std::size_t entries_ = 0;
};

}  // namespace medrefs

#endif  // MEDREFS_CHECK_KEY_INDEX_H_
