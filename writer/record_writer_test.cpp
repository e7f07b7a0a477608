// Files written by the data file writer, read back through the engine: every record comes back
// whole, once, in key-0 order, whatever the layout of the file.
#include "writer/record_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/record_reading.h"

namespace medrefs::writer {
namespace {

struct RoundTripCase {
  const char* name;
  FileFormat format;
  std::uint16_t page_size;
  std::size_t count;
  bool variable = false;
  bool duplicates = false;  // key 0 (and key 2) repeat each value five times
  bool long_key = false;    // key 0 gets a second, 200-byte segment: trees of more levels
  std::size_t free_every = 0;
  Placement placement = Placement::kInsertionOrder;
  std::size_t stale_pages = 0;
  bool reverse_physical = false;
  bool current_copies_first = false;
  bool index_first = false;  // index pages before the data pages
  bool owner = false;
};

constexpr std::uint16_t kBaseLength = 16;
constexpr std::uint16_t kLongSegment = 200;

// Insertion order against key order: the i-th record inserted has this rank in key order.
std::size_t rank_of_insertion(std::size_t i, std::size_t n) {
  return i % 2 == 0 ? i / 2 : n - 1 - i / 2;
}

void put_le(std::string& record, std::size_t at, std::uint32_t value) {
  for (std::size_t b = 0; b < 4; ++b) record[at + b] = static_cast<char>((value >> (8 * b)) & 0xFF);
}

// Record i: key 0 a signed integer at 0 (negative for the lower half of the ranks), key 1 the
// insertion number at 4, key 2 a zero-terminated text at 8 (with bytes after the NUL that
// differ from record to record), then the long segment and the variable part.
std::string make_record(const RoundTripCase& c, std::size_t i, std::size_t* value_out) {
  const std::size_t rank = rank_of_insertion(i, c.count);
  const std::size_t value = c.duplicates ? rank / 5 : rank;
  *value_out = value;
  std::string record(kBaseLength + (c.long_key ? kLongSegment : 0), '\0');
  put_le(record, 0,
         static_cast<std::uint32_t>(static_cast<std::int32_t>(value * 3) -
                                    static_cast<std::int32_t>(c.count)));
  put_le(record, 4, static_cast<std::uint32_t>(i));
  // g++ 12 warns of an overlapping copy inside std::string that cannot happen
  // (its bug 105651).
#pragma GCC diagnostic push
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
  const std::string text = "v" + std::to_string(value % 1000);
#pragma GCC diagnostic pop
  record.replace(8, text.size(), text);
  record[15] = static_cast<char>('a' + i % 26);
  if (c.long_key) {
    for (std::size_t b = 0; b < kLongSegment; ++b) {
      record[kBaseLength + b] = static_cast<char>('A' + (value + b) % 26);
    }
  }
  if (c.variable) {
    const std::size_t extra = i % 50 == 7 ? 5000 : (i * 97) % 900;
    for (std::size_t b = 0; b < extra; ++b) record += static_cast<char>((i + b) % 251);
  }
  return record;
}

FileDescription describe(const RoundTripCase& c) {
  FileDescription d;
  d.format = c.format;
  d.version = c.format == FileFormat::kPre6 ? 0x0400 : 0x0600;
  d.page_size = c.page_size;
  d.record_length = static_cast<std::uint16_t>(kBaseLength + (c.long_key ? kLongSegment : 0));
  d.variable_length = c.variable;
  KeyDescription key0{{KeySegment{0, 4, KeyType::kInteger}}, 0};
  if (c.duplicates) key0.flags = kKeyDuplicates;
  if (c.long_key) key0.segments.push_back(KeySegment{kBaseLength, kLongSegment, KeyType::kString});
  d.keys.push_back(key0);
  d.keys.push_back(KeyDescription{{KeySegment{4, 4, KeyType::kUnsignedBinary}}, kKeyModifiable});
  d.keys.push_back(KeyDescription{{KeySegment{8, 8, KeyType::kZstring}}, kKeyDuplicates});
  d.placement = c.placement;
  d.free_slot_every = c.free_every;
  d.stale_pages = c.stale_pages;
  d.reverse_physical_pages = c.reverse_physical;
  d.current_fcr_first = c.current_copies_first;
  d.current_pat_first = c.current_copies_first;
  d.index_pages_first = c.index_first;
  d.owner = c.owner;
  return d;
}

using F = FileFormat;
using P = Placement;
const RoundTripCase kRoundTrips[] = {
    {"pre-6, empty", F::kPre6, 512, 0},
    {"pre-6, one record", F::kPre6, 512, 1},
    {"pre-6, 512, three levels, deleted slots", F::kPre6, 512, 3000, false, false, false, 3,
     P::kScattered},
    {"pre-6, 1024, duplicates, reversed, indexes first, owner", F::kPre6, 1024, 2000, false,
     true, false, 0, P::kReverse, 0, false, false, true, true},
    {"pre-6, 4096, long key, duplicates", F::kPre6, 4096, 3000, false, true, true, 0,
     P::kScattered},
    {"pre-6, 512, variable, duplicates, deleted", F::kPre6, 512, 1500, true, true, false, 4,
     P::kScattered},
    {"pre-6, 4096, variable", F::kPre6, 4096, 800, true},
    {"6.x, empty", F::kV6, 512, 0},
    {"6.x, one record", F::kV6, 512, 1},
    {"6.x, 512, many allocation tables, deleted", F::kV6, 512, 3000, false, false, false, 3,
     P::kScattered},
    {"6.x, 1024, duplicates, stale pages, indexes first", F::kV6, 1024, 2000, false, true, false,
     0, P::kReverse, 5, false, false, true},
    {"6.x, 4096, long key, duplicates, pages reversed", F::kV6, 4096, 3000, false, true, true, 0,
     P::kScattered, 2, true},
    {"6.x, 512, variable, duplicates, current copies first", F::kV6, 512, 1200, true, true, false,
     0, P::kScattered, 3, true, true},
    {"6.x, 4096, variable, deleted", F::kV6, 4096, 800, true, false, false, 2, P::kInsertionOrder,
     1},
    {"pre-6, 1024, local, duplicates, deleted", F::kPre6, 1024, 2000, false, true, false, 9,
     P::kLocal},
    {"6.x, 512, local, variable, pages reversed", F::kV6, 512, 1500, true, false, false, 0,
     P::kLocal, 2, true},
};

TEST(RecordWriterRoundTrip, EveryRecordComesBackInKeyOrder) {
  for (const RoundTripCase& c : kRoundTrips) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> records;
    std::vector<std::size_t> values;
    for (std::size_t i = 0; i < c.count; ++i) {
      std::size_t value = 0;
      records.push_back(make_record(c, i, &value));
      values.push_back(value);
    }
    // Key order: by value; equal values in the order of insertion.
    std::vector<std::size_t> order(c.count);
    for (std::size_t i = 0; i < c.count; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return values[a] < values[b]; });
    std::vector<std::string> expected;
    for (const std::size_t i : order) expected.push_back(records[i]);

