// The engine on files made by the test writer: both formats, the three page sizes, empty to
// some thousands of records, duplicates, deleted slots, variable-length records, records stored
// out of key order, 6.x header copies, page tables and stale pages; the order rebuilt from the
// data pages when key 0's index is damaged; and the written files damaged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "engine/engine_bytes.h"
#include "engine/record_file_engine.h"
#include "engine/status.h"
#include "writer/record_writer.h"
#include "tests/support/db_samples.h"
#include "tests/support/record_reading.h"

namespace medrefs::writer {
namespace {

struct Shape {
  const char* name;
  FileFormat format;
  std::uint16_t version;
  std::uint16_t page_size;
  std::size_t count;
  bool duplicates;
  bool variable;
  std::size_t free_every;
  Placement placement;
  std::size_t stale = 0;
  bool index_first = false;
  bool v6_current_first = false;   // the current header and page table copies come first
  bool reverse_pages = false;
};

const Shape kShapes[] = {
    {"pre-6 empty", FileFormat::kPre6, 0x0400, 512, 0, false, false, 0, Placement::kInsertionOrder},
    {"pre-6 one record", FileFormat::kPre6, 0x0400, 512, 1, false, false, 0, Placement::kInsertionOrder},
    {"pre-6 3000 scattered", FileFormat::kPre6, 0x0400, 512, 3000, false, false, 0, Placement::kScattered},
    {"pre-6 v3 2000 duplicates, deletions", FileFormat::kPre6, 0x0300, 1024, 2000, true, false, 7, Placement::kReverse},
    {"pre-6 v5 3000 variable duplicates", FileFormat::kPre6, 0x0500, 4096, 3000, true, true, 5, Placement::kScattered},
    {"pre-6 500 variable, index first", FileFormat::kPre6, 0x0400, 512, 500, false, true, 0, Placement::kScattered, 0, true},
    {"6.0 empty", FileFormat::kV6, 0x0600, 4096, 0, false, false, 0, Placement::kInsertionOrder},
    {"6.0 3000 scattered in 512-byte pages", FileFormat::kV6, 0x0600, 512, 3000, false, false, 0, Placement::kScattered},
    {"6.0 2000 duplicates, stale pages", FileFormat::kV6, 0x0600, 1024, 2000, true, false, 3, Placement::kReverse, 5, false, true},
    {"6.1 1500 variable duplicates", FileFormat::kV6, 0x0610, 4096, 1500, true, true, 4, Placement::kScattered, 2, true, false, true},
    {"pre-6 5000 local", FileFormat::kPre6, 0x0400, 4096, 5000, false, false, 0, Placement::kLocal},
    {"pre-6 3000 local, deletions, index first", FileFormat::kPre6, 0x0400, 512, 3000, false, false, 11, Placement::kLocal, 0, true},
    {"6.0 4000 local, stale pages", FileFormat::kV6, 0x0600, 1024, 4000, false, false, 0, Placement::kLocal, 4},
    {"pre-6 4000 random, deletions", FileFormat::kPre6, 0x0400, 1024, 4000, false, false, 9, Placement::kRandom},
    {"pre-6 2000 random duplicates", FileFormat::kPre6, 0x0400, 512, 2000, true, false, 0, Placement::kRandom},
    {"6.0 3000 random, stale pages", FileFormat::kV6, 0x0600, 512, 3000, false, false, 0, Placement::kRandom, 3},
};

// Key 0: a signed 4-byte value at offset 0, unique or in groups, out of insertion order and
// partly negative. Key 1: the insertion number at offset 4. Then a name, then the variable part.
std::int32_t key_value(const Shape& s, std::size_t i) {
  if (s.duplicates) return static_cast<std::int32_t>((i * 7) % (s.count / 10 + 1)) * 5 - 7;
  return (static_cast<std::int32_t>(s.count) - static_cast<std::int32_t>(i)) * 3 - 1000;
}

std::vector<std::string> make_records(const Shape& s) {
  std::vector<std::string> records;
  for (std::size_t i = 0; i < s.count; ++i) {
    std::string r(24, ' ');
    const std::int32_t v = key_value(s, i);
    const auto n = static_cast<std::uint32_t>(i);
    std::memcpy(r.data(), &v, 4);
    std::memcpy(r.data() + 4, &n, 4);
    const std::string name = "record " + std::to_string(i);
    r.replace(8, name.size(), name);
    if (s.variable) {
      for (std::size_t j = 0; j < (i * 37) % 600; ++j) r += static_cast<char>((i + j) & 0xFF);
    }
    records.push_back(r);
  }
  return records;
}

FileDescription describe(const Shape& s) {
  FileDescription d;
  d.format = s.format;
  d.version = s.version;
  d.page_size = s.page_size;
  d.record_length = 24;
  d.variable_length = s.variable;
  KeyDescription key0;
  key0.segments.push_back({0, 4, KeyType::kInteger});
  key0.flags = s.duplicates ? kKeyDuplicates : 0;
  KeyDescription key1;
  key1.segments.push_back({4, 4, KeyType::kUnsignedBinary});
  d.keys = {key0, key1};
  d.placement = s.placement;
  d.free_slot_every = s.free_every;
  d.stale_pages = s.stale;
  d.index_pages_first = s.index_first;
  d.current_fcr_first = s.v6_current_first;
  d.current_pat_first = s.v6_current_first;
  d.reverse_physical_pages = s.reverse_pages;
  return d;
}

WrittenFile write(const Shape& s, const std::vector<std::string>& records) {
  SCOPED_TRACE(s.name);
  return write_for_test(describe(s), records);
}

// The records in key-0 order; equal keys in the order of `tie` (insertion, or slots).
std::vector<std::string> key_order(const Shape& s, const std::vector<std::string>& records,
                                   const std::vector<std::size_t>& tie) {
  std::vector<std::size_t> order(records.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const std::int32_t ka = key_value(s, a);
    const std::int32_t kb = key_value(s, b);
    return ka != kb ? ka < kb : tie[a] < tie[b];
  });
  std::vector<std::string> sorted;
  for (std::size_t r : order) sorted.push_back(records[r]);
  return sorted;
}

// Where each record's slot comes in a scan of the data pages.
std::vector<std::size_t> slot_rank(const WrittenFile& file) {
  std::vector<std::size_t> rank;
  for (std::size_t offset : file.map.record_offsets) {
    const std::size_t page = offset / file.map.page_size;
    const auto at = std::find(file.map.data_pages.begin(), file.map.data_pages.end(), page);
    rank.push_back(static_cast<std::size_t>(at - file.map.data_pages.begin()) * 65536 +
                   offset % file.map.page_size);
  }
  return rank;
}

struct EngineRead {
  std::int16_t open_status = -1;
  bool rebuilt = false;
  testing::ReadOutcome outcome;
};

EngineRead read_engine(std::unique_ptr<engine::FileBytes> bytes, const engine::EngineOptions& options = {}) {
  EngineRead read;
  std::unique_ptr<engine::EngineRecordFile> file;
  read.open_status = engine::open_engine(std::move(bytes), file, nullptr, options);
  if (read.open_status != kStatusSuccess) return read;
  read.rebuilt = file->order_rebuilt();
  std::string record;
  std::int16_t status = file->read_first(record);
  for (; status == kStatusSuccess; status = file->read_next(record)) read.outcome.records.push_back(record);
  read.outcome.end_status = status;
  return read;
}

EngineRead read_engine(const std::string& bytes, const engine::EngineOptions& options = {}) {
  return read_engine(engine::make_memory_bytes(bytes), options);
}

// A file that offers no view of its bytes and refuses any read longer than `most`: pages read
// ahead then come from copies, or not at all when the read is too long.
class LimitedBytes : public engine::FileBytes {
 public:
  LimitedBytes(std::string bytes, std::size_t most) : bytes_(std::move(bytes)), most_(most) {}
  std::uint64_t size() const override { return bytes_.size(); }
  bool read(std::uint64_t offset, std::uint8_t* out, std::size_t count) override {
    if (count > most_ || offset > bytes_.size() || count > bytes_.size() - offset) return false;
    std::memcpy(out, bytes_.data() + offset, count);
    return true;
  }
  const std::uint8_t* view(std::uint64_t, std::size_t) override { return nullptr; }

