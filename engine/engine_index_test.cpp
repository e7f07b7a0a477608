// The check of key 0's index at open, on a written index of several levels damaged at one
// entry: each entry is judged against the one before it, whether that one lies in the same leaf,
// in the leaf before or in a page above, and each record address against the slots of a page.
#include "engine/engine_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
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

// Every edit of a written index turns a page number into a file offset by multiplying with this,
// and the 12 bytes before the entries leave 500 for them, which is 41 entries of 12 bytes and 8
// bytes over.
constexpr std::size_t kPageSize = 512;
// A pre-6 index page: the u16 entry count at +06, the right child at +08, the entries from +0C:
// child, 4 key bytes, record address (each child and address high word first).
constexpr std::size_t kCount = 0x06;
constexpr std::size_t kFirstEntry = 0x0C;
constexpr std::size_t kEntry = 12;
// The child reference that leads nowhere; a page in which each reference has this value is a leaf.
constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// The 16-bit halves are stored high one first, but each half low byte first: the bytes 01 00 02 00
// give 0x00010002. Each char goes through uint8_t so that a byte above 0x7F is not sign-extended
// into the bits above it.
std::uint32_t get_sw32(const std::string& b, std::size_t at) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + i])); };
  return (byte(0) | byte(1) << 8) << 16 | (byte(2) | byte(3) << 8);
}
// The inverse of get_sw32(): 0x00010002 becomes 01 00 02 00. It overwrites four bytes in place, so
// every other offset in the file stays valid.
void put_sw32(std::string& b, std::size_t at, std::uint32_t v) {
  const std::uint32_t words[2] = {v >> 16, v & 0xFFFF};
  for (std::size_t w = 0; w < 2; ++w) {
    b[at + 2 * w] = static_cast<char>(words[w] & 0xFF);
    b[at + 2 * w + 1] = static_cast<char>(words[w] >> 8);
  }
}
// Keys lie low byte first throughout, unlike the children and addresses beside them: 300 is stored
// as 2C 01 00 00. Reading one with get_sw32() gives another number.
std::int32_t get_key(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + i])) << (8 * i);
  return static_cast<std::int32_t>(v);
}
// The key is shifted as an unsigned number so that negative keys come out as their two's
// complement bytes: INT32_MIN is written as 00 00 00 80.
void put_key(std::string& b, std::size_t at, std::int32_t key) {
  for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<char>((static_cast<std::uint32_t>(key) >> (8 * i)) & 0xFF);
}

// An index page of the written file, as the tests find their way in it.
struct IndexPage {
  std::size_t at = 0;  // its offset in the file
  std::size_t count = 0;
  bool leaf = true;
  // Gives a file offset, not one within the page: the child is there, the key 4 bytes on and the
  // record address 8 bytes on.
  std::size_t entry(std::size_t i) const { return at + kFirstEntry + i * kEntry; }
};

// 3000 records keyed 1 to 3000 (a signed 4-byte number) in 512-byte pages: 41 entries a page,
// so the index has leaves under a page or two above them.
struct Written {
  std::string bytes;
  std::vector<IndexPage> leaves;  // in key order
  std::vector<IndexPage> inner;
  std::uint32_t root = 0;  // its page
};

// Builds the file in memory, then reads its index pages back from the bytes to learn which are
// leaves and how many entries each holds. The tests need those places to damage one chosen entry.
Written write_index(std::int32_t count = 3000) {
  writer::FileDescription d;
  d.page_size = kPageSize;
  d.record_length = 16;
  // One key of a single 4-byte integer at the record's start. It has no duplicate flag, so its
  // index must ascend strictly and two equal neighbours count as out of order.
  d.keys.push_back({{{0, 4, writer::KeyType::kInteger}}, 0});
  std::vector<std::string> records;
  for (std::int32_t i = 1; i <= count; ++i) {
    std::string r(16, 'r');
    put_key(r, 0, i);
    records.push_back(r);
  }
  Written w;
  const writer::WrittenFile file = write_for_test(d, records);
  w.bytes = file.bytes;
  // The first page listed for key 0 is taken as the root; find_halves() later finds it among the
  // inner pages by its offset.
  w.root = file.map.index_pages.at(0).front();
  for (const std::uint32_t number : file.map.index_pages.at(0)) {
    IndexPage page;
    page.at = number * kPageSize;
    page.count = static_cast<std::uint8_t>(w.bytes[page.at + kCount]) |
                 static_cast<std::size_t>(static_cast<std::uint8_t>(w.bytes[page.at + kCount + 1])) << 8;
    // The right child alone does not decide: one child below any entry makes the page an inner
    // one, hence the loop over the entries too.
    page.leaf = get_sw32(w.bytes, page.at + 8) == kNone;
    for (std::size_t i = 0; i < page.count; ++i) page.leaf = page.leaf && get_sw32(w.bytes, page.entry(i)) == kNone;
    (page.leaf ? w.leaves : w.inner).push_back(page);
  }
  // Read with its halves swapped, a key below 65536 appears as itself times 65536: 300 gives 300 *
  // 65536. The order of the keys is unchanged by that, which is all the sort needs.
  auto first_key = [&](const IndexPage& p) { return get_sw32(w.bytes, p.entry(0) + 4); };
  // The tests pick leaves by position and rely on neighbours in the vector being neighbours in key
  // order, so the order in which the file's map lists the pages is not relied on.
  std::sort(w.leaves.begin(), w.leaves.end(),
            [&](const IndexPage& a, const IndexPage& b) { return first_key(a) < first_key(b); });
  return w;
}