    const FileDescription description = describe(c);
    const WrittenFile file = write_for_test(description, records);
    ASSERT_EQ(file.bytes.size() % c.page_size, 0u);
    for (std::size_t i = 0; i < c.count; ++i) {
      ASSERT_EQ(file.bytes.substr(file.map.record_offsets[i], description.record_length),
                records[i].substr(0, description.record_length))
          << "the map misplaces record " << i;
    }
    const ReadBack read = read_back(file.bytes);
    ASSERT_EQ(read.status, 0);
    EXPECT_EQ(first_difference(expected, read.records), "");
  }
}

TEST(RecordWriterRoundTrip, ManyEntriesMakeTreesOfSeveralLevels) {
  // What the round trips above rely on to reach inner index pages: 3000 four-byte keys do not
  // fit one 512-byte page, nor 600 keys of 204 bytes one 4096-byte page.
  for (const RoundTripCase& c : {kRoundTrips[2], kRoundTrips[4]}) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> records;
    for (std::size_t i = 0; i < c.count; ++i) {
      std::size_t value = 0;
      records.push_back(make_record(c, i, &value));
    }
    const WrittenFile file = write_for_test(describe(c), records);
    ASSERT_FALSE(file.map.index_pages.empty());
    const std::vector<std::uint32_t>& pages = file.map.index_pages[0];
    ASSERT_GT(pages.size(), 2u);
    // The root's right child (+08) and the first entry's left child (+0C) are pages.
    const std::size_t root = static_cast<std::size_t>(pages[0]) * c.page_size;
    EXPECT_NE(file.bytes.substr(root + 8, 4), std::string(4, '\xFF'));
    EXPECT_NE(file.bytes.substr(root + 12, 4), std::string(4, '\xFF'));
  }
}

// The same records in one file of each format and page size, slots in three orders: the
// index, not the slot order, decides what comes back first.
TEST(RecordWriterRoundTrip, SlotOrderNeverChangesWhatIsRead) {
  std::vector<std::string> records;
  for (int i = 0; i < 200; ++i) {
    std::string record(8, ' ');
    put_le(record, 0, static_cast<std::uint32_t>(199 - i));
    put_le(record, 4, static_cast<std::uint32_t>(i));
    records.push_back(record);
  }
  std::vector<std::string> expected(records.rbegin(), records.rend());
  std::vector<std::size_t> explicit_slots;
  for (std::size_t i = 0; i < records.size(); i += 2) explicit_slots.push_back(i);
  explicit_slots.push_back(kFreeSlot);
  for (std::size_t i = 1; i < records.size(); i += 2) explicit_slots.push_back(i);
  explicit_slots.push_back(kFreeSlot);
  for (const FileFormat format : {FileFormat::kPre6, FileFormat::kV6}) {
    for (const std::uint16_t page_size :
         {std::uint16_t{512}, std::uint16_t{1024}, std::uint16_t{4096}}) {
      for (int placement = 0; placement < 6; ++placement) {
        SCOPED_TRACE(std::to_string(page_size) + (format == FileFormat::kV6 ? " 6.x" : " pre-6") +
                     " placement " + std::to_string(placement));
        FileDescription d;
        d.format = format;
        d.version = format == FileFormat::kV6 ? 0x0610 : 0x0500;
        d.page_size = page_size;
        d.record_length = 8;
        d.keys.push_back(KeyDescription{{KeySegment{0, 4, KeyType::kUnsignedBinary}}, 0});
        if (placement < 5) d.placement = static_cast<Placement>(placement);
        if (placement == 5) d.slot_order = explicit_slots;
        const ReadBack read = read_back(write_for_test(d, records).bytes);
        ASSERT_EQ(read.status, 0);
        EXPECT_EQ(first_difference(expected, read.records), "");
      }
    }
  }
}

}  // namespace
}  // namespace medrefs::writer
