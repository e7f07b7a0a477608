// The record manager's key order, type by type, and the test that an index entry carries its
// record's key.
#include "engine/engine_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace medrefs::engine {
namespace {

// Builds a key of one segment whose key_length equals the segment's length. The offset keeps its
// default, as these tests put the segment at the start of the record.
KeyDef one_segment(std::uint8_t type, std::uint16_t flags, std::uint16_t length) {
  KeyDef key;
  KeySegment s;
  s.type = type;
  s.flags = static_cast<std::uint16_t>(flags | kKeyExtendedType);
  s.length = length;
  key.segments.push_back(s);
  key.key_length = length;
  return key;
}

// The comparisons promise a sign and no particular size, so the tests reduce results to -1, 0 or 1
// first.
int sign(int v) { return (v > 0) - (v < 0); }

// Points into s without copying, so s must outlive the use of the pointer.
const std::uint8_t* bytes_of(const std::string& s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}

// Goes through compare_keys, so the type, flags and length of a case choose the code under test:
// ascending binary numbers of 1 to 8 bytes compare as whole numbers, the rest through
// compare_segments. A single segment is never packed; the packed path has its own tests below.
TEST(KeyOrder, ComparesEachTypeAsTheRecordManagerOrdersIt) {
  struct Case {
    const char* name;
    std::uint8_t type;
    std::uint16_t flags;
    std::string a;
    std::string b;
    int expected;  // sign of compare(a, b)
  };
  using std::string;
  // Values with zero bytes are given an explicit size, since a string built from a bare literal
  // stops at the first zero. Literals such as "\x02" "abz" are split because a hex escape would
  // take in the letters a and b as further digits. The date case sets 31 December 1999 (year bytes
  // CF 07, 0x07CF) against 1 January 2000, and the time case 1:59:59.99 against 2:00:00.00, so the
  // lesser bytes all pull the wrong way.
  const Case cases[] = {
      {"integer -1 < 1", kTypeInteger, 0, string("\xFF\xFF", 2), string("\x01\x00", 2), -1},
      {"integer 256 > 255", kTypeInteger, 0, string("\x00\x01\x00\x00", 4), string("\xFF\x00\x00\x00", 4), 1},
      {"unsigned 65535 > 1", kTypeUnsigned, 0, string("\xFF\xFF", 2), string("\x01\x00", 2), 1},
      {"autoincrement 2 > 1", kTypeAutoincrement, 0, string("\x02\x00\x00\x00", 4), string("\x01\x00\x00\x00", 4), 1},
      {"integer of 1 byte -128 < 127", kTypeInteger, 0, string("\x80", 1), string("\x7F", 1), -1},
      {"integer of 3 bytes -1 < 0", kTypeInteger, 0, string("\xFF\xFF\xFF", 3), string("\0\0\0", 3), -1},
      {"integer of 4 bytes equal", kTypeInteger, 0, string("\x12\x34\x56\x78", 4), string("\x12\x34\x56\x78", 4), 0},
      {"integer of 8 bytes, the low word decides", kTypeInteger, 0, string("\x02\0\0\0\0\0\0\x80", 8),
       string("\x01\0\0\0\0\0\0\x80", 8), 1},
      {"integer of 8 bytes, min < max", kTypeInteger, 0, string("\0\0\0\0\0\0\0\x80", 8),
       string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x7F", 8), -1},
      {"unsigned of 8 bytes, the top bit weighs most", kTypeUnsigned, 0, string("\0\0\0\0\0\0\0\x80", 8),
       string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x7F", 8), 1},
      {"logical 2 > 1", kTypeLogical, 0, string("\x02\x00", 2), string("\x01\x00", 2), 1},
      {"integer of 10 bytes, compared byte by byte", kTypeInteger, 0, string("\0\0\0\0\0\0\0\0\x01\x80", 10),
       string("\0\0\0\0\0\0\0\0\x00\x80", 10), 1},
      {"descending integer 1 after 2", kTypeInteger, kKeyDescending, string("\x01\x00", 2), string("\x02\x00", 2), 1},
      {"zstring ignores bytes after its end", kTypeZstring, 0, string("ab\0x", 4), string("ab\0y", 4), 0},
      {"zstring prefix first", kTypeZstring, 0, string("ab\0\0", 4), string("abc\0", 4), -1},
      {"string is every byte", kTypeString, 0, "ab ", "abc", -1},
      {"lstring counts its length byte", kTypeLstring, 0, string("\x02" "abz", 4), string("\x03" "abc", 4), -1},
      {"lstring ignores bytes past its length", kTypeLstring, 0, string("\x02" "abx", 4), string("\x02" "aby", 4), 0},
      {"case-insensitive string", kTypeString, kKeyNoCase, "abc", "ABC", 0},
      {"case-sensitive string", kTypeString, 0, "abc", "ABC", 1},
      {"date: the year weighs most", kTypeDate, 0, string("\x1F\x0C\xCF\x07", 4), string("\x01\x01\xD0\x07", 4), -1},
      {"time: hours weigh most", kTypeTime, 0, string("\x63\x3B\x3B\x01", 4), string("\x00\x00\x00\x02", 4), -1},
      {"float -1 < 0.5", kTypeFloat, 0, string("\x00\x00\x80\xBF", 4), string("\x00\x00\x00\x3F", 4), -1},
      {"float -2 < -1", kTypeFloat, 0, string("\x00\x00\x00\xC0", 4), string("\x00\x00\x80\xBF", 4), -1},
      {"double 2 > 1", kTypeFloat, 0, string("\0\0\0\0\0\0\x00\x40", 8), string("\0\0\0\0\0\0\xF0\x3F", 8), 1},
      {"decimal -5 < 3", kTypeDecimal, 0, "\x5D", "\x3C", -1},
      {"decimal -5 < -3", kTypeDecimal, 0, "\x5D", "\x3D", -1},
      {"decimal -0 = +0", kTypeDecimal, 0, "\x0D", "\x0C", 0},
      {"money 12.3 > 9.99", kTypeMoney, 0, string("\x01\x23\x0C", 3), string("\x00\x99\x9C", 3), 1},
      {"numeric -11 < 12", kTypeNumeric, 0, "1J", "12", -1},
      {"numeric +10 = 1{", kTypeNumeric, 0, "10", "1{", 0},
      {"bfloat -1 < 1", kTypeBfloat, 0, string("\x00\x00\x80\x81", 4), string("\x00\x00\x00\x81", 4), -1},
      {"bfloat 2 > 1", kTypeBfloat, 0, string("\x00\x00\x00\x82", 4), string("\x00\x00\x00\x81", 4), 1},
      {"bfloat 0 < 1", kTypeBfloat, 0, string("\x00\x00\x00\x00", 4), string("\x00\x00\x00\x81", 4), -1},
      {"logical 1 > 0", kTypeLogical, 0, string("\x01\x00", 2), string("\x00\x00", 2), 1},
  };
  for (const Case& c : cases) {
    // The length of a sets the segment's length for both sides, so a and b of a case must be
    // equally long.
    const KeyOrder order = make_key_order(one_segment(c.type, c.flags, static_cast<std::uint16_t>(c.a.size())));
    EXPECT_EQ(sign(compare_keys(order, bytes_of(c.a), bytes_of(c.b))), c.expected) << c.name;
    // Swapping the sides must turn the sign round, which catches a comparison that treats its two
    // arguments differently. An expected 0 stays 0.
    EXPECT_EQ(sign(compare_keys(order, bytes_of(c.b), bytes_of(c.a))), -c.expected) << c.name << ", reversed";
  }
}

// Gives the first segment a table that maps lower case to upper, then checks that letters of
// different case tie and leave the decision to the next segment.
TEST(KeyOrder, AnAlternateCollatingSequenceWeighsBytesThroughItsTable) {
  KeyDef key = one_segment(kTypeZstring, kKeyAltCollating | kKeySegmented, 4);
  key.segments.push_back(one_segment(kTypeInteger, 0, 2).segments.front());
  // The comparison steps by segment length and does not read the offset; it is set so that the
  // definition describes a real layout, 4 bytes of text and then 2 of integer.
  key.segments.back().offset = 4;
  key.key_length = 6;
  KeyOrder order = make_key_order(key);
  CollatingTable upper;
  for (int b = 0; b < 256; ++b) {
    upper[static_cast<std::size_t>(b)] =
        static_cast<std::uint8_t>(b >= 'a' && b <= 'z' ? b - 'a' + 'A' : b);
  }
  // make_key_order leaves the tables empty and the table index at -1, so the caller's part is done
  // here. Without the index, 'b' (0x62) would sort after 'B' (0x42) and the first expectation
  // would fail.
  order.tables.push_back(upper);
  order.segments[0].table = 0;
  // The text fills its 4 bytes with no zero, so the whole field counts. "bear" and "BEAR" weigh
  // the same, and the integers 1 and 2 decide.
  const std::string a("bear\x01\x00", 6);
  const std::string b("BEAR\x02\x00", 6);
  // Only "BLES" falls in the text segment; the last S and the zero are the integer's bytes. They
  // play no part, as E against L already decides.
  const std::string c("BLESS\x00", 6);
  EXPECT_LT(compare_keys(order, bytes_of(a), bytes_of(b)), 0) << "the second segment decides";
  EXPECT_LT(compare_keys(order, bytes_of(b), bytes_of(c)), 0);
}

// Single-segment keys take two of the ways through entry_matches_record: a 4-byte number is
// compared in one step, and the strings and the 2-byte integer go to entry_matches_segments.
TEST(KeyOrder, AnEntryMatchesItsRecordOnTheSignificantBytesOnly) {
  struct Case {
    const char* name;
    std::uint8_t type;
    std::string entry;
    std::string record;
    bool matches;
  };
  using std::string;
  const Case cases[] = {
      {"zstring padding differs", kTypeZstring, string("ab\0\x11", 4), string("ab\0\x22", 4), true},
      {"zstring shorter", kTypeZstring, string("ab\0\0", 4), string("abc\0", 4), false},
      {"lstring past its length", kTypeLstring, string("\x02" "ab\x11", 4), string("\x02" "ab\x22", 4), true},
      {"lstring length differs", kTypeLstring, string("\x02" "ab\0", 4), string("\x01" "ab\0", 4), false},
      {"string every byte", kTypeString, "abcd", "abce", false},
      {"integer same", kTypeInteger, string("\x01\x00", 2), string("\x01\x00", 2), true},
      {"integer of 4 bytes same", kTypeInteger, string("\x01\x02\x03\x04", 4), string("\x01\x02\x03\x04", 4), true},
      {"integer of 4 bytes, the high byte differs", kTypeInteger, string("\x01\x02\x03\x04", 4),
       string("\x01\x02\x03\x05", 4), false},
      {"unsigned of 4 bytes, the low byte differs", kTypeUnsigned, string("\x01\x02\x03\x04", 4),
       string("\x00\x02\x03\x04", 4), false},
  };
  for (const Case& c : cases) {
    // The entry's size sets the segment length, so the record must hold at least as many bytes.
    const KeyOrder order = make_key_order(one_segment(c.type, 0, static_cast<std::uint16_t>(c.entry.size())));
    EXPECT_EQ(entry_matches_record(order, bytes_of(c.entry), bytes_of(c.record)), c.matches) << c.name;
  }
}

}  // namespace
}  // namespace medrefs::engine

namespace medrefs::engine {
namespace {

// Keys of several short segments compare as two numbers made of their bytes: the outcome must be
// the one of the comparison segment by segment, for every pair, the segments' edges included.
TEST(KeyOrder, KeysOfShortSegmentsCompareAsTheirSegmentsDo) {
  struct Segment {
    std::uint8_t type;
    std::uint16_t length;
  };
  struct Case {
    const char* name;
    std::vector<Segment> segments;
  };
  // Each case has two or more segments and at most 16 bytes in total, as packing demands. Between
  // them they cover loads of 1 to 8 bytes, signed and unsigned numbers, and a string cut into
  // pieces of 8 and 5 bytes.
  const Case cases[] = {
      {"a script's name and line number", {{kTypeString, 8}, {kTypeInteger, 2}}},
      {"a number before a string", {{kTypeInteger, 2}, {kTypeString, 3}}},
      {"unsigned and signed numbers of 1, 4 and 8 bytes",
       {{kTypeUnsigned, 1}, {kTypeAutoincrement, 4}, {kTypeLogical, 2}, {kTypeInteger, 8}}},
      {"sixteen bytes", {{kTypeString, 8}, {kTypeUnsigned, 8}}},
      {"numbers of 3, 6 and 7 bytes", {{kTypeUnsigned, 3}, {kTypeInteger, 6}, {kTypeUnsigned, 7}}},
      {"a string of 13 bytes and a number of 3", {{kTypeString, 13}, {kTypeInteger, 3}}},
  };
  // Bytes that sit at the edges of each order: sign bits, the top and bottom of a byte.
  const std::uint8_t edges[] = {0x00, 0x01, 0x7F, 0x80, 0x81, 0xFE, 0xFF, 'a'};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyDef key;
    // Serves as the next segment's offset and ends as the key's length. The segments therefore lie
    // back to back from 0, which is why packed_offset must be 0.
    std::uint16_t at = 0;
    for (const Segment& s : c.segments) {
      KeySegment k;
      k.type = s.type;
      k.flags = kKeyExtendedType;
      k.offset = at;
      k.length = s.length;
      key.segments.push_back(k);
      at = static_cast<std::uint16_t>(at + s.length);
    }
    key.key_length = at;
    const KeyOrder order = make_key_order(key);
    // If the key were not packed, compare_keys would itself call compare_segments, and the loops
    // below would compare that function with itself and pass.
    ASSERT_TRUE(order.packed);
    EXPECT_EQ(order.packed_offset, 0);
    // Keys that differ from a middle key in one byte, at every place, by every edge value.
    std::vector<std::string> keys;
    // 0x40 is none of the edge values and leaves the sign bit clear, so each replacement makes a
    // real change.
    const std::string middle(at, '\x40');
    keys.push_back(middle);
    for (std::size_t i = 0; i < at; ++i) {
      for (const std::uint8_t e : edges) {
        std::string k = middle;
        k[i] = static_cast<char>(e);
        keys.push_back(k);
      }
    }
    // A 16-byte key gives 1 + 16 * 8 = 129 keys and 16,641 pairs. Many pairs differ in two places,
    // which shows that an earlier segment outweighs a later one.
    for (const std::string& a : keys) {
      for (const std::string& b : keys) {
        // compare_segments serves as the reference here; its own results are checked type by type
        // in the first test.
        ASSERT_EQ(sign(compare_keys(order, bytes_of(a), bytes_of(b))),
                  sign(compare_segments(order, bytes_of(a), bytes_of(b))));
      }
    }
  }
}

// A packed key lying back to back in its record matches it when every byte of the key is the
// record's, whatever the record holds around it: at every key length, a byte changed at any
// place of the key is seen.
TEST(KeyOrder, APackedKeyMatchesItsRecordOnlyWhenEveryByteIsTheSame) {
  // Not zero, so that a match which ignored packed_offset would read the filler in front of the
  // key and fail.
  constexpr std::uint16_t kAt = 5;
  // The lengths lie on both sides of 4 and 8, where same_short_bytes changes the width of its
  // loads: 2 and 3 use 2-byte loads, 4 to 7 use 4-byte ones, and the rest 8-byte ones. At 16 the
  // two loads just meet without overlapping.
  for (const int length : {2, 3, 4, 5, 7, 8, 9, 12, 15, 16}) {
    SCOPED_TRACE(length);
    KeyDef key;
    KeySegment name;
    name.type = kTypeString;
    name.flags = kKeyExtendedType;
    name.offset = kAt;
    // The string takes all but the last byte and a 1-byte number the rest. This gives the two
    // segments packing needs even at length 2.
    name.length = static_cast<std::uint16_t>(length - 1);
    KeySegment number;
    number.type = kTypeUnsigned;
    number.flags = kKeyExtendedType;
    number.offset = static_cast<std::uint16_t>(kAt + length - 1);
    number.length = 1;
    key.segments = {name, number};
    key.key_length = static_cast<std::uint16_t>(length);
    const KeyOrder order = make_key_order(key);
    ASSERT_EQ(order.packed_offset, kAt);
    std::string entry;
    // The bytes run from 'A' to at most 'P', no two alike, so a load from the wrong place cannot
    // pass by chance.
    for (int i = 0; i < length; ++i) entry.push_back(static_cast<char>('A' + i));
    // The filler before and after the key matches none of its bytes, so reading beyond either end
    // would show as a mismatch.
    const std::string record = std::string(kAt, '\xEE') + entry + std::string(20, '\xDD');
    EXPECT_TRUE(entry_matches_record(order, bytes_of(entry), bytes_of(record)));
    for (std::size_t i = 0; i < entry.size(); ++i) {
      // Flips the lowest bit and then the highest of each byte, so a comparison that lost either
      // end of a byte would be caught.
      for (const char change : {'\x01', '\x80'}) {
        std::string other = entry;
        other[i] = static_cast<char>(other[i] ^ change);
        EXPECT_FALSE(entry_matches_record(order, bytes_of(other), bytes_of(record))) << "byte " << i;
      }
    }
  }
}

// Starts from a key that just fits, 8 + 8 = 16 bytes, and changes one property of the second
// segment at a time. Both outcomes are checked, since a key can be packed and still have no
// packed_offset.
TEST(KeyOrder, OnlyPlainAscendingSegmentsOfSixteenBytesArePacked) {
  struct Case {
    const char* name;
    std::uint16_t flags;
    std::uint8_t type;
    std::uint16_t second_offset;
    std::uint16_t length;
    bool packed;
    int offset;
  };
  // The first segment takes bytes 0 to 7 of the record, so a second offset of 8 is back to back
  // and 20 leaves a gap. The gap costs only the offset: the key stays packed because its extracted
  // bytes are still contiguous.
  const Case cases[] = {
      {"plain, back to back", 0, kTypeString, 8, 8, true, 0},
      {"plain, apart in the record", 0, kTypeString, 20, 8, true, -1},
      {"seventeen bytes", 0, kTypeString, 8, 9, false, -1},
      {"descending", kKeyDescending, kTypeString, 8, 8, false, -1},
      {"case folded", kKeyNoCase, kTypeString, 8, 8, false, -1},
      {"collated", kKeyAltCollating, kTypeString, 8, 8, false, -1},
      {"a zero-terminated string", 0, kTypeZstring, 8, 8, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyDef key;
    KeySegment first;
    // An 8-byte integer packs by itself, so a refusal must come from the second segment or from
    // the total length.
    first.type = kTypeInteger;
    first.flags = kKeyExtendedType;
    first.length = 8;
    KeySegment second;
    second.type = c.type;
    second.flags = static_cast<std::uint16_t>(kKeyExtendedType | c.flags);
    second.offset = c.second_offset;
    second.length = c.length;
    key.segments = {first, second};
    // mark_packed also requires the segment lengths to add up to key_length, so this sum must
    // follow the case's length; at 8 + 9 = 17 the size limit alone refuses the key.
    key.key_length = static_cast<std::uint16_t>(8 + c.length);
    const KeyOrder order = make_key_order(key);
    EXPECT_EQ(order.packed, c.packed);
    EXPECT_EQ(order.packed_offset, c.offset);
  }
}

}  // namespace
}  // namespace medrefs::engine