// A status of -1 means that the index check was not reached, because the header could not be read
// or the pages not loaded. No case expects it, so such a failure cannot pass for detected damage.
struct Checked {
  std::int16_t status = -1;
  std::string why;
};

// Runs the steps of an open in the order they depend on each other: the header, the page access
// built on it, then the check. With 3000 records and the default options the index is below the
// size from which it is walked in parts.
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

// Compared in full with the text the check leaves in why(), so a change of wording there has to be
// made here as well.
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
  // The damaged leaf is the fifth, so it needs leaves on both sides, and the cases touch its
  // entries 0, 1, 2 and the last two. These assertions stop the test before an index of another
  // shape makes the offsets meaningless.
  ASSERT_GE(sound.leaves.size(), 10u);
  ASSERT_FALSE(sound.inner.empty());
  const IndexPage& leaf = sound.leaves[4];
  ASSERT_GE(leaf.count, 4u);
  // INT32_MIN as the first key must pass: the first entry has none before it, so the check may not
  // start by comparing it with an assumed smallest key.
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
         // Equality is the edge of the strict order: a check that rejected only a smaller key
         // would let this through.
         put_key(w.bytes, leaf.entry(last) + 4, get_key(w.bytes, leaf.entry(last - 1) + 4));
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
         // Offset 6 in the first page beyond the file: for a file of 100 pages, 51200 + 6 = 51206.
         const auto past = static_cast<std::uint32_t>(w.bytes.size() / kPageSize * kPageSize + 6);
         put_sw32(w.bytes, last.entry(last.count - 1) + 8, past);
       },
       kStatusIoError, kNoSlot},
      {"an address of a page above the leaves on the header page",
       [](Written& w) { put_sw32(w.bytes, w.inner[0].entry(0) + 8, 6); }, kStatusIoError, kNoSlot},
  };
  for (const Case& c : cases) {
    // Each case damages its own copy, so no damage carries over. The offsets taken from the sound
    // index hold for the copy because the edits never change its length.
    Written damaged = sound;
    c.damage(damaged);
    const Checked checked = check_index(damaged.bytes);
    EXPECT_EQ(checked.status, c.status) << c.name;
    // Both kinds of damage end in the same status, and only the text tells an order fault from a
    // bad address.
    EXPECT_EQ(checked.why, c.why) << c.name;
  }
}

// The check in parts at once, against the walk from the first entry to the last.
struct BothWays {
  Checked parts;
  bool parts_taken = false;
  Checked one_walk;
};

// Returns with the statuses still at -1 when the file cannot be opened at all; both ways then
// agree and parts_taken stays false.
BothWays check_both_ways(const std::string& bytes, std::size_t parts = 2) {
  BothWays both;
  std::unique_ptr<FileBytes> file = make_memory_bytes(bytes);
  FileHeader header;
  std::string why;
  if (read_file_header(*file, header, why) != kStatusSuccess) return both;
  const KeyOrder order = make_key_order(header.keys.front());
  for (const bool in_parts : {true, false}) {
    // A page access for each way, so that the pages and the why() text of the first run cannot
    // influence the second.
    PageAccess pages(*file, header);
    if (pages.load() != kStatusSuccess) return both;
    Checked& checked = in_parts ? both.parts : both.one_walk;
    IndexCheckOptions options;
    // These settings lift the limits on size and processors, so that a small index is parted on
    // any machine the test runs on.
    options.parts_from_records = 0;
    options.parts = parts;
    options.parts_on_one_processor = true;
    options.parts_taken = &both.parts_taken;
    checked.status = in_parts ? check_key0_index(pages, order, options) : check_key0_index_in_one_walk(pages, order);
    if (checked.status != kStatusSuccess) checked.why = pages.why();
  }
  return both;
}

