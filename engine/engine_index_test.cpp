// The check of key 0's index at open, on a written index of several levels damaged at one
// entry: each entry is judged against the one before it, whether that one lies in the same leaf,
// in the leaf before or in a page above, and each record address against the slots of a page.
#include "engine/engine_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/engine_bytes.h"
#include "engine/engine_header.h"
#include "engine/engine_keys.h"
#include "engine/engine_pages.h"
#include "engine/status.h"
#include "tests/support/record_reading.h"
#include "writer/record_writer.h"

namespace medrefs::engine {
namespace {

constexpr std::size_t kPageSize = 512;
// A pre-6 index page: the u16 entry count at +06, the right child at +08, the entries from +0C:
// child, 4 key bytes, record address (each child and address high word first).
constexpr std::size_t kCount = 0x06;
constexpr std::size_t kFirstEntry = 0x0C;
constexpr std::size_t kEntry = 12;
constexpr std::uint32_t kNone = 0xFFFFFFFFu;

std::uint32_t get_sw32(const std::string& b, std::size_t at) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + i])); };
  return (byte(0) | byte(1) << 8) << 16 | (byte(2) | byte(3) << 8);
}
void put_sw32(std::string& b, std::size_t at, std::uint32_t v) {
  const std::uint32_t words[2] = {v >> 16, v & 0xFFFF};
  for (std::size_t w = 0; w < 2; ++w) {
    b[at + 2 * w] = static_cast<char>(words[w] & 0xFF);
    b[at + 2 * w + 1] = static_cast<char>(words[w] >> 8);
  }
}
void put_key(std::string& b, std::size_t at, std::int32_t key) {
  for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<char>((static_cast<std::uint32_t>(key) >> (8 * i)) & 0xFF);
}

// An index page of the written file, as the tests find their way in it.
struct IndexPage {
  std::size_t at = 0;  // its offset in the file
  std::size_t count = 0;
  bool leaf = true;
  std::size_t entry(std::size_t i) const { return at + kFirstEntry + i * kEntry; }
};

// 3000 records keyed 1 to 3000 (a signed 4-byte number) in 512-byte pages: 41 entries a page,
// so the index has leaves under a page or two above them.
struct Written {
  std::string bytes;
  std::vector<IndexPage> leaves;  // in key order
  std::vector<IndexPage> inner;
};

Written write_index() {
  writer::FileDescription d;
  d.page_size = kPageSize;
  d.record_length = 16;
  d.keys.push_back({{{0, 4, writer::KeyType::kInteger}}, 0});
  std::vector<std::string> records;
  for (std::int32_t i = 1; i <= 3000; ++i) {
    std::string r(16, 'r');
    put_key(r, 0, i);
    records.push_back(r);
  }
  Written w;
  const writer::WrittenFile file = write_for_test(d, records);
  w.bytes = file.bytes;
  for (const std::uint32_t number : file.map.index_pages.at(0)) {
    IndexPage page;
    page.at = number * kPageSize;
    page.count = static_cast<std::uint8_t>(w.bytes[page.at + kCount]) |
                 static_cast<std::size_t>(static_cast<std::uint8_t>(w.bytes[page.at + kCount + 1])) << 8;
    page.leaf = get_sw32(w.bytes, page.at + 8) == kNone;
    for (std::size_t i = 0; i < page.count; ++i) page.leaf = page.leaf && get_sw32(w.bytes, page.entry(i)) == kNone;
    (page.leaf ? w.leaves : w.inner).push_back(page);
  }
  auto first_key = [&](const IndexPage& p) { return get_sw32(w.bytes, p.entry(0) + 4); };
  std::sort(w.leaves.begin(), w.leaves.end(),
            [&](const IndexPage& a, const IndexPage& b) { return first_key(a) < first_key(b); });
  return w;
}

struct Checked {
  std::int16_t status = -1;
  std::string why;
};

