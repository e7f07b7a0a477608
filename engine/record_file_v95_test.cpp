// The 9.5 layout: the header bytes quoted from a real file decoded, and written files of every
// shape read back (system data, the system key's tree first, variable parts over several
// fragments, compressed records, duplicates and deleted slots, a page table newer than the
// header, an index of more than one level), whole and damaged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "engine/engine_bytes.h"
#include "engine/engine_header.h"
#include "engine/record_file_engine.h"
#include "engine/status.h"
#include "writer/record_writer.h"
#include "tests/support/record_reading.h"

namespace medrefs::writer {
namespace {

// Stores v low byte first, as the header's 16-bit fields are laid out: 0x1E66 becomes 66 1E. The
// string must already reach at + 1, since nothing here grows it.
void put16(std::string& b, std::size_t at, unsigned v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>(v >> 8);
}

// Turns quoted hex text into raw bytes, two digits at a time. Spaces and bars only group the
// digits and must not split a pair; zero bytes are kept, so "0D 00 | 1A" gives three bytes. A pair
// that does not start with a hex digit makes std::stoi throw.
std::string hex(const char* text) {
  std::string out;
  for (const char* p = text; *p != '\0';) {
    if (*p == ' ' || *p == '|') {
      ++p;
      continue;
    }
    out += static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16));
    p += 2;
  }
  return out;
}

TEST(V95Header, TheQuotedHeaderOfAReportFileDecodes) {
  // A file of fixed 24-byte records and one autoincrement key, as its first 12 pages read: the
  // bytes quoted from it, the rest of the header zero, the second copy one update older.
  std::string b(12 * 4096, '\0');
  // The byte at offset 8, 0x0D, is the usage count of 13 expected below. It is what ranks the two
  // header copies against each other.
  b.replace(0, 16, hex("46 43 00 00 | 43 00 00 00 | 0D 00 00 00 | 00 00 00 00"));
  // From 0x16 on come the record length 0x18 = 24, the physical length 0x1A = 26, and the record
  // count as two 16-bit words with the high one first: 00 00, then AF 00, makes 175.
  b.replace(0x14, 10, hex("01 00 | 18 00 | 1A 00 | 00 00 AF 00"));
  // The high byte of the page size: 0x1000 is 4096.
  b[0x2B] = 0x10;
  b.replace(0x4A, 2, hex("50 09"));
  // The last of these four bytes, at 0x15F, is the number of slot bits, 8.
  b.replace(0x15C, 4, hex("00 00 00 08"));
  put16(b, 0x7A, 0x1E66);  // where every 9.5 file keeps its key allocation table
  // The allocation table's first entry, 0x0198, leads to the key definition written at that offset
  // by the next statement, so the two must change together.
  b.replace(0x1E66, 2, hex("98 01"));
  // The key definition the checks at the end decode: root page 1, 175 distinct values (high word
  // first again), entry length 0x0C = 12 at byte 12, then the segment's offset 2, its length 4,
  // and type 0x0F at byte 28.
  b.replace(0x198, 36, hex("01 00 00 00 | 00 00 AF 00 | 00 01 | 04 00 | 0C 00 | 54 01 | AA 00 | 00 00 | 02 00 | 04 00"
                           " | 00 | 00 00 00 | 0F | 00 | 80 00 | 00 00 00 00"));
  b[0x50] = 0x00;
  b[0x51] = 0x10;
  b[0x76] = 1;
  b[0x26 + 3] = 4;  // logical pages 1 to 3
  b[0x52] = 4;
  // The copy is taken after every field above is set, so the two headers differ in nothing but the
  // usage count lowered next. Lowering it before the copy would be overwritten, and with equal
  // counts the choice of page 0 would prove nothing.
  b.replace(2 * 4096, 2 * 4096, b.substr(0, 2 * 4096));
  b[2 * 4096 + 8] = 0x0C;
  engine::FileHeader h;
  std::string why;
  auto bytes = engine::make_memory_bytes(b);
  ASSERT_EQ(engine::read_file_header(*bytes, h, why), kStatusSuccess) << why;
  EXPECT_EQ(h.fcr_page, 0u) << "the copy of the larger usage";
  EXPECT_EQ(h.format, engine::FileFormat::kV95);
  EXPECT_EQ(h.page_size, 4096u);
  EXPECT_EQ(h.usage, 13u);
  EXPECT_EQ(h.record_length, 24);
  EXPECT_EQ(h.physical_length, 26);
  EXPECT_EQ(h.record_count, 175u);
  EXPECT_EQ(h.slot_bits, 8);
  EXPECT_FALSE(h.system_data);
  ASSERT_EQ(h.keys.size(), 1u);
  const engine::KeyDef& key = h.keys.front();
  EXPECT_EQ(key.root, 1u);
  EXPECT_EQ(key.distinct_values, 175u);
  EXPECT_EQ(key.entry_length, 12);
  ASSERT_EQ(key.segments.size(), 1u);
  // The segment offset is counted from the start of the record rather than of the slot: the stored
  // 2 less the 2 bytes by which the physical length of 26 exceeds the record's 24.
  EXPECT_EQ(key.segments[0].offset, 0);  // 2 in the slot, behind the usage word
  EXPECT_EQ(key.segments[0].length, 4);
  EXPECT_EQ(key.segments[0].type, engine::kTypeAutoincrement);
}

