/*
 * Sets the starting number of places, hashes keys and rehouses every entry once find_or_add fills
 * more than half the places.
 */
#include "check/key_index.h"

#include <functional>

namespace medrefs {
namespace {

// Must be a power of two: hash & mask_ reaches every place only then.
constexpr std::size_t kFirstPlaces = 1024;

}  // namespace

KeyIndex::KeyIndex() : places_(kFirstPlaces), mask_(kFirstPlaces - 1) {}

std::uint32_t KeyIndex::hash_of(std::string_view key) {
  return static_cast<std::uint32_t>(std::hash<std::string_view>{}(key));
}

void KeyIndex::grow() {
  std::vector<Place> old(places_.size() * 2);
  old.swap(places_);
  mask_ = places_.size() - 1;
  for (const Place& place : old) {
    if (place.entry == kNone) continue;
    std::size_t at = place.hash & mask_;
    while (places_[at].entry != kNone) at = (at + 1) & mask_;
    places_[at] = place;
  }
}

}  // namespace medrefs
