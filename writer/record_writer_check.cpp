// What a description must satisfy before a file can be laid out from it.
#include <algorithm>
#include <string>
#include <vector>

#include "writer/record_writer_internal.h"

namespace medrefs::writer::detail {
namespace {

// This value and the two below repeat kSegmentsAt, kSegmentSize and kLargePageKatAt of
// record_writer_header.cpp; change both places together, or the fit test in check_keys no longer
// matches what gets written.
constexpr std::size_t kFcrSegmentsAt = 0x110;
constexpr std::size_t kSegmentSize = 30;
constexpr std::size_t kLargePageKatAt = 0x0F10;
constexpr std::size_t kMaxKeys = 0x7F;  // the 6.x type byte of an index page is 0x80 + key
constexpr std::size_t kMaxKeyLength = 255;
constexpr std::size_t kMinRecordLength = 4;  // a free slot holds a 4-byte link

// Returns the first complaint as text, or an empty string when the description passes; the other
// checks here follow the same convention.
std::string check_format(const FileDescription& d) {
  const std::uint16_t p = d.page_size;
  // Zero is a multiple of 512 too, so it is the lower bound that refuses it.
  if (p < 512 || p > 4096 || p % 512 != 0) {
    return "page size " + std::to_string(p) + " is not a multiple of 512 from 512 to 4096";
  }
  const bool pre6_version = d.version == 0x0300 || d.version == 0x0400 || d.version == 0x0500;
  const bool v6_version = d.version == 0x0600 || d.version == 0x0610 || d.version == 0x0700;
  if (d.format == FileFormat::kPre6 ? !pre6_version : !v6_version) {
    return "version " + std::to_string(d.version) + " does not belong to the file format";
  }
  if (d.format == FileFormat::kV6 && d.owner) return "owner names are written in pre-6 files only";
  if (d.format == FileFormat::kPre6 && d.acs.size() > 1)
    return "a pre-6 file holds one ACS at most";
  if (d.format == FileFormat::kPre6 && d.stale_pages > 0) return "stale pages are a 6.x thing";
  for (const AlternateCollation& acs : d.acs) {
    // put_name cuts a name to 8 bytes, so a longer one would otherwise be shortened without
    // notice.
    if (acs.name.size() > 8) return "ACS name \"" + acs.name + "\" is longer than 8 bytes";
  }
  if (d.record_length < kMinRecordLength && !d.compressed) return "the record length is below 4";
  if (d.owner && d.owner_name.size() > 8) return "an owner name has at most 8 bytes";
  return "";
}

std::string check_type_length(const KeySegment& segment) {
  const std::uint16_t n = segment.length;
  // A legacy segment is written with type byte 0, so its length is not held to its type.
  if (segment.legacy_type) return "";
  switch (segment.type) {
    case KeyType::kFloat:
    case KeyType::kBfloat:
      return n == 4 || n == 8 ? "" : "a floating point segment has 4 or 8 bytes";
    case KeyType::kDate:
    case KeyType::kTime:
      return n == 4 ? "" : "a date or time segment has 4 bytes";
    case KeyType::kInteger:
    case KeyType::kAutoincrement:
      return n <= 8 ? "" : "an integer segment has at most 8 bytes";
    default:
      return "";
  }
}

std::string check_keys(const FileDescription& d, const Layout& layout) {
  if (d.keys.size() > kMaxKeys) return "too many keys";
  std::size_t segments = 0;
  for (std::size_t k = 0; k < d.keys.size(); ++k) {
    const std::string where = "key " + std::to_string(k) + ": ";
    const KeyDescription& key = d.keys[k];
    if (key.segments.empty()) return where + "no segment";
    for (const KeySegment& segment : key.segments) {
      // A compressed record has no fixed part; each record must reach as far as the keys.
      const std::size_t room = d.compressed ? 0xFFFF : d.record_length;
      // A segment may end exactly at the end of the record: offset 6 with length 4 passes for 10
      // bytes.
      if (segment.length == 0 || segment.offset + segment.length > room) {
        return where + "a segment lies outside the fixed part of the record";
      }
      if ((segment.flags & kSegmentAcs) != 0 && segment.acs >= d.acs.size()) {
        return where + "a segment names an ACS the file does not have";
      }
      if (const std::string wrong = check_type_length(segment); !wrong.empty()) {
        return where + wrong;
      }
    }
    segments += key.segments.size();
    const std::size_t length = key_length(key);
    // Beside the key bytes an entry holds a 4-byte child and a 4-byte record address, plus a
    // second address when duplicates are allowed. With 512-byte pages, 500 bytes remain after the
    // page header, so a unique key may have 242 bytes (250 per entry) but not 243. With one entry
    // per page, shape_btree would give a two-entry tree an empty leaf.
    const std::size_t entry = length + ((key.flags & kKeyDuplicates) != 0 ? 12 : 8);
    if (length > kMaxKeyLength || (layout.page_size - 12u) / entry < 2) {
      return where + "the key is too long for the page size";
    }
  }
  std::size_t room = layout.page_size;
  // The key allocation table takes 2 bytes per key, right behind the descriptors or at its fixed
  // place in 4096-byte pages. With 512-byte pages and one key, 7 segments end at 482 and pass; 8
  // end at 512, which fits a pre-6 page but not the 510 left in 6.x.
  if (layout.v6) room = layout.page_size == 4096 ? kLargePageKatAt : room - 2 * d.keys.size();
  if (kFcrSegmentsAt + segments * kSegmentSize > room) {
    return "the key segments do not fit the control record of this page size";
  }
  return "";
}

std::string check_records(const FileDescription& d, std::span<const std::string_view> records) {
  // The end of the furthest segment over all keys, which a compressed record has to reach.
  std::size_t keys_end = 0;
  for (const KeyDescription& key : d.keys) {
    for (const KeySegment& segment : key.segments) {
      keys_end = std::max<std::size_t>(keys_end, segment.offset + segment.length);
    }
  }
  for (std::size_t r = 0; r < records.size(); ++r) {
    const std::size_t size = records[r].size();
    // write_entry replaces segment.length bytes with a piece of the record; a shorter piece would
    // shrink the buffer and shift everything behind it.
    if (d.compressed && size < keys_end) {
      return "record " + std::to_string(r) + " ends before the keys do";
    }
    if (size < d.record_length || (!d.variable_length && size != d.record_length)) {
      return "record " + std::to_string(r) + " has " + std::to_string(size) + " bytes, the fixed " +
             "length is " + std::to_string(d.record_length);
    }
  }
  if (d.slot_order.empty()) return "";
  std::vector<bool> seen(records.size(), false);
  std::size_t placed = 0;
  for (const std::size_t r : d.slot_order) {
    if (r == kFreeSlot) continue;
    // The range test comes first because it guards the index into seen.
    if (r >= records.size() || seen[r]) return "the slot order names a record twice or none";
    seen[r] = true;
    ++placed;
  }
  // Repeats were refused above, so equal counts mean each record has exactly one slot. With 3
  // records, an order of 2, free, 0, 1 passes, while 0, free, 2 places only two.
  if (placed != records.size()) return "the slot order leaves a record out";
  return "";
}

}  // namespace

// The layout must already carry its page size, physical record length and records. Format comes
// first, so that later checks calculate with an accepted page size.
std::string check_description(const FileDescription& description, const Layout& layout) {
  if (std::string wrong = check_format(description); !wrong.empty()) return wrong;
  if (layout.physical_length + kDataSlotsAt > layout.page_size) {
    return "a record slot of " + std::to_string(layout.physical_length) +
           " bytes does not fit a page";
  }
  if (std::string wrong = check_keys(description, layout); !wrong.empty()) return wrong;
  return check_records(description, layout.records);
}

}  // namespace medrefs::writer::detail
