// The order of key values, by segment type, as the record manager keeps its indexes: the first
// segment that differs decides, a descending segment with its result turned round.
#include <bit>
#include <cstdint>
#include <string>
#include <string_view>

#include "writer/record_writer_internal.h"

namespace medrefs::writer::detail {
namespace {

std::uint8_t byte_at(std::string_view bytes, std::size_t i) {
  return static_cast<std::uint8_t>(bytes[i]);
}

int sign_of(long long difference) { return difference < 0 ? -1 : (difference > 0 ? 1 : 0); }

template <typename T>
int compare_values(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Only the string types collate: through the segment's ACS table, or with a-z folded to A-Z.
std::uint8_t collate(const FileDescription& description, const KeySegment& segment,
                     std::uint8_t c) {
  if ((segment.flags & kSegmentAcs) != 0) return description.acs.at(segment.acs).table[c];
  if ((segment.flags & kSegmentCaseInsensitive) != 0 && c >= 'a' && c <= 'z') {
    return static_cast<std::uint8_t>(c - 'a' + 'A');
  }
  return c;
}

// A proper prefix sorts first.
int compare_collated(const FileDescription& description, const KeySegment& segment,
                     std::string_view a, std::string_view b) {
  const std::size_t common = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < common; ++i) {
    const int d =
        collate(description, segment, byte_at(a, i)) - collate(description, segment, byte_at(b, i));
    if (d != 0) return sign_of(d);
  }
  return compare_values(a.size(), b.size());
}

std::string_view zstring_part(std::string_view bytes) {
  const std::size_t nul = bytes.find('\0');
  return nul == std::string_view::npos ? bytes : bytes.substr(0, nul);
}

std::string_view lstring_part(std::string_view bytes) {
  if (bytes.empty()) return bytes;
  const std::size_t length = byte_at(bytes, 0);
  return bytes.substr(1, length < bytes.size() - 1 ? length : bytes.size() - 1);
}

// Unsigned little-endian of any length: the last byte is the most significant.
int compare_unsigned_le(std::string_view a, std::string_view b) {
  for (std::size_t i = a.size(); i-- > 0;) {
    if (byte_at(a, i) != byte_at(b, i)) return byte_at(a, i) < byte_at(b, i) ? -1 : 1;
  }
  return 0;
}

int compare_signed_le(std::string_view a, std::string_view b) {
  if (a.empty()) return 0;
  const bool a_negative = (byte_at(a, a.size() - 1) & 0x80) != 0;
  const bool b_negative = (byte_at(b, b.size() - 1) & 0x80) != 0;
  if (a_negative != b_negative) return a_negative ? -1 : 1;
  return compare_unsigned_le(a, b);  // two's complement of one sign orders as unsigned
}

std::uint64_t little_endian(std::string_view bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = bytes.size(); i-- > 0;) value = value << 8 | byte_at(bytes, i);
  return value;
}

// Stored as day, month, then a 16-bit year; ordered by year, month, day.
std::uint32_t date_value(std::string_view bytes) {
  if (bytes.size() < 4) return static_cast<std::uint32_t>(little_endian(bytes));
  return static_cast<std::uint32_t>(little_endian(bytes.substr(2, 2)) << 16) |
         static_cast<std::uint32_t>(byte_at(bytes, 1) << 8) | byte_at(bytes, 0);
}

double ieee_value(std::string_view bytes) {
  if (bytes.size() == 4) {
    return std::bit_cast<float>(static_cast<std::uint32_t>(little_endian(bytes)));
  }
  return std::bit_cast<double>(little_endian(bytes));
}

// Microsoft binary format: exponent in the last byte (0 means zero, bias 128), the sign in the
// top bit of the byte before it, the mantissa below with its leading 1 left out.
double mbf_value(std::string_view bytes) {
  const std::size_t n = bytes.size();
  const int exponent = byte_at(bytes, n - 1);
  if (exponent == 0) return 0.0;
  const bool negative = (byte_at(bytes, n - 2) & 0x80) != 0;
  double mantissa = 0.0;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    std::uint8_t b = byte_at(bytes, i);
    if (i == n - 2) b = static_cast<std::uint8_t>(b | 0x80);
    mantissa = mantissa / 256.0 + b;
  }
  mantissa /= 256.0;  // now in [0.5, 1)
  double value = mantissa;
  for (int e = exponent - 128; e > 0; --e) value *= 2.0;
  for (int e = exponent - 128; e < 0; ++e) value /= 2.0;
  return negative ? -value : value;
}

// A signed decimal of fixed width, as digits '0'-'9' of equal count on both sides.
struct DecimalValue {
  bool negative = false;
  std::string digits;
};

