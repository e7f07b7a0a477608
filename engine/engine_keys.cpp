/*
 * Orders index keys held as raw bytes, and matches an index entry's key bytes to its record's.
 * make_key_order turns a key definition into a KeyOrder and picks a comparison its segments allow;
 * the other functions only read that KeyOrder. compare_packed takes a short plain key as a few
 * 64-bit numbers, while compare_segments walks the segments and sends each to a comparison chosen
 * by its type. Collating tables go into the KeyOrder after make_key_order and before the first
 * comparison that needs them. Keys are compared as extract_key lays them out, segments back to
 * back.
 */
#include "engine/engine_keys.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace medrefs::engine {
namespace {

int sign_of(int v) { return (v > 0) - (v < 0); }

// A collating table wins over case folding. Folding touches ASCII letters alone: 'b' (0x62) weighs
// 0x42, and bytes from 0x80 up weigh as they are.
std::uint8_t weight(const SegmentOrder& s, const KeyOrder& order, std::uint8_t b) {
  if (s.table >= 0) return order.tables[static_cast<std::size_t>(s.table)][b];
  if (s.fold_case && b >= 'a' && b <= 'z') return static_cast<std::uint8_t>(b - 'a' + 'A');
  return b;
}

// Strings compare byte by byte through the collating weights; a proper prefix sorts first.
int compare_text(const SegmentOrder& s, const KeyOrder& order, const std::uint8_t* a,
                 std::size_t la, const std::uint8_t* b, std::size_t lb) {
  const std::size_t n = std::min(la, lb);
  for (std::size_t i = 0; i < n; ++i) {
    // The weights promote to int, so the difference lies in -255 to 255 and cannot wrap.
    const int d = weight(s, order, a[i]) - weight(s, order, b[i]);
    if (d != 0) return sign_of(d);
  }
  return (la > lb) - (la < lb);
}

// A field filled to its end holds no zero and counts as length bytes long.
std::size_t zstring_length(const std::uint8_t* p, std::size_t length) {
  const void* zero = std::memchr(p, 0, length);
  return zero == nullptr ? length : static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - p);
}

// The count byte is cut to the length - 1 bytes that follow it, so a count too large for the field
// cannot carry the comparison past it.
std::size_t lstring_length(const std::uint8_t* p, std::size_t length) {
  return std::min<std::size_t>(p[0], length - 1);
}

