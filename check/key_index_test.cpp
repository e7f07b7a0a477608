/*
 * Checks the index against a vector of strings that acts as the table owning the keys. Indexed
 * offers each key the number it would get in that vector, and stores the key only when the index
 * hands that number back. One test runs through several doublings, the other tells nearly equal
 * keys apart.
 */
#include "check/key_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace medrefs {
namespace {

// A table of keys and its index, filled from entry 0 upward.
struct Indexed {
  std::uint32_t find(std::string_view key) const {
    return index.find(key, [this](std::uint32_t e) -> std::string_view { return keys[e]; });
  }
  std::uint32_t add(const std::string& key) {
    const auto next = static_cast<std::uint32_t>(keys.size());
    const std::uint32_t entry =
        index.find_or_add(key, next, [this](std::uint32_t e) -> std::string_view {
          return keys[e];
        });
    // Only a new key returns next; a known one returns a smaller number, so keys and index stay in
    // step.
    if (entry == next) keys.push_back(key);
    return entry;
  }
  std::vector<std::string> keys;
  KeyIndex index;
};

TEST(KeyIndex, EveryKeyKeepsItsEntryWhileThePlacesDouble) {
  Indexed table;
  constexpr std::uint32_t kKeys = 5000;  // the places double several times
  // Keys 513, 1025, 2049 and 4097 each set off a doubling, taking 1024 places to 16384.
  for (std::uint32_t i = 0; i < kKeys; ++i) {
    ASSERT_EQ(table.add("pic" + std::to_string(i)), i);
  }
  EXPECT_EQ(table.index.size(), kKeys);
  for (std::uint32_t i = 0; i < kKeys; ++i) {
    EXPECT_EQ(table.find("pic" + std::to_string(i)), i);
    EXPECT_EQ(table.add("pic" + std::to_string(i)), i);  // found, not added again
  }
  EXPECT_EQ(table.index.size(), kKeys);
  EXPECT_EQ(table.find("pic" + std::to_string(kKeys)), KeyIndex::kNone);
}

TEST(KeyIndex, KeysThatDifferInOneByteAreDifferentKeys) {
  Indexed table;
  EXPECT_EQ(table.find(""), KeyIndex::kNone);
  table.add("0picvar");
  // Built with an explicit size, since a string made from a plain char pointer would end before
  // the NUL.
  const char with_nul[] = {'0', 'p', 'i', 'c', 'v', 'a', 'r', '\0'};
  const std::string near_keys[] = {"0PicVar", "0picvar ", " 0picvar", "0picva", "1picvar",
                                   std::string(with_nul, sizeof with_nul), ""};
  for (const std::string& key : near_keys) {
    EXPECT_EQ(table.find(key), KeyIndex::kNone) << key;
  }
  for (const std::string& key : near_keys) table.add(key);
  EXPECT_EQ(table.find("0picvar"), 0u);
  for (std::size_t i = 0; i < std::size(near_keys); ++i) {
    EXPECT_EQ(table.find(near_keys[i]), i + 1) << near_keys[i];
  }
}

}  // namespace
}  // namespace medrefs
