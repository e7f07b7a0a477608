// The shape of the writer's B-trees, and the descriptions it refuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "writer/record_writer.h"
#include "writer/record_writer_internal.h"

namespace medrefs::writer {
namespace {

using detail::IndexNode;
using ::testing::HasSubstr;

// Walks the tree in order, collecting the entries and the depth of every leaf.
void walk(const std::vector<IndexNode>& nodes, std::uint32_t node, std::size_t depth,
          std::vector<std::uint32_t>& entries, std::vector<std::size_t>& leaf_depths) {
  // A child number outside the tree throws here instead of reading past the vector.
  const IndexNode& n = nodes.at(node);
  // A node without children is a leaf. The root of an empty tree ends here too, adding no entries
  // and one leaf at depth 0.
  if (n.children.empty()) {
    entries.insert(entries.end(), n.entries.begin(), n.entries.end());
    leaf_depths.push_back(depth);
    return;
  }
  // The loop takes child i before entry i and leaves one child for the end, so the counts must
  // match before any child is indexed. A failure returns from this call only; the callers go on
  // with their own nodes.
  ASSERT_EQ(n.children.size(), n.entries.size() + 1);
  for (std::size_t i = 0; i < n.entries.size(); ++i) {
    walk(nodes, n.children[i], depth + 1, entries, leaf_depths);
    entries.push_back(n.entries[i]);
  }
  walk(nodes, n.children.back(), depth + 1, entries, leaf_depths);
}

// Each tree is flattened by walk and checked for order, depth and fill.
TEST(RecordWriterBtree, EveryEntryOnceInOrderWithAllLeavesAtOneDepth) {
  struct Case {
    std::size_t count;
    std::size_t per_page;
    std::size_t depth;  // levels below the root
  };
  // Most counts sit on either side of a full tree. With p entries a page and d levels below the
  // root, a tree holds at most (p + 1)^(d + 1) - 1 entries: 8 and 26 for p = 2, 1763 for p = 41 at
  // d = 1, and 116280 for p = 340. One entry more needs another level.
  const Case cases[] = {{0, 2, 0},     {1, 2, 0},        {2, 2, 0},       {3, 2, 1},
                        {8, 2, 1},     {9, 2, 2},        {26, 2, 2},      {27, 2, 3},
                        {41, 41, 0},   {42, 41, 1},      {1763, 41, 1},   {1764, 41, 2},
                        {3000, 41, 2}, {116280, 340, 1}, {116281, 340, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " entries, " + std::to_string(c.per_page) + " a page");
    const std::vector<IndexNode> nodes = detail::shape_btree(c.count, c.per_page);
    std::vector<std::uint32_t> entries;
    std::vector<std::size_t> leaf_depths;
    walk(nodes, 0, 0, entries, leaf_depths);
    // Entry numbers are positions in key order, so a correct walk gives 0 to count - 1. Comparing
    // whole vectors catches a lost, repeated or misplaced entry alike.
    std::vector<std::uint32_t> all(c.count);
    for (std::size_t i = 0; i < c.count; ++i) all[i] = static_cast<std::uint32_t>(i);
    EXPECT_EQ(entries, all);
    // The expected vector takes its size from the leaves found, so this checks the depth of each
    // leaf, not how many there are.
    EXPECT_EQ(leaf_depths, std::vector<std::size_t>(leaf_depths.size(), c.depth));
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      EXPECT_LE(nodes[i].entries.size(), c.per_page) << "node " << i;
      // Only the root of an empty tree is empty; the others are at least about half full.
      if (c.count > 0) {
        // For 41 a page a node below the root needs 20 entries: 20 * 2 + 2 is 42, while 19 gives
        // only 40.
        EXPECT_GE(nodes[i].entries.size() * 2 + 2, i == 0 ? 2 : c.per_page) << "node " << i;
      }
    }
  }
}

// The local order on pages of three slots: full pages reversed and swapped in pairs, a page
// without a full partner reversed in place.
TEST(RecordWriterPlacement, LocalOrderReversesPagesAndSwapsThemInPairs) {
  struct Case {
    std::size_t count;
    std::vector<std::size_t> physical;  // the record in each slot, front to back
  };
  // With ten records the pages hold 0-2, 3-5, 6-8 and 9. The first two are full, so they are
  // reversed and change places. The third is full but its partner is not, so it becomes 8, 7, 6
  // where it stands, and 9 stays last. With fourteen, the short last page turns 12, 13 into 13,
  // 12.
  const Case cases[] = {
      {0, {}},
      {2, {1, 0}},
      {3, {2, 1, 0}},
      {6, {5, 4, 3, 2, 1, 0}},
      {7, {5, 4, 3, 2, 1, 0, 6}},
      {10, {5, 4, 3, 2, 1, 0, 8, 7, 6, 9}},
      {14, {5, 4, 3, 2, 1, 0, 11, 10, 9, 8, 7, 6, 13, 12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " records");
    FileDescription d;
    d.record_length = 168;  // (512 - 6) / 168: three slots a page
    d.keys.push_back(KeyDescription{{KeySegment{0, 4, KeyType::kUnsignedBinary}}, 0});
    d.placement = Placement::kLocal;
    std::vector<std::string> records;
    for (std::size_t i = 0; i < c.count; ++i) {
      std::string record(168, ' ');
      // Only the lowest byte of the little-endian key varies; the other three are blanks in every
      // record. The keys are therefore distinct and rise with i, as long as the count stays within
      // 256.
      record[0] = static_cast<char>(i);
      records.push_back(record);
    }
    WrittenFile file;
    std::string error;
    ASSERT_TRUE(write_record_file(d, records, file, error)) << error;
    // Starts as the record numbers and is sorted by where each record landed in the file, so
    // position k ends up holding the record in the k-th used slot.
    std::vector<std::size_t> physical(c.count);
    std::iota(physical.begin(), physical.end(), std::size_t{0});
    std::sort(physical.begin(), physical.end(), [&](std::size_t a, std::size_t b) {
      return file.map.record_offsets[a] < file.map.record_offsets[b];
    });
    EXPECT_EQ(physical, c.physical);
  }
}

// The random order: every record in some slot, in an order that only the seed decides.
TEST(RecordWriterPlacement, RandomOrderIsAShuffleTheSeedDecides) {
  std::vector<std::string> records;
  for (std::size_t i = 0; i < 500; ++i) {
    std::string record(8, ' ');
    // Low byte first, to match the little-endian key. One byte could not number 500 records, and a
    // repeated value would be refused in this unique key.
    record[0] = static_cast<char>(i & 0xFF);
    record[1] = static_cast<char>(i >> 8);
    records.push_back(record);
  }
  // Writes the same records with the given seed and returns their order in the file together with
  // its bytes. The check inside is an EXPECT because an ASSERT returns without a value, which a
  // lambda with a result cannot do.
  auto physical_order = [&](std::uint64_t seed) {
    FileDescription d;
    d.record_length = 8;
    d.keys.push_back(KeyDescription{{KeySegment{0, 2, KeyType::kUnsignedBinary}}, 0});
    d.placement = Placement::kRandom;
    d.seed = seed;
    WrittenFile file;
    std::string error;
    EXPECT_TRUE(write_record_file(d, records, file, error)) << error;
    std::vector<std::size_t> physical(records.size());
    std::iota(physical.begin(), physical.end(), std::size_t{0});
    std::sort(physical.begin(), physical.end(), [&](std::size_t a, std::size_t b) {
      return file.map.record_offsets.at(a) < file.map.record_offsets.at(b);
    });
    return std::make_pair(physical, file.bytes);
  };
  const auto [first, bytes] = physical_order(1);
  std::vector<std::size_t> in_order(records.size());
  std::iota(in_order.begin(), in_order.end(), std::size_t{0});
  // A writer that ignored the placement would leave the records as inserted and fail here.
  EXPECT_NE(first, in_order);
  EXPECT_TRUE(std::is_permutation(first.begin(), first.end(), in_order.begin()));
  // Neighbours in insertion order land apart: few of them share a page of 63 slots.
  std::size_t neighbours_apart = 0;
  // a and b are ranks in file order, and dividing by 63 turns a rank into a page. In insertion
  // order only 7 of the 499 neighbouring pairs straddle a page boundary; spread at random over
  // eight pages, about seven in eight do. The bound of 250 lies well between the two.
  for (std::size_t i = 1; i < first.size(); ++i) {
    const auto a = std::find(first.begin(), first.end(), i - 1) - first.begin();
    const auto b = std::find(first.begin(), first.end(), i) - first.begin();
    if (a / 63 != b / 63) ++neighbours_apart;
  }
  EXPECT_GT(neighbours_apart, first.size() / 2);
  // One seed must repeat the whole file byte for byte, while another seed need only change the
  // order.
  EXPECT_EQ(physical_order(1).second, bytes);
  EXPECT_NE(physical_order(2).first, first);
}

// The base that each refusal case changes: a pre-6 file with one unique 4-byte key at the front of
// 8-byte records.
FileDescription valid_description() {
  FileDescription d;
  d.record_length = 8;
  d.keys.push_back(KeyDescription{{KeySegment{0, 4, KeyType::kInteger}}, 0});
  return d;
}

// Each case spoils one working description and looks for a part of the message, so a refusal for
// some other reason does not pass.
TEST(RecordWriterRefuses, DescriptionsNoFileCanHold) {
  struct Case {
    const char* name;
    // Receives the records as well, since some faults lie in them and some changes to the
    // description need records to match.
    std::function<void(FileDescription&, std::vector<std::string>&)> change;
    const char* message;
  };
  const Case cases[] = {
      {"page size 768", [](FileDescription& d, auto&) { d.page_size = 768; }, "page size"},
      {"page size 8192", [](FileDescription& d, auto&) { d.page_size = 8192; }, "page size"},
      {"a 6.x version in a pre-6 file", [](FileDescription& d, auto&) { d.version = 0x0600; },
       "version"},
      {"a pre-6 version in a 6.x file",
       [](FileDescription& d, auto&) { d.format = FileFormat::kV6; }, "version"},
      {"a segment past the fixed part",
       [](FileDescription& d, auto&) { d.keys[0].segments[0].offset = 6; }, "outside"},
      {"a slot wider than a page",
       [](FileDescription& d, auto&) {
         // With the 6 bytes at the start of a page this makes 516, more than the 512 available.
         d.record_length = 510;
         d.keys.clear();
       },
       "does not fit a page"},
      {"a key too long for the page",
       [](FileDescription& d, auto& r) {
         d.record_length = 400;
         d.keys[0].segments[0] = KeySegment{0, 250, KeyType::kString};
         // The records grow with record_length, so that their length is not what gets refused.
         for (std::string& record : r) record.resize(400, ' ');
       },
       "too long"},
      {"nine segments in a 512-byte control record",
       [](FileDescription& d, auto&) {
         d.keys[0].segments.assign(9, KeySegment{0, 1, KeyType::kString});
       },
       "do not fit"},
      {"an ACS the file does not have",
       [](FileDescription& d, auto&) { d.keys[0].segments[0].flags = kSegmentAcs; }, "ACS"},
      {"a float of 3 bytes",
       [](FileDescription& d, auto&) {
         d.keys[0].segments[0] = KeySegment{0, 3, KeyType::kFloat};
       },
       "4 or 8"},
      {"a record of the wrong length", [](FileDescription&, auto& r) { r[1].push_back('x'); },
       "record 1 has 9 bytes"},
      {"one value twice in a unique key", [](FileDescription&, auto& r) { r[2] = r[0]; },
       "same value"},
      {"a slot order that leaves a record out",
       [](FileDescription& d, auto&) {
         // Record 2 gets no slot. The third entry is a free slot, so the list is as long as the
         // records and only its content is wrong.
         d.slot_order = {0, 1, kFreeSlot};
       },
       "leaves a record out"},
      {"a slot order that names a record twice",
       [](FileDescription& d, auto&) {
         d.slot_order = {0, 1, 2, 2};
       },
       "twice"},
      {"stale pages in a pre-6 file", [](FileDescription& d, auto&) { d.stale_pages = 1; },
       "stale"},
      {"more stale pages than data pages",
       [](FileDescription& d, auto&) {
         // Moves the file to 6.x, where stale pages are allowed, so that their number is what is
         // refused: three 8-byte records fill only one data page.
         d.format = FileFormat::kV6;
         d.version = 0x0600;
         d.stale_pages = 2;
       },
       "stale"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileDescription d = valid_description();
    // The explicit length keeps the zero bytes of the key; without it the string would end after
    // its first byte. The keys are 1, 2 and 3.
    std::vector<std::string> records = {std::string("\1\0\0\0abcd", 8),
                                        std::string("\2\0\0\0abcd", 8),
                                        std::string("\3\0\0\0abcd", 8)};
    WrittenFile file;
    std::string error;
    // The unchanged description must be accepted first, so the refusal below can come only from
    // the change.
    ASSERT_TRUE(write_record_file(d, records, file, error)) << error;
    c.change(d, records);
    EXPECT_FALSE(write_record_file(d, records, file, error));
    EXPECT_THAT(error, HasSubstr(c.message));
  }
}

}  // namespace
}  // namespace medrefs::writer