// Little-endian numbers compare from their last byte down; a signed one's last byte is signed.
int compare_little_endian(const std::uint8_t* a, const std::uint8_t* b, std::size_t length,
                          bool is_signed) {
  for (std::size_t i = length; i-- > 0;) {
    int x = a[i];
    int y = b[i];
    // i is already decremented here, so this is the most significant byte. FF FF against 01 00
    // gives -1 against 0, and -1 sorts first.
    if (is_signed && i + 1 == length) {
      x = static_cast<std::int8_t>(a[i]);
      y = static_cast<std::int8_t>(b[i]);
    }
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// IEEE numbers: flipping the bits of negatives (and the sign of positives) gives an unsigned
// value in numeric order.
int compare_ieee(const std::uint8_t* a, const std::uint8_t* b, std::size_t length) {
  if (length != 4 && length != 8) return compare_little_endian(a, b, length, false);
  const std::uint64_t sign = std::uint64_t{1} << (length * 8 - 1);
  auto key = [&](const std::uint8_t* p) {
    const std::uint64_t v = load_le(p, length);
    // The mask keeps the complement within the number's own width. As 4-byte floats, -2 (C0000000)
    // becomes 3FFFFFFF, -1 (BF800000) becomes 407FFFFF and 0.5 (3F000000) becomes BF000000, which
    // rise in that order.
    return (v & sign) ? ~v & (sign | (sign - 1)) : v | sign;
  };
  const std::uint64_t x = key(a);
  const std::uint64_t y = key(b);
  return (x > y) - (x < y);
}

// A number taken apart into a sign and a magnitude whose bytes compare in order, most
// significant first.
struct Parts {
  bool negative = false;
  std::size_t count = 0;
  std::array<std::uint8_t, 2 * 256> magnitude{};
  // Clears just the n bytes in use, so a function that returns early leaves a zero behind.
  void assign(std::size_t n) {
    count = n;
    std::fill(magnitude.begin(), magnitude.begin() + static_cast<std::ptrdiff_t>(n), 0);
  }
};

// Zero has no sign.
int compare_signed_magnitudes(Parts& a, Parts& b) {
  auto is_zero = [](const Parts& m) {
    return std::all_of(m.magnitude.begin(), m.magnitude.begin() + static_cast<std::ptrdiff_t>(m.count),
                       [](std::uint8_t d) { return d == 0; });
  };
  if (is_zero(a)) a.negative = false;
  if (is_zero(b)) b.negative = false;
  if (a.negative != b.negative) return a.negative ? -1 : 1;
  // Both counts come from the same segment length, so they are equal. Between two negatives the
  // larger magnitude sorts first: -5 against -3 gives c = 1, returned as -1.
  const int c = sign_of(std::memcmp(a.magnitude.data(), b.magnitude.data(), std::min(a.count, b.count)));
  return a.negative ? -c : c;
}

// Microsoft binary format: exponent in the last byte, sign in the top bit of the byte before.
void bfloat_parts(const std::uint8_t* p, std::size_t length, Parts& parts) {
  parts.assign(length);
  // A zero exponent means zero whatever the other bytes hold, so the cleared magnitude stands.
  if (length < 2 || p[length - 1] == 0) return;
  parts.negative = (p[length - 2] & 0x80) != 0;
  // The exponent leads because it outweighs the mantissa, whose bytes follow from high to low
  // without the sign bit. 1 (00 00 00 81) becomes 81 00 00 00, and 2 becomes 82 00 00 00.
  parts.magnitude[0] = p[length - 1];
  parts.magnitude[1] = p[length - 2] & 0x7F;
  for (std::size_t i = 2; i < length; ++i) parts.magnitude[i] = p[length - 1 - i];
}

// Packed decimal: two digits a byte, the sign in the last nibble (D or B negative).
void decimal_parts(const std::uint8_t* p, std::size_t length, Parts& parts) {
  parts.assign(0);
  for (std::size_t i = 0; i < length; ++i) {
    parts.magnitude[parts.count++] = static_cast<std::uint8_t>(p[i] >> 4);
    // The last low nibble is the sign, not a digit, so n bytes give 2n - 1 digits: 01 23 0C gives
    // 0 1 2 3 0.
    if (i + 1 < length) parts.magnitude[parts.count++] = p[i] & 0x0F;
  }
  const std::uint8_t sign = p[length - 1] & 0x0F;
  parts.negative = sign == 0x0D || sign == 0x0B;
}

// ASCII digits whose last byte carries the sign over its digit.
void numeric_parts(const std::uint8_t* p, std::size_t length, Parts& parts) {
  // Keeps one digit per byte, a byte that is no digit counting as 0. "1J" gives 1 1 and negative,
  // that is -11; "10" and "1{" both give 1 0 and positive.
  parts.assign(length);
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint8_t c = p[i];
    std::uint8_t digit = 0;
    if (c >= '0' && c <= '9') digit = static_cast<std::uint8_t>(c - '0');
    if (i + 1 == length) {
      if (c == '{' || c == '}') digit = 0;
      if (c >= 'A' && c <= 'I') digit = static_cast<std::uint8_t>(c - 'A' + 1);
      if (c >= 'J' && c <= 'R') digit = static_cast<std::uint8_t>(c - 'J' + 1);
      if (c >= 'p' && c <= 'y') digit = static_cast<std::uint8_t>(c - 'p');
      parts.negative = c == '}' || (c >= 'J' && c <= 'R') || (c >= 'p' && c <= 'y');
    }
    parts.magnitude[i] = digit;
  }
}

int compare_parts(void (*take_apart)(const std::uint8_t*, std::size_t, Parts&),
                  const std::uint8_t* a, const std::uint8_t* b, std::size_t length) {
  Parts x;
  Parts y;
  take_apart(a, length, x);
  take_apart(b, length, y);
  return compare_signed_magnitudes(x, y);
}

// Gives the ascending result; compare_segments turns it round for a descending segment.
int compare_segment(const SegmentOrder& s, const KeyOrder& order, const std::uint8_t* a,
                    const std::uint8_t* b) {
  const std::size_t n = s.length;
  switch (s.type) {
    case kTypeLstring:
      return compare_text(s, order, a + 1, lstring_length(a, n), b + 1, lstring_length(b, n));
    case kTypeZstring:
      return compare_text(s, order, a, zstring_length(a, n), b, zstring_length(b, n));
    case kTypeInteger:
    case kTypeAutoincrement:
      return compare_little_endian(a, b, n, true);
    case kTypeUnsigned:
    case kTypeLogical:
    case kTypeDate:  // day, month, then the year's word: the year weighs most
    case kTypeTime:  // hundredths, seconds, minutes, hours
      return compare_little_endian(a, b, n, false);
    case kTypeFloat:
      return compare_ieee(a, b, n);
    case kTypeBfloat:
      return compare_parts(bfloat_parts, a, b, n);
    case kTypeDecimal:
    case kTypeMoney:
      return compare_parts(decimal_parts, a, b, n);
    case kTypeNumeric:
      return compare_parts(numeric_parts, a, b, n);
    // Strings land here, and so does a type with no case of its own: each byte counts, through the
    // weights.
    default:
      return compare_text(s, order, a, n, b, n);
  }
}

constexpr std::size_t kPackedBytes = 16;

// Flags that change the order rule packing out, since the pieces are compared as raw numbers. The
// range of 1 to 8 bytes lets a number fit one piece and keeps the shift for its sign bit valid.
bool packs(const KeySegment& k) {
  if ((k.flags & (kKeyDescending | kKeyAltCollating | kKeyNoCase)) != 0) return false;
  switch (k.type) {
    case kTypeString:
      return true;
    case kTypeInteger:
    case kTypeAutoincrement:
    case kTypeUnsigned:
    case kTypeLogical:
      return k.length >= 1 && k.length <= 8;
    default:
      return false;
  }
}

// All or nothing: one segment that cannot pack returns before order is touched, which leaves the
// key to compare_segments.
void mark_packed(const KeyDef& key, KeyOrder& order) {
  std::size_t length = 0;
  bool back_to_back = true;
  for (std::size_t i = 0; i < key.segments.size(); ++i) {
    const KeySegment& k = key.segments[i];
    if (!packs(k)) return;
    length += k.length;
    if (i > 0) back_to_back = back_to_back && k.offset == key.segments[i - 1].offset + key.segments[i - 1].length;
  }
  // A key of one number is compared as that number already.
  if (key.segments.size() < 2 || length > kPackedBytes || length != order.key_length) return;
  order.packed = true;
  // Segments apart in the record leave packed_offset at -1. Comparison still uses the pieces,
  // since an extracted key has no gaps, but matching goes segment by segment.
  if (back_to_back) order.packed_offset = key.segments[0].offset;
  std::size_t at = 0;
  for (const KeySegment& k : key.segments) {
    // A string of more than 8 bytes in parts of 8; a number is at most 8.
    for (std::size_t part = 0; part < k.length; part += 8) {
      // A piece covers at least one byte of a key of at most 16, so the 16 places in pieces
      // suffice. A 13-byte string and a 3-byte integer give pieces at 0, 8 and 13, of 8, 5 and 3
      // bytes.
      KeyOrder::Piece& p = order.pieces[order.piece_count++];
      p.at = static_cast<std::uint8_t>(at + part);
      p.length = static_cast<std::uint8_t>(std::min<std::size_t>(8, k.length - part));
      p.string = k.type == kTypeString;
      const bool flips = k.type == kTypeInteger || k.type == kTypeAutoincrement;
      if (flips) p.flip = std::uint64_t{1} << (k.length * 8 - 1);
    }
    at += k.length;
  }
}

// The little-endian number in the length (1 to 8) bytes at p, in at most two fixed loads: two
// that overlap hold the same bytes where they overlap.
std::uint64_t load_short_le(const std::uint8_t* p, std::size_t length) {
  auto load = [p](auto word, std::size_t at) -> std::uint64_t {
    std::memcpy(&word, p + at, sizeof(word));
    return word;
  };
  if constexpr (std::endian::native != std::endian::little) return load_le(p, length);
  if (length == 8) return load(std::uint64_t{}, 0);
  // For 6 bytes the second load starts at byte 2 and is shifted by 16 bits, so bytes 2 and 3 fall
  // on themselves and the OR leaves them unchanged.
  if (length >= 4) return load(std::uint32_t{}, 0) | load(std::uint32_t{}, length - 4) << (8 * (length - 4));
  if (length >= 2) return load(std::uint16_t{}, 0) | load(std::uint16_t{}, length - 2) << (8 * (length - 2));
  return p[0];
}

std::uint64_t load_be(const std::uint8_t* p, std::size_t length) {
  if constexpr (std::endian::native != std::endian::little) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < length; ++i) v = v << 8 | p[i];
    return v;
  }
  // The swap brings the first byte to the top and the shift drops the empty low bytes: "abc" loads
  // as 636261 and ends as 616263. length must be 1 to 8, as 0 would shift by 64 bits.
  return __builtin_bswap64(load_short_le(p, length)) >> (8 * (8 - length));
}

}  // namespace