int compare_decimals(const DecimalValue& a, const DecimalValue& b) {
  const bool a_zero = a.digits.find_first_not_of('0') == std::string::npos;
  const bool b_zero = b.digits.find_first_not_of('0') == std::string::npos;
  const bool a_negative = a.negative && !a_zero;
  const bool b_negative = b.negative && !b_zero;
  if (a_negative != b_negative) return a_negative ? -1 : 1;
  const int magnitude = sign_of(a.digits.compare(b.digits));
  return a_negative ? -magnitude : magnitude;
}

// Packed decimal: two digits a byte, high half first; the last half-byte is the sign.
DecimalValue packed_decimal(std::string_view bytes) {
  DecimalValue value;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const int high = byte_at(bytes, i) >> 4;
    const int low = byte_at(bytes, i) & 0x0F;
    value.digits += static_cast<char>('0' + (high % 10));
    if (i + 1 < bytes.size()) {
      value.digits += static_cast<char>('0' + (low % 10));
    } else {
      value.negative = low == 0x0D || low == 0x0B;
    }
  }
  return value;
}

// ASCII digits; the last one carries the sign: '{' and 'A'-'I' are +0..+9, '}' and 'J'-'R'
// are -0..-9, a plain digit is positive.
DecimalValue numeric_text(std::string_view bytes) {
  DecimalValue value;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    char digit = (c >= '0' && c <= '9') ? c : '0';
    if (i + 1 == bytes.size()) {
      if (c == '{') digit = '0';
      if (c >= 'A' && c <= 'I') digit = static_cast<char>('1' + (c - 'A'));
      if (c == '}' || (c >= 'J' && c <= 'R')) {
        value.negative = true;
        digit = c == '}' ? '0' : static_cast<char>('1' + (c - 'J'));
      }
    }
    value.digits += digit;
  }
  return value;
}

int compare_segment(const FileDescription& description, const KeySegment& segment,
                    std::string_view a, std::string_view b) {
  if (segment.legacy_type) {
    return segment.type == KeyType::kUnsignedBinary ? compare_unsigned_le(a, b)
                                                    : compare_collated(description, segment, a, b);
  }
  switch (segment.type) {
    case KeyType::kString:
      return compare_collated(description, segment, a, b);
    case KeyType::kLstring:
      return compare_collated(description, segment, lstring_part(a), lstring_part(b));
    case KeyType::kZstring:
      return compare_collated(description, segment, zstring_part(a), zstring_part(b));
    case KeyType::kInteger:
    case KeyType::kAutoincrement:
      return compare_signed_le(a, b);
    case KeyType::kUnsignedBinary:
    case KeyType::kLogical:
    case KeyType::kTime:
      return compare_unsigned_le(a, b);
    case KeyType::kDate:
      return compare_values(date_value(a), date_value(b));
    case KeyType::kFloat:
      return compare_values(ieee_value(a), ieee_value(b));
    case KeyType::kBfloat:
      return compare_values(mbf_value(a), mbf_value(b));
    case KeyType::kDecimal:
    case KeyType::kMoney:
      return compare_decimals(packed_decimal(a), packed_decimal(b));
    case KeyType::kNumeric:
      return compare_decimals(numeric_text(a), numeric_text(b));
  }
  return compare_collated(description, segment, a, b);
}

bool segment_is_null(const KeySegment& segment, std::string_view record) {
  for (std::size_t i = 0; i < segment.length; ++i) {
    if (byte_at(record, segment.offset + i) != segment.null_value) return false;
  }
  return true;
}

}  // namespace

int compare_keys(const FileDescription& description, const KeyDescription& key, std::string_view a,
                 std::string_view b) {
  for (const KeySegment& segment : key.segments) {
    const int order =
        compare_segment(description, segment, a.substr(segment.offset, segment.length),
                        b.substr(segment.offset, segment.length));
    if (order != 0) return (segment.flags & kSegmentDescending) != 0 ? -order : order;
  }
  return 0;
}

bool key_left_out(const KeyDescription& key, std::string_view record) {
  if ((key.flags & (kKeyNullAll | kKeyNullAny)) == 0) return false;
  std::size_t null_segments = 0;
  for (const KeySegment& segment : key.segments) {
    if (segment_is_null(segment, record)) ++null_segments;
  }
  if ((key.flags & kKeyNullAny) != 0) return null_segments > 0;
  return null_segments == key.segments.size();
}

std::size_t key_length(const KeyDescription& key) {
  std::size_t length = 0;
  for (const KeySegment& segment : key.segments) length += segment.length;
  return length;
}

}  // namespace medrefs::writer::detail
