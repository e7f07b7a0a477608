// The order of key values by type, through the writer's index and the engine's walk: values
// inserted shuffled come back in the order each table lists them.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "writer/record_writer.h"
#include "tests/support/record_reading.h"

namespace medrefs::writer {
namespace {

// Each value is masked to its low byte, so bytes above 0x7F can be written as plain ints. The
// bytes are appended one at a time, so a zero stays in the string instead of ending it.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (const int v : values) out += static_cast<char>(v & 0xFF);
  return out;
}

// The low `size` bytes of value, least significant first. Shifting a negative number keeps its
// sign bits, so le(-256, 2) gives 00 FF. size must not pass 8, or the shift would exceed the width
// of the value.
std::string le(long long value, int size) {
  std::string out;
  for (int i = 0; i < size; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

// Takes the bit pattern, not the number: 1.5f is 0x3FC00000 and becomes 00 00 C0 3F, which
// ieee_value reads back.
std::string ieee4(float value) {
  return le(static_cast<long long>(std::bit_cast<std::uint32_t>(value)), 4);
}
std::string ieee8(double value) {
  return le(static_cast<long long>(std::bit_cast<std::uint64_t>(value)), 8);
}

// Byte b weighs 255 - b, so 'z' (122) weighs 133 and sorts before 'a' (97), which weighs 158.
AlternateCollation reversing_collation() {
  AlternateCollation acs;
  acs.name = "REVERSE";
  for (int b = 0; b < 256; ++b)
    acs.table[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(255 - b);
  return acs;
}

// Folds a-z as the case-insensitive flag does, but through a table, so that a segment reaches it
// by its ACS index.
AlternateCollation upper_casing_collation() {
  AlternateCollation acs;
  acs.name = "UPPER";
  for (int b = 0; b < 256; ++b) {
    acs.table[static_cast<std::size_t>(b)] =
        static_cast<std::uint8_t>(b >= 'a' && b <= 'z' ? b - 'a' + 'A' : b);
  }
  return acs;
}

// The values stand in index order: for a descending segment the list runs from the largest value
// down. No two may compare equal, because the key built from the case is unique.
struct OrderCase {
  const char* name;
  KeySegment segment;  // offset 0; its length is that of every value
  std::vector<std::string> ascending;
};

// Offset, ACS index and null value keep their defaults; a test that needs others sets them on the
// result.
KeySegment segment(KeyType type, std::uint16_t length, std::uint16_t flags = 0) {
  KeySegment s;
  s.length = length;
  s.type = type;
  s.flags = flags;
  return s;
}

// With legacy_type set, compare_segment looks only for unsigned binary and collates every other
// type as a string.
KeySegment legacy(KeyType type, std::uint16_t length) {
  KeySegment s = segment(type, length);
  s.legacy_type = true;
  return s;
}

// The values sit where a wrong comparison would show. Integers include -256, -1, 255 and 256,
// which plain byte order would misplace. Zstrings and lstrings carry junk past their end that must
// not count. The bfloats are -2, -1, 0, 0.5, 1 and 3: in the last, exponent 0x82 scales by 4 and
// byte 0x40 with its leading 1 restored is 0xC0, or 0.75. In the numerics "012L" is -123, since L
// stands for a negative 3, and "999I" is 9999.
const OrderCase kOrders[] = {
    {"integer, 1 byte",
     segment(KeyType::kInteger, 1),
     {le(-128, 1), le(-1, 1), le(0, 1), le(127, 1)}},
    {"integer, 2 bytes",
     segment(KeyType::kInteger, 2),
     {le(-32768, 2), le(-256, 2), le(-1, 2), le(0, 2), le(1, 2), le(255, 2), le(256, 2),
      le(32767, 2)}},
    {"integer, 4 bytes",
     segment(KeyType::kInteger, 4),
     {le(-2147483648LL, 4), le(-70000, 4), le(-1, 4), le(0, 4), le(65536, 4), le(2147483647, 4)}},
    {"integer, 8 bytes",
     segment(KeyType::kInteger, 8),
     {le(-(1LL << 62), 8), le(-1, 8), le(0, 8), le(1LL << 40, 8)}},
    {"autoincrement",
     segment(KeyType::kAutoincrement, 4),
     {le(1, 4), le(2, 4), le(300, 4), le(70000, 4)}},
    {"unsigned binary, 2 bytes",
     segment(KeyType::kUnsignedBinary, 2),
     {le(0, 2), le(1, 2), le(255, 2), le(256, 2), le(65535, 2)}},
    {"unsigned binary, 6 bytes",
     segment(KeyType::kUnsignedBinary, 6),
     {le(5, 6), le(1LL << 20, 6), le(1LL << 40, 6), le((1LL << 47) + 1, 6)}},
    {"logical", segment(KeyType::kLogical, 1), {le(0, 1), le(1, 1), le(200, 1)}},
    {"string: unsigned bytes, full length",
     segment(KeyType::kString, 3),
     {std::string("AB\0", 3), "ABA", "AB\x7F", "a  ", "\xE9  "}},
    {"string, case-insensitive",
     segment(KeyType::kString, 3, kSegmentCaseInsensitive),
     {"abc", "ABD", "abe", "B  "}},
    {"string through a reversing ACS",
     segment(KeyType::kString, 2, kSegmentAcs),
     {"zz", "za", "aa", "A "}},
    {"zstring: up to the NUL",
     segment(KeyType::kZstring, 5),
     {bytes({0, 'Z', 'Z', 'Z', 'Z'}), bytes({'A', 0, 'z', 'q', 'x'}), bytes({'A', 'B', 0, 0, 0}),
      bytes({'A', 'B', 'C', 0, 0}), bytes({'B', 0, 0, 0, 0})}},
    {"lstring: as long as its length byte",
     segment(KeyType::kLstring, 5),
     {bytes({0, 'Z', 'Z', 'Z', 'Z'}), bytes({1, 'A', 'z', 'z', 'z'}), bytes({2, 'A', 'B', 0, 0}),
      bytes({3, 'A', 'B', 'C', 0}), bytes({1, 'B', 0, 0, 0})}},
    {"date",
     segment(KeyType::kDate, 4),
     {bytes({31, 12, 0xCF, 0x07}), bytes({1, 1, 0xD0, 0x07}), bytes({2, 1, 0xD0, 0x07}),
      bytes({1, 2, 0xD0, 0x07})}},
    {"time",
     segment(KeyType::kTime, 4),
     {bytes({99, 59, 59, 0}), bytes({0, 0, 0, 1}), bytes({1, 0, 0, 1}), bytes({0, 0, 0, 23})}},
    {"float, 4 bytes",
     segment(KeyType::kFloat, 4),
     {ieee4(-1e10f), ieee4(-1.5f), ieee4(0.0f), ieee4(1e-5f), ieee4(1.5f), ieee4(3e20f)}},
    {"float, 8 bytes",
     segment(KeyType::kFloat, 8),
     {ieee8(-1e300), ieee8(-2.0), ieee8(0.0), ieee8(0.25), ieee8(1e300)}},
    {"bfloat",
     segment(KeyType::kBfloat, 4),
     {bytes({0, 0, 0x80, 0x82}), bytes({0, 0, 0x80, 0x81}), bytes({0, 0, 0, 0}),
      bytes({0, 0, 0, 0x80}), bytes({0, 0, 0, 0x81}), bytes({0, 0, 0x40, 0x82})}},
    {"decimal",
     segment(KeyType::kDecimal, 3),
     {bytes({0x12, 0x34, 0x5D}), bytes({0x00, 0x00, 0x1D}), bytes({0x00, 0x00, 0x0F}),
      bytes({0x00, 0x00, 0x7C}), bytes({0x00, 0x10, 0x0F}), bytes({0x99, 0x99, 0x9F})}},
    {"money",
     segment(KeyType::kMoney, 2),
     {bytes({0x99, 0x9D}), bytes({0x00, 0x5D}), bytes({0x00, 0x1C}), bytes({0x10, 0x0C})}},
    {"numeric, sign over the last digit",
     segment(KeyType::kNumeric, 4),
     {"012L", "000J", "0000", "000A", "0012", "999I"}},
    {"descending integer",
     segment(KeyType::kInteger, 2, kSegmentDescending),
     {le(300, 2), le(1, 2), le(0, 2), le(-5, 2)}},
    {"old binary", legacy(KeyType::kUnsignedBinary, 2), {le(1, 2), le(255, 2), le(256, 2)}},
    {"old string", legacy(KeyType::kString, 2), {"AA", "AB", "B "}},
};

// Both formats are written from the same values, so an order that holds in one and fails in the
// other is named by the trace.
TEST(RecordWriterKeyOrder, ValuesOfEveryTypeComeBackInTheirOrder) {
  for (const OrderCase& c : kOrders) {
    for (const FileFormat format : {FileFormat::kPre6, FileFormat::kV6}) {
      SCOPED_TRACE(std::string(c.name) + (format == FileFormat::kV6 ? ", 6.x" : ", pre-6"));
      FileDescription d;
      d.format = format;
      // The version has to belong to the format, or the writer refuses the description.
      d.version = format == FileFormat::kV6 ? 0x0600 : 0x0400;
      d.page_size = 1024;
      d.record_length = static_cast<std::uint16_t>(c.segment.length + 4);
      d.keys.push_back(KeyDescription{{c.segment}, 0});
      // collate looks the table up in the description, so a segment with the ACS flag needs one
      // there; the other cases go without.
      if ((c.segment.flags & kSegmentAcs) != 0) d.acs.push_back(reversing_collation());
      std::vector<std::string> expected;
      for (std::size_t i = 0; i < c.ascending.size(); ++i) {
        // The case index follows the value as four bytes outside the key. It cannot influence the
        // order, but it makes every record recognisable when the comparison fails.
        expected.push_back(c.ascending[i] + le(static_cast<long long>(i), 4));
      }
      // Inserted last value first, then the rest from the front, so no value is in place.
      std::vector<std::string> inserted{expected.back()};
      // Four values go in as 3, 0, 1, 2. The last is left out here because it already stands at
      // the front.
      inserted.insert(inserted.end(), expected.begin(), expected.end() - 1);
      const ReadBack read = read_back(write_for_test(d, inserted).bytes);
      // A failed read ends the whole test here, before a partial list of records is compared.
      ASSERT_EQ(read.status, 0);
      EXPECT_EQ(first_difference(expected, read.records), "");
    }
  }
}

TEST(RecordWriterKeyOrder, SegmentsDecideInTurnEachInItsOwnDirection) {
  // Key: 2-byte string ascending, then a 2-byte integer descending.
  const std::vector<std::string> expected = {"AA" + le(5, 2), "AA" + le(1, 2), "AB" + le(2, 2),
                                             "AB" + le(-3, 2), "B " + le(9, 2)};
  // Neither segment is in order on insertion, and records that share a string are not all
  // neighbours.
  const std::vector<std::string> inserted = {expected[3], expected[0], expected[4], expected[1],
                                             expected[2]};
  for (const FileFormat format : {FileFormat::kPre6, FileFormat::kV6}) {
    SCOPED_TRACE(format == FileFormat::kV6 ? "6.x" : "pre-6");
    FileDescription d;
    d.format = format;
    d.version = format == FileFormat::kV6 ? 0x0600 : 0x0400;
    // The two segments cover the whole record, so nothing outside the key tells records apart.
    d.record_length = 4;
    KeySegment text = segment(KeyType::kString, 2);
    KeySegment number = segment(KeyType::kInteger, 2, kSegmentDescending);
    // The offset counts from the start of the record, not of the key; compare_keys cuts each
    // segment out of the whole record.
    number.offset = 2;
    d.keys.push_back(KeyDescription{{text, number}, 0});
    const ReadBack read = read_back(write_for_test(d, inserted).bytes);
    ASSERT_EQ(read.status, 0);
    EXPECT_EQ(first_difference(expected, read.records), "");
  }
}

// Two segments collated by two different tables, each on its own ACS page (6.1 numbers them).
TEST(RecordWriterKeyOrder, EachSegmentUsesTheCollationItNames) {
  // The middle pair also shows that the tables are not mixed up. Under the upper-casing table "aa"
  // and "Aa" would be equal and the two keys would collide, while under the reversing table "ad"
  // would come first, not last.
  const std::vector<std::string> expected = {
      "ab"
      "zz",
      "AC"
      "aa",
      "ac"
      "Aa",
      "ad"
      "zz"};
  // Upper-cased, "ab" < "AC" = "ac" < "ad"; between "AC" and "ac" the reversed second segment
  // decides: "aa" before "Aa".
  const std::vector<std::string> inserted = {expected[2], expected[3], expected[0], expected[1]};
  FileDescription d;
  d.format = FileFormat::kV6;
  d.version = 0x0610;
  d.page_size = 512;
  d.record_length = 4;
  // collate tests the ACS flag first, so the case-insensitive flag beside it changes nothing in
  // the comparison. Folding the second segment would make "aa" and "Aa" equal.
  KeySegment first = segment(KeyType::kString, 2, kSegmentAcs | kSegmentCaseInsensitive);
  first.acs = 0;
  KeySegment second = segment(KeyType::kString, 2, kSegmentAcs | kSegmentCaseInsensitive);
  second.offset = 2;
  second.acs = 1;
  d.keys.push_back(KeyDescription{{first, second}, 0});
  // The position in this list is the number the segments name: 0 upper-cases, 1 reverses.
  d.acs = {upper_casing_collation(), reversing_collation()};
  const ReadBack read = read_back(write_for_test(d, inserted).bytes);
  ASSERT_EQ(read.status, 0);
  EXPECT_EQ(first_difference(expected, read.records), "");
}

}  // namespace
}  // namespace medrefs::writer