// Valid only when order.packed is set. The first differing piece decides; for a 2-byte integer the
// flip turns -1 (FFFF) into 7FFF and 1 into 8001, so unsigned comparison orders them.
int compare_packed(const KeyOrder& order, const std::uint8_t* a, const std::uint8_t* b) {
  for (std::size_t i = 0; i < order.piece_count; ++i) {
    const KeyOrder::Piece& p = order.pieces[i];
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    if (p.string) {
      x = load_be(a + p.at, p.length);
      y = load_be(b + p.at, p.length);
    } else {
      x = load_short_le(a + p.at, p.length) ^ p.flip;
      y = load_short_le(b + p.at, p.length) ^ p.flip;
    }
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

KeyOrder make_key_order(const KeyDef& key) {
  KeyOrder order;
  order.key_length = key.key_length;
  order.null_all = (key.flags() & kKeyNullAll) != 0;
  order.null_any = (key.flags() & kKeyNullAny) != 0;
  for (const KeySegment& k : key.segments) {
    SegmentOrder s;
    s.offset = k.offset;
    s.length = k.length;
    s.type = k.type;
    s.descending = (k.flags & kKeyDescending) != 0;
    // An alternate collating sequence switches folding off. Until the caller sets the segment's
    // table, its bytes weigh as they are.
    s.fold_case = (k.flags & kKeyNoCase) != 0 && (k.flags & kKeyAltCollating) == 0;
    s.null_value = k.null_value;
    order.segments.push_back(s);
  }
  mark_packed(key, order);
  // A descending number stays out because the whole-number comparison never reverses its result.
  // mark_packed needs two segments and this needs one, so a key is never both packed and whole.
  if (order.segments.size() == 1 && !order.segments[0].descending && order.segments[0].length >= 1 &&
      order.segments[0].length <= 8) {
    switch (order.segments[0].type) {
      case kTypeInteger:
      case kTypeAutoincrement:
        order.whole = KeyOrder::Whole::kSigned;
        break;
      case kTypeUnsigned:
      case kTypeLogical:
        order.whole = KeyOrder::Whole::kUnsigned;
        break;
      default:
        break;
    }
  }
  return order;
}

int compare_segments(const KeyOrder& order, const std::uint8_t* a, const std::uint8_t* b) {
  std::size_t at = 0;
  for (const SegmentOrder& s : order.segments) {
    const int c = compare_segment(s, order, a + at, b + at);
    if (c != 0) return s.descending ? -c : c;
    at += s.length;
  }
  return 0;
}

// Segments are laid down in key order, whatever their order in the record. key must have room for
// the sum of their lengths.
void extract_key(const KeyOrder& order, const std::uint8_t* record, std::uint8_t* key) {
  for (const SegmentOrder& s : order.segments) {
    std::memcpy(key, record + s.offset, s.length);
    key += s.length;
  }
}

// Tests bytes, not order: "abc" and "ABC" do not match even where the key folds case and
// compare_keys calls them equal.
bool entry_matches_segments(const KeyOrder& order, const std::uint8_t* entry_key,
                            const std::uint8_t* record) {
  for (const SegmentOrder& s : order.segments) {
    const std::uint8_t* r = record + s.offset;
    std::size_t count = s.length;
    if (s.type == kTypeZstring) {
      count = zstring_length(entry_key, s.length);
      // Without this, an entry "ab" would match a record "abc", as only the entry's 2 bytes are
      // compared below.
      if (zstring_length(r, s.length) != count) return false;
    } else if (s.type == kTypeLstring) {
      // The count includes the length byte, so differing lengths fail at the first byte compared.
      count = 1 + lstring_length(entry_key, s.length);
    }
    if (std::memcmp(entry_key, r, count) != 0) return false;
    entry_key += s.length;
  }
  return true;
}

// A segment is null when each of its bytes equals its null value. With both flags set, null_any
// decides, so one null segment is enough.
bool is_null_key(const KeyOrder& order, const std::uint8_t* key) {
  if (!order.null_all && !order.null_any) return false;
  std::size_t null_segments = 0;
  for (const SegmentOrder& s : order.segments) {
    if (std::all_of(key, key + s.length, [&](std::uint8_t b) { return b == s.null_value; })) {
      ++null_segments;
    }
    key += s.length;
  }
  return order.null_any ? null_segments > 0 : null_segments == order.segments.size();
}

}  // namespace medrefs::engine
