// The file control records, their key segment descriptors, the 6.x allocation tables and the ACS
// pages.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "writer/record_writer_internal.h"

namespace medrefs::writer::detail {
namespace {

// File control record, both layouts (6.x-only fields marked):
//   +04 usage (pre-6 u16, 6.x u32)  +06 signed version word (pre-6)  +08 u16 page size
//   +0A u16 0 (6.x older copy: 0x4000)  +0C FFFFFFFF  +10 sw32 first free slot (pre-6)
//   +14 u16 keys  +16 u16 record length  +18 u16 physical record length
//   +1A sw32 records  +1E sw32 last data page (pre-6)  +22 u16 FFFF (6.x)  +24 u16 1 (pre-6)
//   +26 sw32 pages (pre-6: in the file; 6.x: highest logical page + 1)
//   +2A u16 unused bytes at the end of the last data page (pre-6)  +2E owner area (pre-6)
//   +38 FF: variable-length records  +3C ACS name (6.x)  +4A u16 version (6.x)
//   +72 u16 first duplicate pair in the slot (6.x)  +74 u16 linked keys (6.x)
//   +76 u8 keys again (6.x)  +78 u16 where the key allocation table is (6.x)
//   +106 u16 file flags  +110 key segment descriptors, 30 bytes each
constexpr std::size_t kFcrUsageAt = 0x04;
constexpr std::size_t kVersionAt = 0x06;
constexpr std::size_t kPageSizeAt = 0x08;
constexpr std::size_t kCopyFlagsAt = 0x0A;
constexpr std::size_t kFreePageAt = 0x0C;
constexpr std::size_t kFreeRecordAt = 0x10;
constexpr std::size_t kKeyCountAt = 0x14;
constexpr std::size_t kRecordLengthAt = 0x16;
constexpr std::size_t kPhysicalLengthAt = 0x18;
constexpr std::size_t kRecordCountAt = 0x1A;
constexpr std::size_t kLastDataPageAt = 0x1E;
constexpr std::size_t kRecoveryAt = 0x22;
constexpr std::size_t kOneAt = 0x24;
constexpr std::size_t kPageCountAt = 0x26;
constexpr std::size_t kUnusedTailAt = 0x2A;
constexpr std::size_t kVariableAt = 0x38;
constexpr std::size_t kAcsNameAt = 0x3C;
constexpr std::size_t kV6VersionAt = 0x4A;
constexpr std::size_t kPairAreaAt = 0x72;
constexpr std::size_t kLinkedKeysAt = 0x74;
constexpr std::size_t kKeyCountAgainAt = 0x76;
constexpr std::size_t kKatOffsetAt = 0x78;
constexpr std::size_t kFileFlagsAt = 0x106;
constexpr std::size_t kSegmentsAt = 0x110;
constexpr std::size_t kSegmentSize = 30;
constexpr std::size_t kLargePageKatAt = 0x0F10;  // where 4096-byte files keep it
constexpr std::uint16_t kOlderCopyFlags = 0x4000;
constexpr std::uint16_t kVariableFileFlag = 0x0001;
constexpr std::uint16_t kTruncationFileFlag = 0x0002;
constexpr std::uint16_t kCompressionFileFlag = 0x0008;
constexpr std::uint8_t kVariableMark = 0xFF;
constexpr std::uint8_t kTruncatedMark = 0xFD;
constexpr std::size_t kOwnerKeyAt = 0x2E;
constexpr std::size_t kOwnerNoteAt = 0x36;  // a byte that differs per name; its rule is unknown
constexpr std::size_t kOwnerAccessAt = 0x37;
constexpr std::uint32_t kCurrentUsage = 2;
constexpr std::uint32_t kOlderUsage = 1;

// Key segment descriptor:
//   +00 root page (first segment)  +04 sw32 distinct values (first segment)  +08 u16 flags
//   +0A u16 key length (first segment)  +0C u16 entry length  +0E u16 entries per page
//   +10 u16 half of that  +12 u16 duplicate pair offset in the physical record
//   +14 u16 offset (6.x: in the physical record)  +16 u16 length  +18 u8 6.x: 0x80 + key
//   (first segment)  +19 6.x ACS page: high byte, then the low 16 bits  +1C u8 type
//   +1D u8 null value
constexpr std::uint16_t kFlagSegmented = 0x0010;
constexpr std::uint16_t kFlagBinary = 0x0004;
constexpr std::uint16_t kFlagExtended = 0x0100;

// ACS page: +06 0xAC, +07 8-byte name, +0F the 256-byte table.
constexpr std::uint8_t kAcsMark = 0xAC;
constexpr std::size_t kAcsMarkAt = 6;
constexpr std::size_t kAcsNameSize = 8;
constexpr std::size_t kAcsTableAt = 0x0F;

// Allocation table page: 'P' 'P', u16 pair number + 1, u32 usage, then one page reference per
// logical page.
constexpr std::size_t kPatUsageAt = 4;
constexpr std::size_t kPatEntriesAt = 8;

void put_name(std::string& bytes, std::size_t at, const std::string& name) {
  check_room(bytes, at, kAcsNameSize);
  std::string padded = name.substr(0, kAcsNameSize);
  padded.resize(kAcsNameSize, ' ');
  bytes.replace(at, kAcsNameSize, padded);
}

std::uint16_t segment_flags(const KeyDescription& key, std::size_t i) {
  const KeySegment& segment = key.segments[i];
  auto flags = static_cast<std::uint16_t>(key.flags | segment.flags);
  if (i + 1 < key.segments.size()) flags |= kFlagSegmented;
  if (!segment.legacy_type) {
    flags |= kFlagExtended;
  } else if (segment.type == KeyType::kUnsignedBinary) {
    flags |= kFlagBinary;
  }
  return flags;
}

// Writes the segment descriptors of every key from kSegmentsAt; returns where each key's begin.
std::vector<std::size_t> write_segment_descriptors(const Layout& layout, std::string& bytes,
                                                   std::size_t fcr) {
  const FileDescription& description = *layout.description;
  std::vector<std::size_t> starts;
  std::size_t at = fcr + kSegmentsAt;
  for (std::size_t k = 0; k < description.keys.size(); ++k) {
    const KeyDescription& key = description.keys[k];
    const KeyPlan& plan = layout.keys[k];
    const auto key_type = static_cast<std::uint8_t>(kTypeIndex + k);
    starts.push_back(at - fcr);
    for (std::size_t i = 0; i < key.segments.size(); ++i, at += kSegmentSize) {
      const KeySegment& segment = key.segments[i];
      if (i == 0) {
        put_page_ref(layout, bytes, at, plan.first_page, key_type);
        put_sw32(bytes, at + 0x04, static_cast<std::uint32_t>(plan.groups.size()));
        put_u16(bytes, at + 0x0A, plan.key_length);
        if (layout.v6) put_u8(bytes, at + 0x18, key_type);
      }
      put_u16(bytes, at + 0x08, segment_flags(key, i));
      put_u16(bytes, at + 0x0C, plan.entry_length);
      put_u16(bytes, at + 0x0E, plan.per_page);
      put_u16(bytes, at + 0x10, static_cast<std::uint16_t>(plan.per_page / 2));
      put_u16(bytes, at + 0x12, plan.linked ? plan.pair_offset : 0);
      put_u16(bytes, at + 0x14, static_cast<std::uint16_t>(segment.offset + layout.slot_prefix));
      put_u16(bytes, at + 0x16, segment.length);
      if (layout.v6 && (segment.flags & kSegmentAcs) != 0) {
        const auto acs_page = static_cast<std::uint32_t>(layout.acs_first + segment.acs);
        put_u8(bytes, at + 0x19, static_cast<std::uint8_t>((acs_page >> 16) & 0xFF));
        put_u16(bytes, at + 0x1A, static_cast<std::uint16_t>(acs_page & 0xFFFF));
      }
      put_u8(bytes, at + 0x1C, segment.legacy_type ? 0 : static_cast<std::uint8_t>(segment.type));
      put_u8(bytes, at + 0x1D, segment.null_value);
    }
  }
  return starts;
}

std::uint32_t record_count(const Layout& layout) {
  return static_cast<std::uint32_t>(layout.records.size());
}

void write_common_fields(const Layout& layout, std::string& bytes, std::size_t fcr) {
  const FileDescription& description = *layout.description;
  put_u16(bytes, fcr + kPageSizeAt, layout.page_size);
  put_u32(bytes, fcr + kFreePageAt, kNone);
  put_u32(bytes, fcr + kFreeRecordAt, kNone);
  put_u16(bytes, fcr + kKeyCountAt, static_cast<std::uint16_t>(description.keys.size()));
  put_u16(bytes, fcr + kRecordLengthAt, description.record_length);
  put_u16(bytes, fcr + kPhysicalLengthAt, layout.physical_length);
  put_sw32(bytes, fcr + kRecordCountAt, record_count(layout));
  put_sw32(bytes, fcr + kPageCountAt, layout.page_count);
  std::uint16_t flags = description.variable_length ? kVariableFileFlag : 0;
  if (description.blank_truncation) flags |= kTruncationFileFlag;
  if (description.compressed) flags |= kCompressionFileFlag;
  put_u16(bytes, fcr + kFileFlagsAt, flags);
}

void write_pre6_fcr(const Layout& layout, std::string& bytes, const FileMap& map) {
  const FileDescription& description = *layout.description;
  write_common_fields(layout, bytes, 0);
  write_segment_descriptors(layout, bytes, 0);
  put_u16(bytes, kFcrUsageAt, 1);
  const int version = description.owner ? -static_cast<int>(description.version)
                                        : static_cast<int>(description.version);
  put_u16(bytes, kVersionAt, static_cast<std::uint16_t>(version & 0xFFFF));
  if (!map.free_slots.empty()) {
    put_sw32(bytes, kFreeRecordAt, static_cast<std::uint32_t>(map.free_slots.front()));
  }
  // The slots after the last record of the last data page were never used; the control record
  // says where they begin, counting the page's unused end too.
  const std::uint32_t last = layout.data_first + layout.data_page_count - 1;
  const std::size_t in_last =
      layout.slots.size() -
      static_cast<std::size_t>(layout.data_page_count - 1) * layout.slots_per_page;
  put_sw32(bytes, kLastDataPageAt, last);
  put_u16(bytes, kUnusedTailAt,
          static_cast<std::uint16_t>(layout.page_size - kDataSlotsAt -
                                     in_last * layout.physical_length));
  put_u16(bytes, kOneAt, 1);
  if (description.owner) {
    const std::array<std::uint8_t, 8> key = owner_key(description.owner_name);
    for (std::size_t i = 0; i < key.size(); ++i) put_u8(bytes, kOwnerKeyAt + i, key[i]);
    put_u8(bytes, kOwnerNoteAt, static_cast<std::uint8_t>(key[1] ^ key[7]));
    put_u8(bytes, kOwnerAccessAt, description.owner_access);
  }
  if (description.variable_length) {
    put_u8(bytes, kVariableAt, description.blank_truncation ? kTruncatedMark : kVariableMark);
  }
}

void write_v6_fcr(const Layout& layout, std::string& bytes, std::size_t fcr) {
  const FileDescription& description = *layout.description;
  check_room(bytes, fcr, 4);
  bytes.replace(fcr, 4, std::string("FC\0\0", 4));
  put_u32(bytes, fcr + kFcrUsageAt, kCurrentUsage);
  write_common_fields(layout, bytes, fcr);
  put_u16(bytes, fcr + kRecoveryAt, 0xFFFF);
  if (description.variable_length) put_u32(bytes, fcr + kVariableAt, kNone);
  if (!description.acs.empty()) put_name(bytes, fcr + kAcsNameAt, description.acs.front().name);
  put_u16(bytes, fcr + kV6VersionAt, description.version);
  std::uint16_t linked = 0;
  std::uint16_t first_pair = 0;
  for (const KeyPlan& plan : layout.keys) {
    if (!plan.linked) continue;
    if (linked++ == 0) first_pair = plan.pair_offset;
  }
  put_u16(bytes, fcr + kPairAreaAt, first_pair);
  put_u16(bytes, fcr + kLinkedKeysAt, linked);
  put_u8(bytes, fcr + kKeyCountAgainAt, static_cast<std::uint8_t>(description.keys.size()));
  std::size_t segments = 0;
  for (const KeyDescription& key : description.keys) segments += key.segments.size();
  const std::size_t kat =
      layout.page_size == 4096 ? kLargePageKatAt : kSegmentsAt + segments * kSegmentSize;
  put_u16(bytes, fcr + kKatOffsetAt, static_cast<std::uint16_t>(kat));
  const std::vector<std::size_t> starts = write_segment_descriptors(layout, bytes, fcr);
  for (std::size_t k = 0; k < starts.size(); ++k) {
    put_u16(bytes, fcr + kat + 2 * k, static_cast<std::uint16_t>(starts[k]));
  }
}

// The older copy: what the file said before its last update. A reader that takes it sees one
// record fewer than there are.
void write_older_fcr(const Layout& layout, std::string& bytes, std::size_t current,
                     std::size_t older) {
  bytes.replace(older, layout.page_size, bytes.substr(current, layout.page_size));
  put_u32(bytes, older + kFcrUsageAt, kOlderUsage);
  put_u16(bytes, older + kCopyFlagsAt, kOlderCopyFlags);
  const std::uint32_t count = record_count(layout);
  put_sw32(bytes, older + kRecordCountAt, count == 0 ? 0 : count - 1);
}

void write_pat_page(const Layout& layout, std::string& bytes, std::uint32_t pair, bool current,
                    std::uint32_t physical) {
  const std::size_t at = static_cast<std::size_t>(physical) * layout.page_size;
  check_room(bytes, at, 2);
  bytes.replace(at, 2, "PP");
  put_u16(bytes, at + 2, static_cast<std::uint16_t>(pair + 1));
  put_u32(bytes, at + kPatUsageAt, current ? kCurrentUsage : kOlderUsage);
  const std::uint32_t entries = pat_entries(layout.page_size);
  for (std::uint32_t i = 0; i < entries; ++i) {
    const std::uint32_t logical = pair * entries + i + 1;
    if (logical >= layout.page_count) break;
    std::uint32_t target = layout.physical[logical];
    const std::uint32_t data_index = logical - layout.data_first;
    // The older table still points at the stale copies of the pages updated since.
    if (!current && logical >= layout.data_first && data_index < layout.stale_physical.size()) {
      target = layout.stale_physical[data_index];
    }
    put_pref24(bytes, at + kPatEntriesAt + 4 * i, target, layout.page_type[logical]);
  }
}

void write_acs_pages(const Layout& layout, std::string& bytes, FileMap& map) {
  const FileDescription& description = *layout.description;
  for (std::size_t i = 0; i < description.acs.size(); ++i) {
    const auto page = static_cast<std::uint32_t>(layout.acs_first + i);
    const std::size_t at = page_start(layout, page);
    put_page_ref(layout, bytes, at, page, kTypeAcs);
    if (layout.v6) put_u16(bytes, at + kPageUsageAt, 1);
    put_u8(bytes, at + kAcsMarkAt, kAcsMark);
    put_name(bytes, at + kAcsMarkAt + 1, description.acs[i].name);
    for (std::size_t b = 0; b < 256; ++b) {
      put_u8(bytes, at + kAcsTableAt + b, description.acs[i].table[b]);
    }
    map.acs_pages.push_back(static_cast<std::uint32_t>(physical_page(layout, page)));
  }
}

}  // namespace

void encrypt_pages(const Layout& layout, std::string& bytes) {
  const FileDescription& d = *layout.description;
  if (!d.owner || (d.owner_access & kOwnerEncrypted) == 0) return;
  const std::array<std::uint8_t, 8> key = owner_key(d.owner_name);
  std::vector<std::uint8_t> stream(layout.page_size);
  for (std::size_t i = 0; i < stream.size(); ++i) {
    stream[i] = d.cipher == OwnerCipher::kRepeatingKey ? key[i % 8] : key[2 * ((i / 256) % 4) + i % 2];
  }
  for (std::size_t at = layout.page_size; at < bytes.size(); ++at) {
    bytes[at] = static_cast<char>(bytes[at] ^ stream[at % layout.page_size]);
  }
}

void write_control_records(const Layout& layout, std::string& bytes, FileMap& map) {
  write_acs_pages(layout, bytes, map);
  if (!layout.v6) {
    write_pre6_fcr(layout, bytes, map);
    return;
  }
  const bool first = layout.description->current_fcr_first;
  map.current_fcr_page = first ? 0 : 1;
  map.older_fcr_page = first ? 1 : 0;
  write_v6_fcr(layout, bytes, static_cast<std::size_t>(map.current_fcr_page) * layout.page_size);
  write_older_fcr(layout, bytes, static_cast<std::size_t>(map.current_fcr_page) * layout.page_size,
                  static_cast<std::size_t>(map.older_fcr_page) * layout.page_size);
  const bool pat_first = layout.description->current_pat_first;
  for (std::uint32_t pair = 0; pair < layout.pat_pairs; ++pair) {
    const std::uint32_t page = pat_pair_page(layout.page_size, pair);
    const std::uint32_t current = pat_first ? page : page + 1;
    const std::uint32_t older = pat_first ? page + 1 : page;
    write_pat_page(layout, bytes, pair, true, current);
    write_pat_page(layout, bytes, pair, false, older);
    map.current_pat_pages.push_back(current);
    map.older_pat_pages.push_back(older);
  }
}

}  // namespace medrefs::writer::detail