// One kind of file to write. The rows of kShapes are filled by position and lean on the defaults
// for what they leave out, so a new field belongs at the end; one put in the middle would shift
// the values of the longer rows.
struct Shape {
  const char* name;
  std::size_t count;
  bool system_data = false;
  bool system_tree_first = false;
  bool variable = false;
  bool compressed = false;
  bool duplicates = false;
  std::size_t free_every = 0;
  bool newer_table = false;
  bool owner = false;
  // Above 4, key 0 gets a second segment of this many bytes, and every record grows to hold it.
  std::size_t key_length = 4;
  bool tail_tables = false;
};

// The tests pick rows by number, such as 8 for the index of two levels and 9 for the tail tables,
// so a new row goes at the end.
const Shape kShapes[] = {
    {"fixed records", 175},
    {"system data, the system key's tree first", 120, true, true},
    {"variable parts over several fragments", 60, false, false, true},
    {"system data and variable parts", 90, true, false, true},
    {"compressed, system data", 13, true, false, false, true},
    {"duplicates, deleted slots", 400, false, false, false, false, true, 6},
    {"a page table newer than the header", 150, false, false, false, false, false, 0, true},
    {"owner, read without the name", 40, true, false, false, false, false, 0, false, true},
    {"an index of two levels", 2000, false, false, false, false, false, 0, false, false, 60},
    {"variable-tail tables, system data", 50, true, false, true, false, false, 4, false, false, 4, true},
};

std::vector<std::string> make_records(const Shape& s) {
  std::vector<std::string> records;
  for (std::size_t i = 0; i < s.count; ++i) {
    std::string r(24 + s.key_length, ' ');
    // 7919 is prime and larger than any count here, so without duplicates each value from 0 to
    // count - 1 comes up once, out of order: with 175 records the values run 0, 44, 88, 132, 1.
    // With duplicates, 400 records share 37 values, 10 or 11 to each.
    const auto v = static_cast<std::int32_t>(s.duplicates ? (i * 13) % 37 : (i * 7919) % s.count);
    std::memcpy(r.data(), &v, 4);
    // The insertion number makes the name, and with it key 1, unique. "record 1999" is 11
    // characters and fits the 12 bytes that key 1 covers.
    const std::string name = "record " + std::to_string(i);
    r.replace(8, name.size(), name);
    if (s.variable) {
      // Lengths run from nothing for record 0 through 977 for record 1 to 8793 for record 9, more
      // than two pages. The bytes depend on both the record and the position, so that a part taken
      // from the wrong place tends to show.
      for (std::size_t j = 0; j < (i * 977) % 9000; ++j) r += static_cast<char>((i * 3 + j) & 0xFF);
    }
    // A long run of zeros gives the compression something to shorten, and adding i gives every
    // record a length of its own.
    if (s.compressed) r.append(2000 + i, '\0');
    records.push_back(r);
  }
  return records;
}