// The pre-6 header's record count.
constexpr std::size_t kRecordCount = 0x1A;

// Where the written index parts in two: the root's middle entry, the last key of the first half
// (the root's entry before it) and the leaves on either side.
struct Halves {
  IndexPage root;
  std::size_t middle = 0;
  std::int32_t last_of_first = 0;
  std::vector<IndexPage> first_leaves;
  std::vector<IndexPage> second_leaves;
};

Halves find_halves(const std::string& bytes, const std::vector<IndexPage>& leaves, const std::vector<IndexPage>& inner,
                   std::uint32_t root_page) {
  Halves h;
  for (const IndexPage& p : inner) {
    if (p.at == root_page * kPageSize) h.root = p;
  }
  // A root of n entries has n + 1 children. With 5 entries the middle is 3: children 0 to 2 and
  // entries 0 to 2 form the first half, and children 3 to 5 with entries 3 and 4 the second.
  h.middle = (h.root.count + 1) / 2;
  h.last_of_first = get_key(bytes, h.root.entry(h.middle - 1) + 4);
  // The dividing key lies in the root itself and in no leaf, so comparing a leaf's first key with
  // it settles the side of the whole leaf. Both lists keep the key order of the input.
  for (const IndexPage& leaf : leaves) {
    (get_key(bytes, leaf.entry(0) + 4) < h.last_of_first ? h.first_leaves : h.second_leaves).push_back(leaf);
  }
  return h;
}

TEST(IndexCheck, InTwoHalvesSaysWhatOneWalkSaysAndIsTakenOnlyForASoundIndex) {
  const Written sound = write_index();
  const Halves halves = find_halves(sound.bytes, sound.leaves, sound.inner, sound.root);
  ASSERT_FALSE(halves.root.leaf);
  ASSERT_GE(halves.first_leaves.size(), 3u);
  ASSERT_GE(halves.second_leaves.size(), 3u);
  // The second leaf of the first half and one from the middle of the second half lie away from the
  // join, so damage in them is a matter within one part; the join's own leaf is damaged
  // separately.
  const IndexPage& early = halves.first_leaves[1];
  const IndexPage& late = halves.second_leaves[halves.second_leaves.size() / 2];
  const IndexPage& join = halves.second_leaves.front();
  const auto past = static_cast<std::uint32_t>(sound.bytes.size() / kPageSize * kPageSize + 6);
  auto raise_above_next = [](std::string& b, const IndexPage& leaf) {
    put_key(b, leaf.entry(1) + 4, get_key(b, leaf.entry(2) + 4) + 1);
  };
  // Changes the header's count instead of the index: one record fewer makes a sound index hold one
  // entry too many, and one more makes it hold one too few.
  auto add_to_count = [](std::string& b, std::int32_t n) {
    put_sw32(b, kRecordCount, static_cast<std::uint32_t>(static_cast<std::int32_t>(get_sw32(b, kRecordCount)) + n));
  };
  struct HalvesCase {
    const char* name;
    std::function<void(std::string&)> damage;
    bool sound;
  };
  const HalvesCase cases[] = {
      {"sound", [](std::string&) {}, true},
      {"the smallest key first", [&](std::string& b) { put_key(b, sound.leaves[0].entry(0) + 4, INT32_MIN); }, true},
      {"out of order in the first half", [&](std::string& b) { raise_above_next(b, early); }, false},
      {"out of order in the second half", [&](std::string& b) { raise_above_next(b, late); }, false},
      {"the second half's first key equal to the first half's last",
       [&](std::string& b) { put_key(b, join.entry(0) + 4, halves.last_of_first); }, false},
      {"the first half's last key above the second half's first",
       [&](std::string& b) {
         // Each half still ascends by itself, as the raised key is the last of the first half.
         // Only the comparison across the join can find this.
         put_key(b, halves.root.entry(halves.middle - 1) + 4, get_key(b, join.entry(0) + 4) + 1);
       },
       false},
      {"an address past the file in the first half", [&](std::string& b) { put_sw32(b, early.entry(0) + 8, past); },
       false},
      {"an address past the file in the second half",
       [&](std::string& b) { put_sw32(b, late.entry(late.count - 1) + 8, past); }, false},
      {"the root's middle entry's address past the file",
       [&](std::string& b) { put_sw32(b, halves.root.entry(halves.middle - 1) + 8, past); }, false},
      {"a leaf of the first half copied over one of the second",
       [&](std::string& b) { b.replace(late.at, kPageSize, b.substr(early.at, kPageSize)); }, false},
      {"one entry more than records", [&](std::string& b) { add_to_count(b, -1); }, false},
      {"one entry fewer than records", [&](std::string& b) { add_to_count(b, 1); }, false},
  };
  for (const HalvesCase& c : cases) {
    std::string damaged = sound.bytes;
    c.damage(damaged);
    const BothWays both = check_both_ways(damaged);
    EXPECT_EQ(both.parts.status, both.one_walk.status) << c.name;
    // The text must match too: damage found by a part has to be reported as the single walk words
    // it, which is the first fault in key order.
    EXPECT_EQ(both.parts.why, both.one_walk.why) << c.name;
    EXPECT_EQ(both.one_walk.status, c.sound ? kStatusSuccess : kStatusIoError) << c.name;
    // Equal statuses alone would also result if the parts were never used, so this makes sure that
    // they decide for a sound index and do not for a damaged one.
    EXPECT_EQ(both.parts_taken, c.sound) << c.name;
  }
}