 private:
  std::string bytes_;
  std::size_t most_;
};

struct ReadCounts {
  std::size_t reads = 0;
  std::uint64_t bytes = 0;
};

// Bytes in memory that count the reads made of them into counts, which outlives them.
class CountingBytes : public engine::FileBytes {
 public:
  CountingBytes(std::string bytes, ReadCounts& counts) : bytes_(std::move(bytes)), counts_(counts) {}
  std::uint64_t size() const override { return bytes_.size(); }
  bool read(std::uint64_t offset, std::uint8_t* out, std::size_t count) override {
    if (offset > bytes_.size() || count > bytes_.size() - offset) return false;
    std::memcpy(out, bytes_.data() + offset, count);
    ++counts_.reads;
    counts_.bytes += count;
    return true;
  }
  const std::uint8_t* view(std::uint64_t, std::size_t) override { return nullptr; }

 private:
  std::string bytes_;
  ReadCounts& counts_;
};

std::vector<std::size_t> insertion_rank(std::size_t n) {
  std::vector<std::size_t> rank(n);
  std::iota(rank.begin(), rank.end(), std::size_t{0});
  return rank;
}

TEST(WrittenFile, EveryShapeReadsBackInKeyOrderThroughItsIndex) {
  for (const Shape& s : kShapes) {
    const std::vector<std::string> records = make_records(s);
    const WrittenFile file = write(s, records);
    const EngineRead read = read_engine(file.bytes);
    ASSERT_EQ(read.open_status, kStatusSuccess) << s.name;
    EXPECT_FALSE(read.rebuilt) << s.name;
    EXPECT_EQ(read.outcome.end_status, kStatusEndOfFile) << s.name;
    EXPECT_TRUE(read.outcome.records == key_order(s, records, insertion_rank(records.size()))) << s.name;
  }
}

// Records read ahead a few at a time, in many batches, come out as they do in one.
TEST(WrittenFile, SmallBatchesGiveTheSameRecords) {
  engine::EngineOptions small;
  small.batch_bytes = 2000;
  for (const Shape& s : kShapes) {
    const std::vector<std::string> records = make_records(s);
    WrittenFile file = write(s, records);
    const EngineRead read = read_engine(file.bytes, small);
    EXPECT_EQ(read.outcome.end_status, kStatusEndOfFile) << s.name;
    EXPECT_TRUE(read.outcome.records == key_order(s, records, insertion_rank(records.size()))) << s.name;
    if (s.count == 0) continue;
    file.bytes[file.map.index_pages.at(0).at(0) * std::size_t{s.page_size} + (s.format == FileFormat::kV6 ? 1 : 3)] ^= 0x20;
    const EngineRead rebuilt = read_engine(file.bytes, small);
    EXPECT_TRUE(rebuilt.rebuilt) << s.name;
    EXPECT_TRUE(rebuilt.outcome.records == key_order(s, records, slot_rank(file))) << s.name;
  }
}

// A record that cannot be read ends the reads with 2 after the records before it, however the
// batches fall.
TEST(WrittenFile, DamageMidwayGivesTheRecordsBeforeIt) {
  const Shape& s = kShapes[2];
  const std::vector<std::string> records = make_records(s);
  WrittenFile file = write(s, records);
  const std::vector<std::string> good = key_order(s, records, insertion_rank(records.size()));
  // The page of the 1000th record in key order loses its page id.
  const auto at = std::find(records.begin(), records.end(), good[1000]) - records.begin();
  const std::size_t page = file.map.record_offsets[static_cast<std::size_t>(at)] / s.page_size;
  file.bytes[page * s.page_size + 3] ^= 0x01;
  for (std::size_t budget : {std::size_t{2000}, std::size_t{1} << 24}) {
    engine::EngineOptions options;
    options.batch_bytes = budget;
    const EngineRead read = read_engine(file.bytes, options);
    ASSERT_EQ(read.open_status, kStatusSuccess);
    EXPECT_EQ(read.outcome.end_status, kStatusIoError) << budget;
    ASSERT_GE(read.outcome.records.size(), 1u) << budget;
    EXPECT_LE(read.outcome.records.size(), 1000u) << budget;
    EXPECT_TRUE(std::equal(read.outcome.records.begin(), read.outcome.records.end(), good.begin())) << budget;
  }
}

// Files larger than one read of consecutive pages: a batch of the scattered file spans more
// pages than one read takes and is visited in page order, a batch of the local one is read in
// one go. Either way the records come in key order, and a damaged data page ends the reads
// right before the first of its records in key order, wherever the batches fall.
TEST(WrittenFile, FilesLargerThanOneReadComeInKeyOrderAndStopAtDamage) {
  const Shape shapes[] = {
      {"pre-6 60000 scattered", FileFormat::kPre6, 0x0400, 512, 60000, false, false, 0, Placement::kScattered},
      {"6.0 60000 local", FileFormat::kV6, 0x0600, 512, 60000, false, false, 0, Placement::kLocal},
      {"pre-6 60000 random", FileFormat::kPre6, 0x0400, 512, 60000, false, false, 0, Placement::kRandom},
  };
  for (const Shape& s : shapes) {
    const std::vector<std::string> records = make_records(s);
    const WrittenFile file = write(s, records);
    const std::vector<std::string> good = key_order(s, records, insertion_rank(records.size()));
    std::string damaged = file.bytes;
    const auto middle = std::find(records.begin(), records.end(), good[40000]) - records.begin();
    const std::size_t page = file.map.record_offsets[static_cast<std::size_t>(middle)] / s.page_size;
    damaged[page * s.page_size + 3] ^= 0x01;
    std::size_t before = good.size();
    for (std::size_t r = 0; r < records.size(); ++r) {
      if (file.map.record_offsets[r] / s.page_size != page) continue;
      const auto rank = static_cast<std::size_t>(std::find(good.begin(), good.end(), records[r]) - good.begin());
      before = std::min(before, rank);
    }
    for (std::size_t budget : {std::size_t{2000}, std::size_t{1} << 16, std::size_t{1} << 20, std::size_t{1} << 24}) {
      SCOPED_TRACE(std::string(s.name) + ", batches of " + std::to_string(budget) + " bytes");
      engine::EngineOptions options;
      options.batch_bytes = budget;
      const EngineRead read = read_engine(file.bytes, options);
      EXPECT_EQ(read.outcome.end_status, kStatusEndOfFile);
      EXPECT_TRUE(read.outcome.records == good);
      const EngineRead stopped = read_engine(damaged, options);
      ASSERT_EQ(stopped.open_status, kStatusSuccess);
      EXPECT_EQ(stopped.outcome.end_status, kStatusIoError);
      ASSERT_EQ(stopped.outcome.records.size(), before);
      EXPECT_TRUE(std::equal(stopped.outcome.records.begin(), stopped.outcome.records.end(), good.begin()));
    }
  }
}

// Whether the pages read ahead of a batch are mapped, copied, or cannot be read in one go (and
// come a few at a time), the records are the same, and so is where damage stops them.
TEST(WrittenFile, RecordsAreTheSameHoweverThePagesAheadAreRead) {
  for (const Shape& s : {kShapes[2], kShapes[10], kShapes[12]}) {
    const std::vector<std::string> records = make_records(s);
    const WrittenFile file = write(s, records);
    const std::vector<std::string> good = key_order(s, records, insertion_rank(records.size()));
    std::string damaged = file.bytes;
    const auto middle = std::find(records.begin(), records.end(), good[good.size() / 2]) - records.begin();
    const std::size_t page = file.map.record_offsets[static_cast<std::size_t>(middle)] / s.page_size;
    damaged[page * s.page_size + 3] ^= 0x01;
    const EngineRead mapped = read_engine(damaged);
    ASSERT_EQ(mapped.outcome.end_status, kStatusIoError) << s.name;
    // 64 KB: what the engine reads at most for pages it meets one by one.
    for (std::size_t most : {std::size_t{1} << 30, std::size_t{64} * 1024}) {
      SCOPED_TRACE(std::string(s.name) + ", reads of at most " + std::to_string(most) + " bytes");
      const EngineRead read = read_engine(std::make_unique<LimitedBytes>(file.bytes, most));
      ASSERT_EQ(read.open_status, kStatusSuccess);
      EXPECT_EQ(read.outcome.end_status, kStatusEndOfFile);
      EXPECT_TRUE(read.outcome.records == good);
      const EngineRead stopped = read_engine(std::make_unique<LimitedBytes>(damaged, most));
      EXPECT_EQ(stopped.outcome.end_status, kStatusIoError);
      EXPECT_TRUE(stopped.outcome.records == mapped.outcome.records);
    }
  }
}

// Spoil the id of key 0's root page: the records come in key order from the data pages, equal
// keys in the order of their slots.
TEST(WrittenFile, ADamagedKey0IndexGivesTheOrderFromTheDataPages) {
  for (const Shape& s : kShapes) {
    if (s.count == 0) continue;
    const std::vector<std::string> records = make_records(s);
    WrittenFile file = write(s, records);
    const std::size_t root = file.map.index_pages.at(0).at(0) * std::size_t{s.page_size};
    file.bytes[root + (s.format == FileFormat::kV6 ? 1 : 3)] ^= 0x20;
    const EngineRead read = read_engine(file.bytes);
    ASSERT_EQ(read.open_status, kStatusSuccess) << s.name;
    EXPECT_TRUE(read.rebuilt) << s.name;
    EXPECT_EQ(read.outcome.end_status, kStatusEndOfFile) << s.name;
    EXPECT_TRUE(read.outcome.records == key_order(s, records, slot_rank(file))) << s.name;
  }
}

TEST(WrittenFile, KeysOfSeveralSegmentsTypesAndCollatingSequences) {
  struct Case {
    const char* name;
    FileFormat format;
    std::vector<KeySegment> segments;
  };
  AlternateCollation upper;
  upper.name = "UPPER";
  for (int b = 0; b < 256; ++b) {
    upper.table[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(b >= 'a' && b <= 'z' ? b - 32 : b);
  }
  const Case cases[] = {
      {"zstring through a collating sequence, then a descending integer", FileFormat::kV6,
       {{0, 8, KeyType::kZstring, kSegmentAcs}, {8, 2, KeyType::kInteger, kSegmentDescending}}},
      {"pre-6 zstring through a collating sequence", FileFormat::kPre6,
       {{0, 8, KeyType::kZstring, kSegmentAcs}}},
      {"case-insensitive string, then a date", FileFormat::kPre6,
       {{0, 8, KeyType::kString, kSegmentCaseInsensitive}, {10, 4, KeyType::kDate}}},
      {"lstring, then a float", FileFormat::kV6, {{0, 8, KeyType::kLstring}, {10, 4, KeyType::kFloat}}},
      {"decimal", FileFormat::kPre6, {{10, 4, KeyType::kDecimal}}},
      {"old-style binary", FileFormat::kPre6, {{10, 4, KeyType::kUnsignedBinary, 0, 0, 0, true}}},
  };
  std::mt19937 random(11);
  const char* words[] = {"bear", "BEAR", "Bless", "blink", "ab", "", "zz", "Zebra"};
  for (const Case& c : cases) {
    FileDescription d;
    d.format = c.format;
    d.version = c.format == FileFormat::kV6 ? 0x0600 : 0x0400;
    d.record_length = 16;
    d.acs = {upper};
    KeyDescription key;
    key.segments = c.segments;
    key.flags = kKeyDuplicates;
    d.keys = {key};
    d.placement = Placement::kScattered;
    std::vector<std::string> records;
    for (int i = 0; i < 400; ++i) {
      std::string r(16, '\0');
      const std::string w = words[random() % 8];
      if (c.segments.front().type == KeyType::kLstring) {
        r[0] = static_cast<char>(w.size());
        r.replace(1, w.size(), w);
      } else {
        r.replace(0, w.size(), w);
      }
      for (int b = 8; b < 16; ++b) r[static_cast<std::size_t>(b)] = static_cast<char>(random() & 0xFF);
      if (c.segments.back().type == KeyType::kDecimal) {
        // Packed decimal digits, and a sign in the last half-byte.
        for (int b = 10; b < 14; ++b) r[static_cast<std::size_t>(b)] = static_cast<char>((random() % 10) << 4 | (random() % 10));
        r[13] = static_cast<char>((r[13] & 0xF0) | (random() % 2 ? 0x0C : 0x0D));
      }
      records.push_back(r);
    }
    WrittenFile file;
    std::string error;
    ASSERT_TRUE(write_record_file(d, records, file, error)) << c.name << ": " << error;
    const EngineRead read = read_engine(file.bytes);
    ASSERT_EQ(read.open_status, kStatusSuccess) << c.name;
    // The engine checks the index's order with its own comparison: had it disagreed with the
    // writer's, it would have rebuilt the order.
    EXPECT_FALSE(read.rebuilt) << c.name;
    EXPECT_EQ(read.outcome.end_status, kStatusEndOfFile) << c.name;
    std::vector<std::string> got = read.outcome.records;
    std::sort(got.begin(), got.end());
    std::sort(records.begin(), records.end());
    EXPECT_TRUE(got == records) << c.name;
  }
}

TEST(WrittenFile, RecordsWithANullKeyAreLeftOutAsTheIndexLeavesThem) {
  FileDescription d;
  d.record_length = 8;
  KeyDescription key;
  key.segments.push_back({0, 4, KeyType::kUnsignedBinary});
  key.flags = kKeyNullAll;
  d.keys = {key};
  std::vector<std::string> records;
  for (std::uint32_t i = 0; i < 50; ++i) {
    std::string r(8, 'x');
    const std::uint32_t v = i % 5 == 0 ? 0 : 100 - i;
    std::memcpy(r.data(), &v, 4);
    records.push_back(r);
  }
  WrittenFile file;
  std::string error;
  ASSERT_TRUE(write_record_file(d, records, file, error)) << error;
  for (bool damaged_index : {false, true}) {
    if (damaged_index) file.bytes[file.map.index_pages[0][0] * std::size_t{512} + 3] ^= 0x20;
    const EngineRead read = read_engine(file.bytes);
    ASSERT_EQ(read.open_status, kStatusSuccess);
    EXPECT_EQ(read.rebuilt, damaged_index);
    EXPECT_EQ(read.outcome.end_status, kStatusEndOfFile);
    ASSERT_EQ(read.outcome.records.size(), 40u) << "damaged index: " << damaged_index;
    EXPECT_EQ(read.outcome.records.front(), records[49]);
  }
}

TEST(WrittenFile, OwnerProtectedRecordsAreReadUnlessEncrypted) {
  Shape s = kShapes[3];
  FileDescription d = describe(s);
  d.owner = true;
  const std::vector<std::string> records = make_records(s);
  WrittenFile file;
  std::string error;
  ASSERT_TRUE(write_record_file(d, records, file, error)) << error;
  EXPECT_EQ(read_engine(file.bytes).outcome.records.size(), records.size());
  for (std::size_t at : file.map.record_offsets) {
    for (std::size_t i = 0; i < d.record_length; ++i) file.bytes[at + i] ^= 0x3C;
  }
  EXPECT_EQ(read_engine(file.bytes).open_status, kStatusEncrypted);
}

TEST(WrittenFile, DamagedWrittenFilesGiveAStatusAndOnlyTheirRecords) {
  std::mt19937 random(5);
  for (const Shape& s : {kShapes[4], kShapes[8], kShapes[9]}) {
    const std::vector<std::string> records = make_records(s);
    const WrittenFile file = write(s, records);
    const std::vector<std::string> good = key_order(s, records, insertion_rank(records.size()));
    const std::vector<std::string> rebuilt = key_order(s, records, slot_rank(file));
    const std::size_t size = file.bytes.size();
    const std::size_t pages = size / s.page_size;
    for (std::size_t cut = 0; cut < pages; cut += std::max<std::size_t>(1, pages / 40)) {
      const std::size_t length = cut * s.page_size + (cut % 3 == 0 ? 0 : 100);
      ASSERT_TRUE(testing::damaged_read_is_sound(file.bytes.substr(0, length), good, true, &rebuilt))
          << s.name << " cut at " << length;
    }
    for (int i = 0; i < 150; ++i) {
      const std::size_t a = random() % pages;
      const std::size_t b = random() % pages;
      std::string damaged = file.bytes;
      std::swap_ranges(damaged.begin() + static_cast<std::ptrdiff_t>(a * s.page_size),
                       damaged.begin() + static_cast<std::ptrdiff_t>((a + 1) * s.page_size),
                       damaged.begin() + static_cast<std::ptrdiff_t>(b * s.page_size));
      ASSERT_TRUE(testing::damaged_read_is_sound(damaged, good, a != b, &rebuilt))
          << s.name << " pages " << a << " and " << b << " swapped";
    }
    for (int i = 0; i < 300; ++i) {
      std::string damaged = file.bytes;
      // Half of the flips hit the header pages and the page tables, where a byte misleads most.
      const std::size_t at = i % 2 == 0 ? random() % std::min<std::size_t>(size, 4u * s.page_size)
                                        : random() % size;
      damaged[at] = static_cast<char>(damaged[at] ^ (1 << (random() % 8)));
      ASSERT_TRUE(testing::damaged_read_is_sound(damaged, good, false))
          << s.name << " byte " << at << " flipped";
    }
  }
}

// Records stored anywhere in the file come in key order out of a few sweeps through it, each
// with long reads, rather than a read for every record; records stored near key order are read
// about once. Two records a page, so that the records of a window lie pages apart.
TEST(WrittenFile, RecordsStoredAnywhereAreReadInAFewSweeps) {
  constexpr std::size_t kCount = 30000;
  std::vector<std::string> records;
  for (std::size_t i = 0; i < kCount; ++i) {
    std::string r(200, ' ');
    const auto v = static_cast<std::int32_t>(i * 3) - 1000;
    std::memcpy(r.data(), &v, 4);
    const std::string name = "record " + std::to_string(i);
    r.replace(8, name.size(), name);
    records.push_back(r);
  }
  struct Case {
    const char* name;
    Placement placement;
    std::size_t budget;
    std::size_t most_reads;
    double most_file_reads;  // bytes read, in lengths of the file
  };
  // A window of 1 MB holds a seventh of the records, on about a quarter of the pages: it reads
  // those pages, a stretch at a time, rather than every page of the file.
  const Case cases[] = {
      {"random, in one window", Placement::kRandom, engine::kDefaultBatchBytes, 100, 1.5},
      {"random, in windows of 1 MB", Placement::kRandom, std::size_t{1} << 20, kCount / 10, 7},
      {"local", Placement::kLocal, engine::kDefaultBatchBytes, 100, 1.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileDescription d;
    d.record_length = 200;
    d.keys.push_back(KeyDescription{{KeySegment{0, 4, KeyType::kInteger}}, 0});
    d.placement = c.placement;
    WrittenFile file;
    std::string error;
    ASSERT_TRUE(write_record_file(d, records, file, error)) << error;
    ReadCounts counted;
    engine::EngineOptions options;
    options.batch_bytes = c.budget;
    const EngineRead read = read_engine(std::make_unique<CountingBytes>(file.bytes, counted), options);
    ASSERT_EQ(read.outcome.end_status, kStatusEndOfFile);
    EXPECT_TRUE(read.outcome.records == records);
    EXPECT_LE(counted.reads, c.most_reads);
    EXPECT_LE(static_cast<double>(counted.bytes), c.most_file_reads * static_cast<double>(file.bytes.size()));
  }
}

// Records shown where the engine holds them are the records it copies out, up to the same
// status, in every order of reading and where damage stops the reads.
TEST(WrittenFile, RecordsReadInPlaceAreTheRecordsCopied) {
  for (const Shape& s : {kShapes[2], kShapes[5], kShapes[10], kShapes[13], kShapes[15]}) {
    const std::vector<std::string> records = make_records(s);
    const WrittenFile file = write(s, records);
    std::string damaged = file.bytes;
    const std::size_t page = file.map.record_offsets[records.size() / 2] / s.page_size;
    damaged[page * s.page_size + 3] ^= 0x01;
    for (const std::string* bytes : {&file.bytes, static_cast<const std::string*>(&damaged)}) {
      SCOPED_TRACE(std::string(s.name) + (bytes == &damaged ? ", damaged" : ""));
      engine::EngineOptions small;
      small.batch_bytes = 3000;
      for (const engine::EngineOptions& options : {engine::EngineOptions{}, small}) {
        const EngineRead copied = read_engine(*bytes, options);
        std::unique_ptr<engine::EngineRecordFile> file_in_place;
        ASSERT_EQ(engine::open_engine(engine::make_memory_bytes(*bytes), file_in_place, nullptr, options),
                  copied.open_status);
        if (copied.open_status != kStatusSuccess) continue;
        std::vector<std::string> shown;
        std::string_view record;
        std::int16_t status = file_in_place->read_first_in_place(record);
        for (; status == kStatusSuccess; status = file_in_place->read_next_in_place(record)) {
          shown.emplace_back(record);
        }
        EXPECT_EQ(status, copied.outcome.end_status);
        EXPECT_TRUE(shown == copied.outcome.records) << shown.size() << " shown, " << copied.outcome.records.size() << " copied";
      }
    }
  }
}

}  // namespace
}  // namespace medrefs::writer