// Turns a shape into what the writer needs. The fixed length must stay equal to the one
// make_records builds, 24 + key_length, since the variable part starts right behind it.
FileDescription describe(const Shape& s) {
  FileDescription d;
  d.format = FileFormat::kV95;
  d.version = 0x0950;
  d.page_size = 4096;
  d.record_length = static_cast<std::uint16_t>(24 + s.key_length);
  d.variable_length = s.variable;
  d.compressed = s.compressed;
  d.system_data = s.system_data;
  d.system_key_tree_first = s.system_tree_first;
  d.newer_page_table = s.newer_table;
  d.owner = s.owner;
  d.free_slot_every = s.free_every;
  d.variable_tails = s.tail_tables;
  // The test of the written shapes and the one of damaged tail tables count on chunks of 1500
  // bytes, so a new size has to be carried over to them.
  d.tail_chunk = 1500;
  d.placement = Placement::kReverse;
  KeyDescription key0;
  key0.segments.push_back({0, 4, KeyType::kInteger});
  // This segment covers bytes 24 to the end of the fixed part, which make_records leaves as
  // spaces. It widens the index entries without changing the order: at 60 bytes, 2000 keys of 64
  // bytes need over 30 pages, which forces a second level.
  if (s.key_length > 4) key0.segments.push_back({24, static_cast<std::uint16_t>(s.key_length), KeyType::kString});
  key0.flags = s.duplicates ? kKeyDuplicates : 0;
  KeyDescription key1;
  key1.segments.push_back({8, 12, KeyType::kString});
  d.keys = {key0, key1};
  return d;
}

// The order a sound index must give: by the signed value at offset 0, with equal keys left in
// insertion order by the stable sort. An order rebuilt from the data pages may place equal keys
// differently, so this is compared only with reads through the index.
std::vector<std::string> key_order(const Shape& s, std::vector<std::string> records) {
  std::stable_sort(records.begin(), records.end(), [](const std::string& a, const std::string& b) {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::memcpy(&x, a.data(), 4);
    std::memcpy(&y, b.data(), 4);
    return x < y;
  });
  (void)s;
  return records;
}

// A status of -1 means that step was not reached; a failed open leaves end_status so.
struct Read {
  std::int16_t open_status = -1;
  std::int16_t end_status = -1;
  std::string why;
  std::vector<std::string> records;
  bool rebuilt = false;
};

Read read_engine(const std::string& bytes) {
  Read read;
  std::unique_ptr<engine::EngineRecordFile> file;
  engine::EngineOpenReport report;
  read.open_status = engine::open_engine(engine::make_memory_bytes(bytes), file, &report);
  read.why = report.why;
  if (read.open_status != kStatusSuccess) return read;
  read.rebuilt = file->order_rebuilt();
  std::string record;
  std::int16_t status = file->read_first(record);
  // The bound ends the loop should damage send the reads round in a circle: after 100001 records
  // it stops with the status still success, which no test takes for the end of the file.
  for (; status == kStatusSuccess && read.records.size() <= 100000; status = file->read_next(record)) {
    read.records.push_back(record);
  }
  read.end_status = status;
  // Replaces the reason given at opening with the one for the end of the reads, which is what the
  // damage tests compare.
  read.why = file->why();
  return read;
}

WrittenFile write(const Shape& s, const std::vector<std::string>& records) {
  SCOPED_TRACE(s.name);
  return write_for_test(describe(s), records);
}

TEST(V95File, EveryShapeGivesItsRecordsInKeyOrder) {
  for (const Shape& s : kShapes) {
    const std::vector<std::string> records = make_records(s);
    const WrittenFile file = write(s, records);
    const Read read = read_engine(file.bytes);
    ASSERT_EQ(read.open_status, kStatusSuccess) << s.name << ": " << read.why;
    EXPECT_EQ(read.end_status, kStatusEndOfFile) << s.name << ": " << read.why;
    // Without this check the test could pass on the fallback order and say nothing about the
    // index.
    EXPECT_FALSE(read.rebuilt) << s.name;
    // Compared inside EXPECT_TRUE so that a mismatch prints a count instead of thousands of binary
    // records.
    EXPECT_TRUE(read.records == key_order(s, records)) << s.name << ": " << read.records.size();
  }
}

// Keeps the other tests from passing on files that lack what they are about, for instance after a
// change of a count or a length in kShapes.
TEST(V95File, TheWrittenFilesHoldTheShapesTheyAreMeantTo) {
  const WrittenFile variable = write(kShapes[2], make_records(kShapes[2]));
  EXPECT_GT(variable.map.variable_pages.size(), 20u);
  const WrittenFile two_levels = write(kShapes[8], make_records(kShapes[8]));
  // A root over at least two leaves makes three pages, the least that an index of two levels can
  // have.
  EXPECT_GT(two_levels.map.index_pages[0].size(), 2u);
  const WrittenFile deleted = write(kShapes[5], make_records(kShapes[5]));
  EXPECT_GT(deleted.map.free_slots.size(), 50u);
  std::size_t chunked = 0;
  // Past the 28 fixed bytes, more than two full chunks of 1500 means a third: the record must be
  // longer than 3028 bytes.
  for (const std::string& r : make_records(kShapes[9])) chunked += r.size() > 28 + 2 * 1500;
  EXPECT_GT(chunked, 10u) << "records of three chunks or more";
}