// Every key a cursor delivers from where it stands to where it ends.
std::vector<std::int32_t> keys_walked(IndexCursor& cursor) {
  std::vector<std::int32_t> keys;
  IndexEntry entry;
  // Ends on any status but success, whether the end of the walk or damage, so callers have to
  // compare the keys or their number to know that the walk was complete.
  while (cursor.next(entry) == kStatusSuccess) {
    std::int32_t key = 0;
    // Copied out at once because the pointer is valid only until the next call of next(), and
    // because a key inside a page need not be aligned.
    std::memcpy(&key, entry.key, sizeof key);
    keys.push_back(key);
  }
  return keys;
}

TEST(IndexCursor, PartsDeliverTheWholeWalkAndMeetOnlyTheRootInCommon) {
  // A root of a dozen children and more.
  const Written w = write_index(30000);
  std::unique_ptr<FileBytes> file = make_memory_bytes(w.bytes);
  FileHeader header;
  std::string why;
  ASSERT_EQ(read_file_header(*file, header, why), kStatusSuccess);
  PageAccess pages(*file, header);
  ASSERT_EQ(pages.load(), kStatusSuccess);
  ASSERT_TRUE(pages.reads_from_threads());
  const KeyDef& key = header.keys.front();
  IndexCursor whole(pages, key, key.tree);
  const std::vector<std::int32_t> all = keys_walked(whole);
  ASSERT_EQ(all.size(), 30000u);

  for (const std::size_t count : {2, 3, 4}) {
    SCOPED_TRACE(std::to_string(count) + " parts");
    std::vector<std::unique_ptr<PageAccess>> accesses;
    std::vector<std::unique_ptr<IndexCursor>> cursors;
    // The first part starts at the first entry without being placed, so its start stays 0.
    std::vector<std::uint16_t> starts(count, 0);
    for (std::size_t p = 0; p < count; ++p) {
      // The cursor keeps a reference to its page access. Holding each access by pointer keeps its
      // address fixed while the vector grows, and declaring the accesses before the cursors lets
      // them outlive these.
      accesses.push_back(std::make_unique<PageAccess>(pages));
      cursors.push_back(std::make_unique<IndexCursor>(*accesses.back(), key, key.tree));
      if (p > 0) {
        ASSERT_TRUE(cursors[p]->start_at_root_child(p, count, starts[p]));
      }
    }
    EXPECT_TRUE(std::is_sorted(starts.begin(), starts.end()));
    std::vector<std::int32_t> walked;
    for (std::size_t p = 0; p < count; ++p) {
      // A part ends at the root entry where the next one starts, so all the starts must be known
      // before the first walk; hence two loops. With starts 0, 5 and 10, the first part delivers
      // the root's entries 0 to 4 and ends at 5. The last part is given no end.
      if (p + 1 < count) cursors[p]->end_at_root_entry(starts[p + 1]);
      const std::vector<std::int32_t> keys = keys_walked(*cursors[p]);
      EXPECT_FALSE(keys.empty());
      EXPECT_EQ(cursors[p]->ended_at_root_entry(), p + 1 < count);
      walked.insert(walked.end(), keys.begin(), keys.end());
    }
    // Equality with the single walk shows that nothing is lost or delivered twice at the joins,
    // including the root's own entries between two parts.
    EXPECT_EQ(walked, all);
    for (std::size_t p = 0; p < count; ++p) {
      // The whole walk has met the pages of each part, so the answer must be false here; this
      // shows that the comparison can also say no.
      EXPECT_FALSE(whole.met_only_the_root_with(*cursors[p]));
      for (std::size_t q = p + 1; q < count; ++q) EXPECT_TRUE(cursors[p]->met_only_the_root_with(*cursors[q]));
    }
  }
  // A root of fewer children than parts is not parted.
  IndexCursor cursor(pages, key, key.tree);
  std::uint16_t at = 0;
  // A 512-byte root has at most 42 children, far fewer than 10000 shares. The cursor is not used
  // afterwards, since it would first need a reset.
  EXPECT_FALSE(cursor.start_at_root_child(1, 10000, at));
}

