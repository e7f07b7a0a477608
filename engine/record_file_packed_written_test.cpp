// The engine on compressed and owner files made by the test writer: every shape read back in
// key order, the owner name's check at the open, both page ciphers, and damaged copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "engine/engine_bytes.h"
#include "engine/record_file_engine.h"
#include "engine/status.h"
#include "tests/support/db_samples.h"
#include "writer/record_writer.h"
#include "tests/support/record_reading.h"

namespace medrefs::writer {
namespace {

// One kind of file to write. make_records, describe and key_order all work from the same Shape, so
// the expected order follows from the fields that made the file.
struct Shape {
  const char* name;
  std::uint16_t page_size;
  std::size_t count;
  bool duplicates;      // linked duplicates on key 0
  std::size_t free_every;
  bool truncation;      // the blank-truncation flag, which a compressed file ignores
  // The tail of zeros that every fourth record gets, up to 35 bytes, comes on top of this.
  std::size_t longest;  // variable bytes after the keys: up to this many
  bool owner = false;
  std::uint8_t access = kOwnerReadWithoutName;
  OwnerCipher cipher = OwnerCipher::kRepeatingKey;
};

// The tests pick shapes by index: 0 for damage and rebuilding, 2 for long records, 3, 4 and 6 for
// the owner name. A new shape belongs at the end, or those tests change their subject.
const Shape kShapes[] = {
    {"512-byte pages, unique", 512, 300, false, 0, false, 700},
    {"1024-byte pages, linked duplicates, deletions", 1024, 800, true, 7, true, 300},
    {"4096-byte pages, records over several fragments", 4096, 120, false, 5, true, 12000},
    {"owner, read without the name", 512, 200, false, 0, false, 400, true, kOwnerReadWithoutName},
    {"owner, encrypted, repeating key", 512, 250, true, 9, false, 900, true, kOwnerEncrypted},
    {"owner, encrypted, key words", 1024, 250, false, 0, true, 900, true, kOwnerEncrypted,
     OwnerCipher::kBlockWords},
    {"owner, encrypted, read without the name", 2048, 90, false, 3, false, 3000, true,
     kOwnerEncrypted | kOwnerReadWithoutName},
};

const char kOwner[] = "(c)Mayer";

// Key 0: a 4-byte integer at offset 6, behind a 5-digit length and a NUL as real compressed
// records begin. Equal in groups with duplicates; zero for some records, so that a record may
// begin with a run. Then runs of zeros and blanks between text, ending in a run for some.
std::int32_t key_value(const Shape& s, std::size_t i) {
  // 800 records give 81 different keys, -3 to 77, so about ten records share each. The cast comes
  // before the subtraction, so that small values turn negative and the signed order is tested too.
  if (s.duplicates) return static_cast<std::int32_t>((i * 7) % (s.count / 10 + 1)) - 3;
  // 37 shares no factor with the counts of the shapes without duplicates, so no key comes twice:
  // 300 records take each value from -10 to 289 once.
  return static_cast<std::int32_t>((i * 37) % s.count) - 10;
}

// Every record depends only on its index and the shape, so a test can call this again and get the
// same records. Record 4 of shape 0 takes 524 variable bytes and 10 closing zeros, 544 in all, and
// begins with 00544.
std::vector<std::string> make_records(const Shape& s) {
  std::vector<std::string> records;
  for (std::size_t i = 0; i < s.count; ++i) {
    // Five bytes for the length, a NUL, and the key at 6 to 9.
    std::string r(10, '\0');
    const std::int32_t v = key_value(s, i);
    std::memcpy(r.data() + 6, &v, 4);
    const std::size_t more = (i * 131) % (s.longest + 1);
    // Each round adds at least the text, so the loop ends even when i % 11 is 0 and no run
    // follows. It may overshoot; the resize after it cuts the record to length.
    while (r.size() < 10 + more) {
      r += "text " + std::to_string(i);
      r.append(i % 11, i % 2 ? ' ' : '\0');
    }
    r.resize(10 + more);
    if (i % 4 == 0) r.append(6 + i % 30, '\0');
    // The length is taken after the closing zeros are added, so that it counts them. The remainder
    // keeps it to five digits, without which 5 - length.size() would wrap around.
    std::string length = std::to_string(r.size() % 100000);
    length.insert(0, 5 - length.size(), '0');
    // Every third record keeps its five leading zeros, which with the NUL behind them make six
    // equal bytes for a run to begin with.
    if (i % 3 != 0) r.replace(0, 5, length);
    records.push_back(r);
  }
  return records;
}

FileDescription describe(const Shape& s) {
  FileDescription d;
  d.version = 0x0500;
  d.page_size = s.page_size;
  d.compressed = true;
  d.blank_truncation = s.truncation;
  KeyDescription key0;
  key0.segments.push_back({6, 4, KeyType::kInteger});
  key0.flags = s.duplicates ? kKeyDuplicates : 0;
  // Key 1 lies on the five length digits. Records of equal length share a value, as do those left
  // with zeros, so it needs the duplicates flag in every shape.
  KeyDescription key1;
  key1.segments.push_back({0, 5, KeyType::kString});
  key1.flags = kKeyDuplicates;
  d.keys = {key0, key1};
  d.placement = Placement::kScattered;
  d.free_slot_every = s.free_every;
  d.owner = s.owner;
  // The name is set for shapes without an owner too; d.owner tells whether the file has one.
  d.owner_name = kOwner;
  d.owner_access = s.access;
  d.cipher = s.cipher;
  return d;
}

WrittenFile write(const Shape& s, const std::vector<std::string>& records) {
  // Names the shape in any failure reported while its file is being written.
  SCOPED_TRACE(s.name);
  return write_for_test(describe(s), records);
}

// Sorts indexes, not records, because key_value works from the index. The sort must be stable:
// records with equal keys are expected back in the order they were written.
std::vector<std::string> key_order(const Shape& s, const std::vector<std::string>& records) {
  std::vector<std::size_t> order(records.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return key_value(s, a) < key_value(s, b); });
  std::vector<std::string> sorted;
  for (std::size_t r : order) sorted.push_back(records[r]);
  return sorted;
}

// The statuses start at -1, so that a step never reached cannot pass for success. After a failed
// open, end_status is still -1 and records is empty.
struct EngineRead {
  std::int16_t open_status = -1;
  std::string why;
  bool rebuilt = false;
  engine::PageCipher cipher = engine::PageCipher::kNone;
  std::vector<std::string> records;
  std::int16_t end_status = -1;
};

// Reads a whole file from memory and keeps the records that came before any failure. The reason
// comes from the open's report if the open fails, otherwise from the file after its last read.
EngineRead read_engine(const std::string& bytes, const std::string& owner = "") {
  EngineRead read;
  std::unique_ptr<engine::EngineRecordFile> file;
  engine::EngineOpenReport report;
  engine::EngineOptions options;
  options.owner_name = owner;
  read.open_status = engine::open_engine(engine::make_memory_bytes(bytes), file, &report, options);
  read.why = report.why;
  // Copied before the status is judged, as the reason is, so both are set for a refused file as
  // well.
  read.cipher = report.header.cipher;
  if (read.open_status != kStatusSuccess) return read;
  read.rebuilt = file->order_rebuilt();
  std::string record;
  std::int16_t status = file->read_first(record);
  for (; status == kStatusSuccess; status = file->read_next(record)) read.records.push_back(record);
  read.end_status = status;
  read.why = file->why();
  return read;
}

TEST(PackedFile, EveryShapeGivesItsRecordsInKeyOrder) {
  for (const Shape& s : kShapes) {
    const std::vector<std::string> records = make_records(s);
    const WrittenFile file = write(s, records);
    // The name is passed even for the owner shapes that can be read without it; opening those with
    // no name is tested separately.
    const EngineRead read = read_engine(file.bytes, s.owner ? kOwner : "");
    ASSERT_EQ(read.open_status, kStatusSuccess) << s.name << ": " << read.why;
    EXPECT_EQ(read.end_status, kStatusEndOfFile) << s.name << ": " << read.why;
    EXPECT_FALSE(read.rebuilt) << s.name;
    // EXPECT_TRUE on the comparison keeps a failure short; EXPECT_EQ would print the records.
    EXPECT_TRUE(read.records == key_order(s, records)) << s.name;
    // Shapes without an owner have the default access, which lacks this bit, so they expect kNone.
    // An owner alone does not mean encryption: shape 3 expects kNone as well.
    const bool encrypted = (s.access & kOwnerEncrypted) != 0;
    const engine::PageCipher cipher = !encrypted ? engine::PageCipher::kNone
                                      : s.cipher == OwnerCipher::kRepeatingKey ? engine::PageCipher::kRepeatingKey
                                                                               : engine::PageCipher::kBlockWords;
    EXPECT_EQ(read.cipher, cipher) << s.name;
  }
}

TEST(PackedFile, TheWrittenFilesHoldTheShapesTheyAreMeantTo) {
  // A written file that never exercised a shape would let the test above pass for nothing.
  const Shape& several = kShapes[2];
  const std::vector<std::string> records = make_records(several);
  const WrittenFile file = write(several, records);
  std::size_t longer_than_a_page = 0;
  std::size_t begin_with_a_run = 0;
  std::size_t end_with_a_run = 0;
  for (const std::string& r : make_records(kShapes[0])) {
    const std::string packed = pack_record(r);
    // An empty first literal, count bytes 0 0, means that the record starts with a repeat.
    begin_with_a_run += packed[0] == 0 && packed[1] == 0;
    // True for five or more closing zeros: with the last other byte at p, size - p - 1 must be at
    // least 5. For a record of zeros only, npos + 6 wraps to 5, so it counts as well.
    end_with_a_run += r.size() > 5 && r.find_last_not_of('\0') + 6 <= r.size();
  }
  // Packed bytes longer than a page cannot lie in one fragment, so these records need a chain.
  for (const std::string& r : records) longer_than_a_page += pack_record(r).size() > several.page_size;
  EXPECT_GT(longer_than_a_page, 10u);
  EXPECT_GT(begin_with_a_run, 10u);
  EXPECT_GT(end_with_a_run, 10u);
  EXPECT_FALSE(file.map.free_slots.empty());
}

TEST(PackedFile, TheOwnerNameIsCheckedAtTheOpen) {
  struct Case {
    const Shape* shape;
    const char* name;
    std::int16_t status;
  };
  // The two kinds of access must stay apart: without a name shape 4 is refused while 3 and 6 open.
  // A wrong name is refused even where none is needed, as "nobody" on shape 3 shows.
  const Case cases[] = {
      {&kShapes[4], "", kStatusEncrypted},          // encrypted, name needed
      {&kShapes[4], "(c)mayer", kStatusEncrypted},  // a name that does not fit
      {&kShapes[4], kOwner, kStatusSuccess},
      {&kShapes[3], "", kStatusSuccess},            // read-only access without the name
      {&kShapes[3], "nobody", kStatusEncrypted},
      {&kShapes[6], "", kStatusSuccess},            // encrypted, readable without the name
  };
  for (const Case& c : cases) {
    const WrittenFile file = write(*c.shape, make_records(*c.shape));
    const EngineRead read = read_engine(file.bytes, c.name);
    EXPECT_EQ(read.open_status, c.status) << c.shape->name << " with \"" << c.name << "\": " << read.why;
    // An empty name would be found in any text, so only real names are looked for.
    if (c.name[0] != '\0') {
      EXPECT_EQ(read.why.find(c.name), std::string::npos) << "the name is told";
    }
  }
}

TEST(PackedFile, PagesThatFitNeitherCipherAreDamage) {
  const Shape& s = kShapes[4];
  WrittenFile file = write(s, make_records(s));
  // Under an XOR cipher a bit flipped in the stored byte flips the same bit of the plain one, so
  // the number is wrong whichever cipher is tried. The right name is given below, so the failure
  // must be told as damage and not as a refused owner.
  file.bytes[3 * s.page_size + 3] ^= 0x40;  // page 3's number, under either cipher
  const EngineRead read = read_engine(file.bytes, kOwner);
  EXPECT_EQ(read.open_status, kStatusIoError);
  EXPECT_NE(read.why.find("encrypted in a way"), std::string::npos) << read.why;
}

TEST(PackedFile, ADamagedIndexGivesTheOrderFromTheUnpackedRecords) {
  const Shape& s = kShapes[0];
  const std::vector<std::string> records = make_records(s);
  WrittenFile file = write(s, records);
  // Breaks the first page listed for key 0's index and leaves the data pages whole. The keys of
  // shape 0 are unique, so the rebuilt order has just one right answer and no record may be
  // missing.
  file.bytes[file.map.index_pages[0][0] * std::size_t{s.page_size} + 3] ^= 0x20;
  const EngineRead read = read_engine(file.bytes);
  ASSERT_EQ(read.open_status, kStatusSuccess) << read.why;
  EXPECT_TRUE(read.rebuilt);
  EXPECT_EQ(read.end_status, kStatusEndOfFile) << read.why;
  EXPECT_TRUE(read.records == key_order(s, records));
}

// Where a record's packed bytes lie when they fit one fragment: found by their content.
std::size_t packed_at(const WrittenFile& file, const std::string& record) {
  // Packing the record again gives the bytes the writer stored. A record split over fragments is
  // not found this way, so callers first choose one that is.
  const std::size_t at = file.bytes.find(pack_record(record));
  EXPECT_NE(at, std::string::npos);
  return at;
}

TEST(PackedFile, DamageToAPackedRecordEndsTheReadsWith2AndSaysWhere) {
  const Shape& s = kShapes[0];
  const std::vector<std::string> records = make_records(s);
  const WrittenFile file = write(s, records);
  // A record of a single fragment with a literal run first.
  std::size_t one = 0;
  // A nonzero first byte means that the length digits were written, so the literal run covers
  // them. Record 0 never qualifies, because its first five bytes stay zero.
  while (one < records.size() &&
         (file.bytes.find(pack_record(records[one])) == std::string::npos || records[one][0] == '\0')) {
    ++one;
  }
  ASSERT_LT(one, records.size());
  struct Case {
    const char* name;
    std::function<void(std::string&)> change;
    const char* why;
  };
  // The record's slot begins with a 4-byte link to its first fragment.
  const std::size_t slot = file.map.record_offsets[one];
  // The first change makes the literal's count at least 0x7F00, 32512 bytes, far more than a
  // fragment holds. The second skips the 2-byte count and the six bytes before the key and flips
  // the key's lowest bit: in record 1, 27 becomes 26, while the index entry still says 27. The
  // third spoils the last byte of the slot's link.
  const Case cases[] = {
      {"a literal run past the end",
       [&](std::string& b) { b[packed_at(file, records[one]) + 1] = '\x7F'; }, "past the end"},
      {"a key that is not the index entry's",
       [&](std::string& b) { b[packed_at(file, records[one]) + 2 + 6] ^= 0x01; }, "key"},
      {"a link to no fragment", [&](std::string& b) { b[slot + 3] = '\x7E'; }, "fragment"},
      {"a chain that comes back to itself",
       [&](std::string& b) {
         // The longest record goes over fragments; its first link is made to name itself.
         const std::size_t longest = static_cast<std::size_t>(
             std::max_element(records.begin(), records.end(),
                              [](const std::string& x, const std::string& y) { return x.size() < y.size(); }) -
             records.begin());
         // The slot's link names the first fragment. Copied over that fragment's own link to the
         // next one, it leads the chain back to where it is.
         b.replace(file.map.first_fragments[longest], 4, b.substr(file.map.record_offsets[longest], 4));
       },
       "circle"},
  };
  for (const Case& c : cases) {
    std::string bytes = file.bytes;
    c.change(bytes);
    const EngineRead read = read_engine(bytes);
    // Damage may show at the open or only at a later read, and either counts. The open's status
    // goes first because end_status is not set after a failed open.
    const std::int16_t status = read.open_status != kStatusSuccess ? read.open_status : read.end_status;
    EXPECT_EQ(status, kStatusIoError) << c.name;
    EXPECT_NE(read.why.find(c.why), std::string::npos) << c.name << ": " << read.why;
  }
}

// A record updated with a key equal under the collating sequence keeps its old index entry: the
// entry and the record then differ in letter case only, and the record is sound.
TEST(PackedFile, AKeyThatDiffersFromItsEntryOnlyUnderTheCollatingSequenceIsSound) {
  FileDescription d;
  d.version = 0x0500;
  d.page_size = 1024;
  d.compressed = true;
  AlternateCollation upper;
  upper.name = "GERMAN_U";
  // Only a to z change: c, 0x63, sorts as C, 0x43. All other bytes stand for themselves.
  for (int c = 0; c < 256; ++c) upper.table[c] = static_cast<std::uint8_t>(c >= 'a' && c <= 'z' ? c - 32 : c);
  d.acs = {upper};
  KeyDescription key;
  key.segments.push_back({6, 8, KeyType::kZstring, kSegmentAcs});
  d.keys = {key};
  std::vector<std::string> records;
  // The names are listed in the order of the collating sequence, so record 2 is also the third one
  // read. By plain bytes Bravo and Delta would come before alpha.
  for (const char* name : {"alpha", "Bravo", "charlie", "Delta"}) {
    // Five digits and a NUL put the name at offset 6, where the key begins. The padding to 30
    // gives every text the same place.
    std::string r = std::string("00030") + '\0' + name;
    r.resize(30, '\0');
    r += "text of " + std::string(name);
    records.push_back(r);
  }
  WrittenFile file;
  std::string error;
  ASSERT_TRUE(write_record_file(d, records, file, error)) << error;
  // "charlie" becomes "Charlie" in its record, not in its entry.
  const std::string packed = pack_record(records[2]);
  const std::size_t at = file.bytes.find(packed);
  ASSERT_NE(at, std::string::npos);
  std::string bytes = file.bytes;
  // Past the 2-byte count and six literal bytes lies the first letter of the key. One letter
  // replaces another, so the runs keep their lengths and the record still unpacks.
  bytes[at + 2 + 6] = 'C';
  const EngineRead read = read_engine(bytes);
  ASSERT_EQ(read.open_status, kStatusSuccess) << read.why;
  EXPECT_EQ(read.end_status, kStatusEndOfFile) << read.why;
  ASSERT_EQ(read.records.size(), 4u);
  EXPECT_EQ(read.records[2].substr(6, 7), "Charlie");
  // The entry compares as CHARLIE and the record now as XHARLIE, so the read must fail.
  bytes[at + 2 + 6] = 'x';  // a difference the collating sequence does not excuse
  EXPECT_EQ(read_engine(bytes).end_status, kStatusIoError);
}

TEST(PackedFile, ARecordThatUnpacksPastOneMegabyteIsRefusedNotMade) {
  FileDescription d = describe(kShapes[0]);
  // The limit itself, one byte more, and 64 MB, which takes over a thousand repeat runs but only a
  // few thousand packed bytes.
  for (const std::size_t length : {std::size_t{1024 * 1024}, std::size_t{1024 * 1024 + 1}, std::size_t{64} << 20}) {
    // The letters also fill the key at 6 to 9, so the record of a's is read first and the long one
    // second.
    std::vector<std::string> records = {std::string(16, 'a'), std::string(16, 'b')};
    records[1].resize(length, '\0');  // packs to a few bytes a 64 KB
    WrittenFile file;
    std::string error;
    ASSERT_TRUE(write_record_file(d, records, file, error)) << error;
    const EngineRead read = read_engine(file.bytes);
    // The open succeeds for every length; a record that is too long is found out only when it is
    // read.
    ASSERT_EQ(read.open_status, kStatusSuccess) << read.why;
    if (length <= 1024 * 1024) {
      EXPECT_EQ(read.end_status, kStatusEndOfFile) << read.why;
      ASSERT_EQ(read.records.size(), 2u);
      EXPECT_EQ(read.records[1].size(), length);
    } else {
      EXPECT_EQ(read.end_status, kStatusIoError) << length;
      EXPECT_EQ(read.why, "a compressed record unpacks to more than 1048576 bytes");
    }
  }
}

TEST(PackedFile, CutAndFlippedCopiesGiveAStatusAndOnlyTheirRecords) {
  std::mt19937 random(41);
  // Linked duplicates, long fragment chains, and key-word encryption. The owner name is passed for
  // all three; a file without an owner takes any name.
  for (const Shape* s : {&kShapes[1], &kShapes[2], &kShapes[5]}) {
    const std::vector<std::string> records = make_records(*s);
    const WrittenFile file = write(*s, records);
    const std::vector<std::string> good = key_order(*s, records);
    const std::size_t pages = file.bytes.size() / s->page_size;
    // About thirty cuts a file, and the step is at least 1, so that a file of fewer than 30 pages
    // still moves on.
    for (std::size_t cut = 1; cut < pages; cut += std::max<std::size_t>(1, pages / 30)) {
      // Odd cuts keep 100 bytes of the next page: at cut 3 with 1024-byte pages, 3172 bytes
      // remain. Even cuts end on a page boundary.
      const EngineRead read = read_engine(file.bytes.substr(0, cut * s->page_size + cut % 2 * 100), kOwner);
      EXPECT_LE(read.records.size(), good.size()) << s->name << " cut at page " << cut;
      // What was read must be the beginning of the full order, with nothing skipped or altered. A
      // copy that does not open gives no records and passes.
      EXPECT_TRUE(std::equal(read.records.begin(), read.records.end(), good.begin())) << s->name;
    }
    for (int i = 0; i < 200; ++i) {
      std::string damaged = file.bytes;
      const std::size_t at = random() % damaged.size();
      // Flips exactly one bit. Contents are not compared here, since a flip inside a record's text
      // just makes another text; no flip may yield more records than were written.
      damaged[at] = static_cast<char>(damaged[at] ^ (1 << (random() % 8)));
      const EngineRead read = read_engine(damaged, kOwner);
      // The byte's place is told so that a failure can be traced. The seed is fixed, but the draws
      // run on from shape to shape, so changing the list of shapes changes the later flips.
      EXPECT_LE(read.records.size(), good.size()) << s->name << " byte " << at;
    }
  }
}

}  // namespace
}  // namespace medrefs::writer