TEST(V95File, ADamagedIndexGivesTheOrderFromTheDataPages) {
  for (const Shape* s : {&kShapes[0], &kShapes[3], &kShapes[4], &kShapes[5]}) {
    const std::vector<std::string> records = make_records(*s);
    WrittenFile file = write(*s, records);
    // Flips a bit in byte 1 of the first page listed for key 0's index. The size_t factor keeps
    // the offset from being computed in a narrower type.
    file.bytes[file.map.index_pages[0][0] * std::size_t{4096} + 1] ^= 0x01;
    const Read read = read_engine(file.bytes);
    ASSERT_EQ(read.open_status, kStatusSuccess) << s->name << ": " << read.why;
    EXPECT_TRUE(read.rebuilt) << s->name;
    EXPECT_EQ(read.end_status, kStatusEndOfFile) << s->name << ": " << read.why;
    // Only the number is compared, because equal keys need not come in insertion order once the
    // order is rebuilt.
    EXPECT_EQ(read.records.size(), records.size()) << s->name;
  }
}

TEST(V95File, LongRecordsComeInPiecesAcrossTheirChunksAndFragments) {
  for (const Shape* s : {&kShapes[2], &kShapes[9]}) {
    const std::vector<std::string> records = make_records(*s);
    const WrittenFile file = write(*s, records);
    std::unique_ptr<engine::EngineRecordFile> engine_file;
    ASSERT_EQ(engine::open_engine(engine::make_memory_bytes(file.bytes), engine_file, nullptr), kStatusSuccess);
    engine_file->limit_records(100);
    std::vector<std::string> read;
    std::string record;
    std::string piece;
    for (std::int16_t status = engine_file->read_first(record); status == kStatusSuccess;
         status = engine_file->read_next(record)) {
      // With a limit of 100 the first part may be at most one byte longer than the limit; the rest
      // is fetched by read_on.
      ASSERT_LE(record.size(), 101u);
      // An empty piece marks the end of the record. A failing status also leaves the loop, and the
      // record, then too short, makes the comparison after the loop fail. Record 9 of the variable
      // shape has 8821 bytes, so it takes at least 13 pieces after the first 101.
      while (engine_file->read_on(piece, 700) == kStatusSuccess && !piece.empty()) {
        ASSERT_LE(piece.size(), 700u);
        record += piece;
      }
      read.push_back(record);
    }
    EXPECT_TRUE(read == key_order(*s, records)) << s->name << ": " << engine_file->why();
  }
}

TEST(V95File, ATailTableThatDisagreesWithItsChunksIsDamage) {
  const Shape& s = kShapes[9];
  const std::vector<std::string> records = make_records(s);
  const WrittenFile file = write(s, records);
  // The longest record's table: its first entry's length, and the length in its slot.
  const std::size_t longest = static_cast<std::size_t>(
      std::max_element(records.begin(), records.end(),
                       [](const std::string& a, const std::string& b) { return a.size() < b.size(); }) -
      records.begin());
  // Guarantees a record of at least two chunks, so that the table has a real first entry to spoil.
  ASSERT_GT(records[longest].size(), 3000u);
  const std::size_t table = file.map.first_fragments[longest] + 6;
  // The length in the slot lies 6 bytes behind the 28 fixed bytes of the record.
  const std::size_t slot_total = file.map.record_offsets[longest] + 28 + 6;
  struct Case {
    const char* name;
    std::size_t at;
    const char* why;
  };
  const Case cases[] = {
      {"a chunk length", table + 6, "a variable-tail chunk is not as long as its table says"},
      {"the length in the slot", slot_total, "a record is not as long as its slot says"},
  };
  for (const Case& c : cases) {
    std::string bytes = file.bytes;
    bytes[c.at] ^= 0x01;
    const Read read = read_engine(bytes);
    // The damage may be met while opening or only when the record is read, so whichever status
    // ended the attempt is the one compared.
    EXPECT_EQ(read.open_status == kStatusSuccess ? read.end_status : read.open_status, kStatusIoError) << c.name;
    EXPECT_EQ(read.why, c.why) << c.name;
  }
}