Checked check_index(const std::string& bytes) {
  Checked checked;
  std::unique_ptr<FileBytes> file = make_memory_bytes(bytes);
  FileHeader header;
  std::string why;
  if (read_file_header(*file, header, why) != kStatusSuccess) return {-1, why};
  PageAccess pages(*file, header);
  if (pages.load() != kStatusSuccess) return {-1, pages.why()};
  checked.status = check_key0_index(pages, make_key_order(header.keys.front()));
  if (checked.status != kStatusSuccess) checked.why = pages.why();
  return checked;
}

constexpr const char* kOutOfOrder = "the keys of the index are out of order";
constexpr const char* kNoSlot = "an index entry names no record slot";

struct Case {
  const char* name;
  std::function<void(Written&)> damage;
  std::int16_t status;
  const char* why;
};

TEST(IndexCheck, JudgesEachEntryAgainstTheOneBeforeItWhereverThatOneLies) {
  const Written sound = write_index();
  ASSERT_GE(sound.leaves.size(), 10u);
  ASSERT_FALSE(sound.inner.empty());
  const IndexPage& leaf = sound.leaves[4];
  ASSERT_GE(leaf.count, 4u);
  const Case cases[] = {
      {"sound", [](Written&) {}, kStatusSuccess, ""},
      {"the very first entry holds the smallest key",
       [](Written& w) { put_key(w.bytes, w.leaves[0].entry(0) + 4, INT32_MIN); }, kStatusSuccess, ""},
      {"a key in a leaf above the one after it",
       [&](Written& w) {
         put_key(w.bytes, leaf.entry(1) + 4, static_cast<std::int32_t>(get_sw32(w.bytes, leaf.entry(2) + 4)) + 1);
       },
       kStatusIoError, kOutOfOrder},
      {"a leaf's last key equal to the one before it",
       [&](Written& w) {
         const std::size_t last = leaf.count - 1;
         put_key(w.bytes, leaf.entry(last) + 4, static_cast<std::int32_t>(get_sw32(w.bytes, leaf.entry(last - 1) + 4)));
       },
       kStatusIoError, kOutOfOrder},
      {"a leaf's first key below the key before it, in another page",
       [&](Written& w) { put_key(w.bytes, leaf.entry(0) + 4, 1); }, kStatusIoError, kOutOfOrder},
      {"the first key of the last leaf below the key before it",
       [](Written& w) { put_key(w.bytes, w.leaves.back().entry(0) + 4, 2); }, kStatusIoError, kOutOfOrder},
      {"a key of a page above the leaves below the leaf before it",
       [](Written& w) { put_key(w.bytes, w.inner[0].entry(0) + 4, 1); }, kStatusIoError, kOutOfOrder},
      {"a leaf's address between two slots",
       [&](Written& w) { put_sw32(w.bytes, leaf.entry(2) + 8, get_sw32(w.bytes, leaf.entry(2) + 8) + 1); },
       kStatusIoError, kNoSlot},
      {"the last address of the last leaf on a page past the file",
       [](Written& w) {
         const IndexPage& last = w.leaves.back();
         const auto past = static_cast<std::uint32_t>(w.bytes.size() / kPageSize * kPageSize + 6);
         put_sw32(w.bytes, last.entry(last.count - 1) + 8, past);
       },
       kStatusIoError, kNoSlot},
      {"an address of a page above the leaves on the header page",
       [](Written& w) { put_sw32(w.bytes, w.inner[0].entry(0) + 8, 6); }, kStatusIoError, kNoSlot},
  };
  for (const Case& c : cases) {
    Written damaged = sound;
    c.damage(damaged);
    const Checked checked = check_index(damaged.bytes);
    EXPECT_EQ(checked.status, c.status) << c.name;
    EXPECT_EQ(checked.why, c.why) << c.name;
  }
}

}  // namespace
}  // namespace medrefs::engine