// Written files of each format, keyed as script data bases are (an 8-byte name and a 2-byte line
// number), with linked duplicates or without, each also with single bytes of its index pages
// changed: the halves say what one walk says, and are taken exactly where the index is sound.
TEST(IndexCheck, InTwoHalvesSaysWhatOneWalkSaysForEveryFormatAndChangedByte) {
  struct Format {
    const char* name;
    writer::FileFormat format;
    std::uint16_t version;
    std::uint16_t page_size;
    std::uint16_t flags;
  };
  const Format formats[] = {
      {"pre-6", writer::FileFormat::kPre6, 0x0500, 512, 0},
      {"pre-6 linked duplicates", writer::FileFormat::kPre6, 0x0500, 512, writer::kKeyDuplicates},
      {"6.x", writer::FileFormat::kV6, 0x0600, 1024, 0},
      {"9.5", writer::FileFormat::kV95, 0x0950, 4096, 0},
  };
  for (const Format& f : formats) {
    writer::FileDescription d;
    d.format = f.format;
    d.version = f.version;
    d.page_size = f.page_size;
    d.record_length = 24;
    d.placement = writer::Placement::kRandom;
    d.keys.push_back({{{0, 8, writer::KeyType::kString}, {8, 2, writer::KeyType::kInteger}}, f.flags});
    std::vector<std::string> records;
    for (int i = 0; i < 4000; ++i) {
      std::string r(24, ' ');
      r[0] = 'S';
      // Seven records in a row share a name, and the names start again after 400: record 2800 is
      // S0 like record 0. Without duplicates the line number, which is the record's own number,
      // keeps the keys distinct.
      const std::string number = std::to_string(i / 7 % 400);
      r.replace(1, number.size(), number);
      // With duplicates, records share their whole key in pairs.
      const int line = f.flags != 0 ? i / 2 : i;
      r[8] = static_cast<char>(line & 0xFF);
      r[9] = static_cast<char>(line >> 8 & 0xFF);
      records.push_back(r);
    }
    const writer::WrittenFile file = write_for_test(d, records);
    const std::vector<std::uint32_t>& pages = file.map.index_pages.at(0);
    ASSERT_GE(pages.size(), 8u) << f.name;
    // The first change flips no bit and so leaves the file as written: it is the sound case for
    // each format.
    std::vector<std::pair<std::size_t, std::uint8_t>> changes = {{0, 0}};
    for (std::size_t p = 0; p < pages.size(); p += 3) {
      for (const std::size_t at : {std::size_t{4}, std::size_t{6}, std::size_t{13}, std::size_t{17},
                                   std::size_t{f.page_size / 3u}, std::size_t{f.page_size / 2u + 5}}) {
        // Flipping the lowest or the highest bit of a byte gives one small and one large change at
        // the same place.
        changes.push_back({pages[p] * std::size_t{f.page_size} + at, 0x01});
        changes.push_back({pages[p] * std::size_t{f.page_size} + at, 0x80});
      }
    }
    int sound = 0;
    for (const auto& [at, flip] : changes) {
      std::string bytes = file.bytes;
      bytes[at] = static_cast<char>(bytes[at] ^ flip);
      // Two parts, or three, each change in a part of its own or at a join elsewhere.
      const BothWays both = check_both_ways(bytes, at % 2 == 0 ? 2 : 3);
      SCOPED_TRACE(std::string(f.name) + " at " + std::to_string(at) + " flip " + std::to_string(flip));
      // The single walk is the measure here, as a changed byte may or may not matter to the index;
      // no outcome is fixed in advance except for the unchanged file.
      EXPECT_EQ(both.parts.status, both.one_walk.status);
      EXPECT_EQ(both.parts.why, both.one_walk.why);
      EXPECT_EQ(both.parts_taken, both.one_walk.status == kStatusSuccess);
      if (flip == 0) {
        EXPECT_EQ(both.one_walk.status, kStatusSuccess);
      }
      sound += both.one_walk.status == kStatusSuccess ? 1 : 0;
    }
    // Most changes damage the index.
    EXPECT_LT(sound, static_cast<int>(changes.size()) / 2) << f.name;
  }
}

}  // namespace
}  // namespace medrefs::engine