TEST(V95File, RefusalsAndDamageInTheHeader) {
  const WrittenFile file = write(kShapes[1], make_records(kShapes[1]));
  struct Case {
    const char* name;
    std::function<void(std::string&)> change;
    std::int16_t status;
    const char* why;
  };
  // Each change is made to a fresh copy, and the exact reason shows which check refused it, as
  // several share status 2. 0xF6B0 is 0x0950 negated in 16 bits, the form the version takes in the
  // owner cases. For "both tables newer", the usage counts of the two header copies drop to 1 and
  // 0, below those of both page tables.
  const Case cases[] = {
      {"8192-byte pages", [](std::string& b) { b[0x2B] = 0x20; }, 30, "version 9.5 files with 8192-byte pages are not read"},
      {"variable-tail tables, but fixed-length records", [](std::string& b) { b[0x15E] = 0x08; }, 2,
       "the slot length does not fit the record length"},
      {"encrypted", [](std::string& b) { put16(b, 0x4A, 0xF6B0); b[0x37] = 3; }, 30, "encrypted 9.5 files are not read"},
      {"owner name needed", [](std::string& b) { put16(b, 0x4A, 0xF6B0); b[0x37] = 0; }, 51, "the file's owner name is needed to read it"},
      {"a slot length that does not fit", [](std::string& b) { b[0x18] ^= 0x01; }, 2, "the slot length does not fit the record length"},
      {"too few slot bits", [](std::string& b) { b[0x15F] = 2; }, 2, "the record addresses have too few slot bits"},
      {"more pages than a table holds", [](std::string& b) { put16(b, 0x52, 2000); }, 2, "the header claims more pages than a page table holds"},
      {"both tables newer than the header", [](std::string& b) { b[8] = 1; b[2 * 4096 + 8] = 0; }, 2, "both page allocation tables are newer than the header"},
      {"a table without its mark", [](std::string& b) { b[8 * 4096 + 3] = 'X'; }, 2, "page allocation table page 8 is missing or damaged"},
      {"cut to 11 pages", [](std::string& b) { b.resize(11 * 4096); }, 2, "the file is cut short"},
  };
  for (const Case& c : cases) {
    std::string bytes = file.bytes;
    c.change(bytes);
    const Read read = read_engine(bytes);
    EXPECT_EQ(read.open_status, c.status) << c.name;
    EXPECT_EQ(read.why, c.why) << c.name;
  }
}

TEST(V95File, CutFlippedAndSwappedCopiesGiveAStatusAndNoStrangeRecord) {
  // A fixed seed makes every run damage the same bytes. The draws are shared by all shapes, so
  // changing a loop count or the list of shapes moves the damage in everything after it.
  std::mt19937 random(95);
  for (const Shape* s : {&kShapes[3], &kShapes[4], &kShapes[5], &kShapes[8], &kShapes[9]}) {
    const std::vector<std::string> records = make_records(*s);
    const WrittenFile file = write(*s, records);
    const std::size_t pages = file.bytes.size() / 4096;
    // Some twenty cuts spread over the file, or one at every page when it is short. They start at
    // one page and stay below the full length.
    for (std::size_t cut = 1; cut < pages; cut += std::max<std::size_t>(1, pages / 20)) {
      const Read read = read_engine(file.bytes.substr(0, cut * 4096));
      EXPECT_LE(read.records.size(), records.size()) << s->name << " cut at page " << cut;
    }
    for (int i = 0; i < 200; ++i) {
      std::string damaged = file.bytes;
      // Even rounds hit the first 12 pages, which hold the headers and page tables, and odd ones
      // any byte; a purely random choice would seldom reach the front of a large file.
      const std::size_t at = i % 2 == 0 ? random() % (12 * 4096) : random() % damaged.size();
      damaged[at] = static_cast<char>(damaged[at] ^ (1 << (random() % 8)));
      const Read read = read_engine(damaged);
      EXPECT_LE(read.records.size(), records.size()) << s->name << " byte " << at;
    }
    for (int i = 0; i < 40; ++i) {
      std::string damaged = file.bytes;
      // The first 12 pages stay in place, so that the swaps mix up only what the page tables point
      // to. The file must have more than 12 pages, or the remainder would be taken by zero.
      const std::size_t a = 12 + random() % (pages - 12);
      const std::size_t b = 12 + random() % (pages - 12);
      std::swap_ranges(damaged.begin() + static_cast<std::ptrdiff_t>(a * 4096),
                       damaged.begin() + static_cast<std::ptrdiff_t>((a + 1) * 4096),
                       damaged.begin() + static_cast<std::ptrdiff_t>(b * 4096));
      const Read read = read_engine(damaged);
      EXPECT_LE(read.records.size(), records.size()) << s->name << " pages " << a << ", " << b;
    }
  }
}

}  // namespace
}  // namespace medrefs::writer
