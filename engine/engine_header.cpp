#include "engine/engine_header.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "engine/engine_le.h"
#include "engine/status.h"

namespace medrefs::engine {
namespace {

// The file control record, page 0 (pre-6) or the current of pages 0 and 1 (6.x):
//   +00 signature or page number   +04 usage   +06 pre-6 version word   +08 page size
//   +0A must be 0   +10 free-record chain   +14 keys   +16 record length
//   +18 physical record length   +1A record count   +1E current data page
//   +22 pre-6 recovery mark   +26 page count   +2A unused tail of the current data page
//   +2E pre-6 owner key (8 bytes; its first byte is the byte sum of the blank-padded owner name)
//   +37 pre-6 owner access byte   +38 variable-length mark   +3C 6.x collating sequence name   +4A 6.x version
//   +76 6.x keys again   +78 6.x key allocation table   +106 file flags   +110 pre-6 keys
constexpr std::size_t kMinFileSize = 512;
constexpr std::uint32_t kLargestPage = 4096;
constexpr std::size_t kFcrUsage = 0x04;
constexpr std::size_t kFcrVersion = 0x06;
constexpr std::size_t kFcrPageSize = 0x08;
constexpr std::size_t kFcrAccelerated = 0x0A;
constexpr std::size_t kFcrFreeRecord = 0x10;
constexpr std::size_t kFcrKeyCount = 0x14;
constexpr std::size_t kFcrRecordLength = 0x16;
constexpr std::size_t kFcrPhysicalLength = 0x18;
constexpr std::size_t kFcrRecordCount = 0x1A;
constexpr std::size_t kFcrCurrentPage = 0x1E;
constexpr std::size_t kFcrRecovery = 0x22;
constexpr std::size_t kFcrPageCount = 0x26;
constexpr std::size_t kFcrUnusedTail = 0x2A;
constexpr std::size_t kFcrOwnerKey = 0x2E;
constexpr std::size_t kFcrOwnerAccess = 0x37;
constexpr std::size_t kFcrVariable = 0x38;
constexpr std::size_t kFcrAcsName = 0x3C;
constexpr std::size_t kFcrAcsNameLength = 8;
constexpr std::size_t kFcrV6Version = 0x4A;
constexpr std::size_t kFcrV6KeyCount = 0x76;
constexpr std::size_t kFcrV6KeyTable = 0x78;
constexpr std::size_t kFcrFileFlags = 0x106;
constexpr std::size_t kFcrPre6Keys = 0x110;

// A key segment, 30 bytes:
//   +00 root page   +04 distinct values   +08 flags   +0A key length   +0C entry length
//   +12 duplicate pair offset   +14 offset   +16 length   +19 6.x collating page (hi byte)
//   +1A (lo word)   +1C extended type   +1D null value
constexpr std::size_t kSegmentSize = 30;
constexpr std::size_t kSegRoot = 0x00;
constexpr std::size_t kSegDistinct = 0x04;
constexpr std::size_t kSegFlags = 0x08;
constexpr std::size_t kSegKeyLength = 0x0A;
constexpr std::size_t kSegEntryLength = 0x0C;
constexpr std::size_t kSegDupOffset = 0x12;
constexpr std::size_t kSegOffset = 0x14;
constexpr std::size_t kSegLength = 0x16;
constexpr std::size_t kSegAcsHigh = 0x19;
constexpr std::size_t kSegAcsLow = 0x1A;
constexpr std::size_t kSegType = 0x1C;
constexpr std::size_t kSegNull = 0x1D;

// A compressed record's slot: a link to the first fragment of its packed bytes and a byte that
// is 1 in every live slot, then the duplicate pairs.
constexpr std::uint32_t kPackedSlot = 5;
constexpr std::uint32_t kDuplicatePair = 8;

// 9.5: two header copies of two pages each, at physical pages 0 and 2; the page size is the byte
// at 0x2B times 256 and again the u16 at 0x50; u32 usage at 0x08.
//   +37 access byte   +38 variable mark   +4A version 0x0950   +52 u32 logical pages
//   +72 first duplicate pair   +7A key allocation table (in the two-page copy)
//   +A0 free-record chain   +15D 3: system data   +15E 0x08: variable-tail tables
//   +15F slot bits of a record address
constexpr std::size_t kFcr95Usage = 0x08;
constexpr std::size_t kFcr95PageSize = 0x2B;
constexpr std::size_t kFcr95PageSizeAgain = 0x50;
constexpr std::size_t kFcr95Pages = 0x52;
constexpr std::size_t kFcr95KeyTable = 0x7A;
constexpr std::size_t kFcr95FreeRecord = 0xA0;
constexpr std::size_t kFcr95SystemData = 0x15D;
constexpr std::size_t kFcr95Options = 0x15E;
constexpr std::size_t kFcr95SlotBits = 0x15F;
constexpr std::uint8_t kSystemDataMark = 3;
constexpr std::uint8_t kOptionVariableTails = 0x08;
constexpr std::uint32_t kV95Version = 0x0950;
constexpr std::uint32_t kV95PageSize = 4096;
constexpr std::uint32_t kV95MaxLogicalPages = 956;
constexpr std::size_t kSegment95Size = 36;
constexpr std::size_t kSeg95Tree = 0x18;
// A compressed 9.5 slot: link (6), mark, a word, the system data (8), then duplicate pairs.
constexpr std::uint32_t kPacked95Slot = 17;

constexpr std::size_t kPageHeader = 6;
constexpr std::size_t kIndexPageHeader = 12;
constexpr std::uint16_t kMaxKeyLength = 255;

std::int16_t fail(std::string& why, std::int16_t status, std::string text) {
  why = std::move(text);
  return status;
}

bool read_page(FileBytes& bytes, std::uint32_t page_size, std::uint32_t number,
               std::vector<std::uint8_t>& page) {
  page.resize(page_size);
  return bytes.read(static_cast<std::uint64_t>(number) * page_size, page.data(), page.size());
}

bool all_zero(const std::uint8_t* bytes, std::size_t count) {
  return std::all_of(bytes, bytes + count, [](std::uint8_t b) { return b == 0; });
}

// The page size of a 6.x file whose first header copy was never written: the size at which
// the bytes before the second copy are all zero; 0 when no size fits.
std::uint32_t page_size_behind_zeros(FileBytes& bytes) {
  std::vector<std::uint8_t> start(kLargestPage + kFcrPageSize + 2);
  if (!bytes.read(0, start.data(), std::min<std::uint64_t>(start.size(), bytes.size()))) return 0;
  for (std::uint32_t size = 512; size <= kLargestPage; size += 512) {
    if (bytes.size() < 4ull * size) break;
    if (!all_zero(start.data(), size)) break;
    ByteReader r(start.data() + size, start.size() - size);
    if (r.u32(0) == 0x00004346 && r.u16(kFcrPageSize) == size) return size;
  }
  return 0;
}

// "7.0" for the version word 0x0700, "9.5" for 0x0950.
std::string version_text(std::uint16_t version) {
  return std::to_string(version >> 8) + "." + std::to_string((version >> 4) & 0xF);
}

// Later versions than 6.1 keep the version word where 6.x does (negated under an owner name),
// but lay out their pages differently; from 8.0 on even the page size lies elsewhere.
std::int16_t later_version(std::int16_t word, std::string& why) {
  const auto version = static_cast<std::uint16_t>(std::abs(static_cast<int>(word)));
  if (version < 0x0700 || version > 0x0FFF) return kStatusSuccess;
  return fail(why, kStatusNotDataFile, "version " + version_text(version) + " files are not read");
}

bool valid_page_size(std::uint32_t size) {
  return size >= 512 && size <= 4096 && size % 512 == 0;
}

// Decodes one segment; for the first segment of a key also the key's own fields.
KeySegment read_segment(ByteReader& fcr, std::size_t at, FileFormat format, bool packed) {
  KeySegment s;
  s.flags = fcr.u16(at + kSegFlags);
  std::uint16_t offset = fcr.u16(at + kSegOffset);
  // 6.x counts offsets in the physical slot, behind its 2-byte usage prefix; a compressed
  // record's offsets count in the unpacked record.
  if (format == FileFormat::kV6 && !packed) offset = offset >= 2 ? static_cast<std::uint16_t>(offset - 2) : 0xFFFF;
  s.offset = offset;
  s.length = fcr.u16(at + kSegLength);
  if (s.flags & kKeyExtendedType) {
    s.type = fcr.u8(at + kSegType);
  } else {
    s.type = (s.flags & kKeyBinary) ? kTypeUnsigned : kTypeString;
  }
  s.null_value = fcr.u8(at + kSegNull);
  if (format == FileFormat::kV6) {
    s.acs_page = static_cast<std::uint32_t>(fcr.u8(at + kSegAcsHigh)) << 16 | fcr.u16(at + kSegAcsLow);
  }
  return s;
}

void read_key_fields(ByteReader& fcr, std::size_t at, FileFormat format, KeyDef& key) {
  if (fcr.u32(at + kSegRoot) == kNoAddress) {
    key.root = kNoAddress;
  } else if (format == FileFormat::kV6) {
    key.root = fcr.pref24_page(at + kSegRoot);
    key.root_type = fcr.pref24_type(at + kSegRoot);
  } else if (format == FileFormat::kV95) {
    key.root = fcr.u32(at + kSegRoot);
    key.tree = fcr.u8(at + kSeg95Tree);
  } else {
    key.root = fcr.sw32(at + kSegRoot);
  }
  key.distinct_values = fcr.sw32(at + kSegDistinct);
  key.key_length = fcr.u16(at + kSegKeyLength);
  key.entry_length = fcr.u16(at + kSegEntryLength);
  key.dup_offset = fcr.u16(at + kSegDupOffset);
}

// The segments of one key, consecutive from at; a key goes on while a segment says so.
std::int16_t read_key(ByteReader& fcr, std::size_t at, const FileHeader& h, std::size_t number,
                      KeyDef& key, std::size_t& next, std::string& why) {
  read_key_fields(fcr, at, h.format, key);
  const std::size_t size = h.format == FileFormat::kV95 ? kSegment95Size : kSegmentSize;
  do {
    if (!fcr.has(at, size)) {
      return fail(why, kStatusIoError,
                  "the segments of key " + std::to_string(number) + " run past the header");
    }
    key.segments.push_back(read_segment(fcr, at, h.format, h.compressed));
    // 9.5 counts offsets in the slot, behind its usage word and any system data.
    KeySegment& s = key.segments.back();
    if (h.format == FileFormat::kV95 && !h.compressed) {
      s.offset = s.offset >= h.slot_prefix() ? static_cast<std::uint16_t>(s.offset - h.slot_prefix()) : 0xFFFF;
    }
    at += size;
  } while (key.segments.back().flags & kKeySegmented);
  next = at;
  return kStatusSuccess;
}

// Key 0 orders the records, so its description must hold together exactly.
std::int16_t check_key0(const FileHeader& h, const KeyDef& key, std::string& why) {
  std::size_t total = 0;
  // A compressed record's length is known only once it is unpacked; it is checked then.
  const std::size_t record_end = h.compressed ? 0x10000 + h.record_length : h.record_length;
  for (const KeySegment& s : key.segments) {
    if (s.length == 0 || s.offset == 0xFFFF ||
        static_cast<std::size_t>(s.offset) + s.length > record_end) {
      return fail(why, kStatusIoError, "a segment of key 0 lies outside the record");
    }
    total += s.length;
  }
  if (total != key.key_length || total > kMaxKeyLength) {
    return fail(why, kStatusIoError, "key 0's length does not match its segments");
  }
  const std::size_t index_header = h.format == FileFormat::kV95 ? kIndexPageHeader + 4 : kIndexPageHeader;
  if ((key.entry_length != total + 8 && key.entry_length != total + 12) ||
      key.entry_length > h.page_size - index_header) {
    return fail(why, kStatusIoError, "key 0's index entry length is impossible");
  }
  const std::uint32_t packed_slot = h.format == FileFormat::kV95 ? kPacked95Slot : kPackedSlot;
  const std::uint32_t pairs_from = h.slot_prefix() + (h.compressed ? packed_slot : h.record_length);
  if (key.linked_duplicates() &&
      (key.dup_offset < pairs_from ||
       static_cast<std::size_t>(key.dup_offset) + 8 > h.physical_length)) {
    return fail(why, kStatusIoError, "key 0's duplicate pointers lie outside the slot");
  }
  return kStatusSuccess;
}

std::int16_t read_keys(ByteReader& fcr, FileHeader& h, std::string& why) {
  // Pre-6 packs the keys' segments back to back; 6.x finds each key through a table of
  // offsets within the header page.
  std::size_t at = kFcrPre6Keys;
  const std::size_t table = fcr.u16(h.format == FileFormat::kV95 ? kFcr95KeyTable : kFcrV6KeyTable);
  for (std::size_t k = 0; k < h.key_count; ++k) {
    if (h.paged()) at = fcr.u16(table + 2 * k);
    if (!fcr.ok()) return fail(why, kStatusIoError, "the key allocation table lies outside the header");
    KeyDef key;
    std::int16_t status = read_key(fcr, at, h, k, key, at, why);
    if (status != kStatusSuccess) return status;
    h.keys.push_back(std::move(key));
  }
  if (!h.keys.empty()) return check_key0(h, h.keys.front(), why);
  return kStatusSuccess;
}

std::int16_t read_common_fields(ByteReader& fcr, FileHeader& h, std::string& why) {
  h.accelerated = fcr.u16(kFcrAccelerated);
  h.key_count = fcr.u16(kFcrKeyCount);
  h.record_length = fcr.u16(kFcrRecordLength);
  h.physical_length = fcr.u16(kFcrPhysicalLength);
  h.record_count = fcr.sw32(kFcrRecordCount);
  h.page_count = fcr.sw32(kFcrPageCount);
  h.variable_mark = fcr.u8(kFcrVariable);
  h.variable = h.variable_mark == 0xFF || h.variable_mark == 0xFD;
  h.file_flags = fcr.u16(kFcrFileFlags);
  // A compressed file has no fixed part: its slot holds only the link to the packed record, the
  // mark byte and the duplicate pairs. One with a fixed part is a kind the engine refuses later.
  h.compressed = (h.file_flags & kFileCompression) != 0 && h.record_length == 0;
  if (h.compressed) {
    const std::uint32_t packed = h.slot_prefix() + kPackedSlot;
    if (h.physical_length < packed || (h.physical_length - packed) % kDuplicatePair != 0 ||
        h.physical_length > h.page_size - kPageHeader) {
      return fail(why, kStatusIoError, "the slot length of a compressed file is impossible");
    }
    return read_keys(fcr, h, why);
  }
  const std::uint32_t least = h.slot_prefix() + h.record_length + (h.variable ? 4u : 0u);
  if (h.record_length == 0) return fail(why, kStatusIoError, "the record length is 0");
  if (h.physical_length < least || h.physical_length > h.page_size - kPageHeader) {
    return fail(why, kStatusIoError, "the physical record length does not fit the record length");
  }
  return read_keys(fcr, h, why);
}

std::int16_t read_pre6(FileBytes& bytes, FileHeader& h, std::string& why) {
  std::vector<std::uint8_t> page;
  if (!read_page(bytes, h.page_size, 0, page)) return fail(why, kStatusIoError, "the header cannot be read");
  ByteReader fcr(page.data(), page.size());
  const std::int16_t version = fcr.s16(kFcrVersion);
  const int magnitude = std::abs(static_cast<int>(version));
  if (magnitude != 0x0300 && magnitude != 0x0400 && magnitude != 0x0500) {
    return fail(why, kStatusNotDataFile, "unknown version word " + std::to_string(version));
  }
  h.version = static_cast<std::uint16_t>(magnitude);
  // The version word is stored negated when an owner name is set.
  h.owner = version < 0;
  if (h.owner) {
    h.owner_access = fcr.u8(kFcrOwnerAccess);
    for (std::size_t i = 0; i < kOwnerKeyLength; ++i) h.owner_key[i] = fcr.u8(kFcrOwnerKey + i);
  }
  h.usage = fcr.u16(kFcrUsage);
  h.needs_recovery = fcr.u16(kFcrRecovery) == 0xFFFF;
  h.free_record_head = fcr.sw32(kFcrFreeRecord);
  h.current_data_page = fcr.sw32(kFcrCurrentPage);
  h.unused_tail = fcr.u16(kFcrUnusedTail);
  if (h.needs_recovery) return fail(why, kStatusIoError, "the file was left inconsistent and needs recovery");
  return read_common_fields(fcr, h, why);
}

std::int16_t read_v6(FileBytes& bytes, FileHeader& h, std::string& why) {
  std::vector<std::uint8_t> copies[2];
  std::uint32_t usage[2] = {0, 0};
  bool unwritten[2] = {false, false};
  for (std::uint32_t i = 0; i < 2; ++i) {
    if (!read_page(bytes, h.page_size, i, copies[i])) return fail(why, kStatusIoError, "the header cannot be read");
    ByteReader r(copies[i].data(), copies[i].size());
    unwritten[i] = all_zero(copies[i].data(), copies[i].size());
    if (r.u32(0) != 0x00004346 && !unwritten[i]) return fail(why, kStatusIoError, "the second header copy is missing");
    usage[i] = r.u32(kFcrUsage);
  }
  // A copy of zeros was never written: a file whose first update never came has only the
  // other one.
  if (unwritten[0] && unwritten[1]) return fail(why, kStatusIoError, "the second header copy is missing");
  h.fcr_page = unwritten[0] || (!unwritten[1] && usage[1] > usage[0]) ? 1 : 0;
  h.usage = usage[h.fcr_page];
  ByteReader fcr(copies[h.fcr_page].data(), copies[h.fcr_page].size());
  if (fcr.u16(kFcrPageSize) != h.page_size) return fail(why, kStatusIoError, "the header copies disagree on the page size");
  h.version = fcr.u16(kFcrV6Version);
  if (h.version != 0x0600 && h.version != 0x0610) {
    if (later_version(fcr.s16(kFcrV6Version), why) != kStatusSuccess) return kStatusNotDataFile;
    return fail(why, kStatusNotDataFile, "unknown 6.x version " + version_text(h.version));
  }
  for (std::size_t i = 0; i < kFcrAcsNameLength; ++i) {
    const char c = static_cast<char>(fcr.u8(kFcrAcsName + i));
    if (c != '\0') h.acs_name += c;
  }
  while (!h.acs_name.empty() && h.acs_name.back() == ' ') h.acs_name.pop_back();
  if (fcr.u8(kFcrV6KeyCount) != (fcr.u16(kFcrKeyCount) & 0xFF)) {
    return fail(why, kStatusIoError, "the two key counts of the header disagree");
  }
  return read_common_fields(fcr, h, why);
}

// The slot: usage word, system data, record, variable-part link, total length with tables, then
// the duplicate pairs; compressed, the packed slot and the pairs.
std::int16_t check_slot95(const FileHeader& h, ByteReader& fcr, std::string& why) {
  std::uint32_t linked = 0;
  for (const KeyDef& key : h.keys) linked += key.linked_duplicates() ? 1 : 0;
  const std::uint32_t expected =
      h.compressed ? kPacked95Slot + 8 * linked
                   : h.slot_prefix() + h.record_length + (h.variable ? 6u : 0u) +
                         (h.variable_tails ? 4u : 0u) + 8 * linked;
  if (h.physical_length != expected || h.physical_length > h.page_size - 10) {
    return fail(why, kStatusIoError, "the slot length does not fit the record length");
  }
  const std::uint32_t slots = (h.page_size - h.first_slot()) / h.physical_length;
  if (h.slot_bits == 0 || h.slot_bits > 16 || (std::uint32_t{1} << h.slot_bits) < slots) {
    return fail(why, kStatusIoError, "the record addresses have too few slot bits");
  }
  if (!fcr.ok()) return fail(why, kStatusIoError, "the header cannot be read");
  return kStatusSuccess;
}

std::int16_t read_v95(FileBytes& bytes, FileHeader& h, std::string& why) {
  h.format = FileFormat::kV95;
  std::vector<std::uint8_t> copies[2];
  std::uint32_t usage[2] = {0, 0};
  for (std::uint32_t i = 0; i < 2; ++i) {
    copies[i].resize(2 * std::size_t{h.page_size});
    if (!bytes.read(2ull * i * h.page_size, copies[i].data(), copies[i].size()) ||
        ByteReader(copies[i].data(), copies[i].size()).u32(0) != 0x00004346) {
      return fail(why, kStatusIoError, "a header copy is missing");
    }
    usage[i] = ByteReader(copies[i].data(), copies[i].size()).u32(kFcr95Usage);
  }
  h.fcr_page = usage[1] > usage[0] ? 2 : 0;
  h.usage = usage[h.fcr_page / 2];
  ByteReader fcr(copies[h.fcr_page / 2].data(), copies[h.fcr_page / 2].size());
  const std::int16_t version = fcr.s16(kFcrV6Version);
  h.version = kV95Version;
  h.owner = version < 0;
  h.owner_access = fcr.u8(kFcrOwnerAccess);
  for (std::size_t i = 0; i < kOwnerKeyLength; ++i) h.owner_key[i] = fcr.u8(kFcrOwnerKey + i);
  if (static_cast<std::uint32_t>(fcr.u8(kFcr95PageSize)) * 256 != h.page_size ||
      fcr.u16(kFcr95PageSizeAgain) != h.page_size) {
    return fail(why, kStatusIoError, "the header copies disagree on the page size");
  }
  h.key_count = fcr.u16(kFcrKeyCount);
  h.record_length = fcr.u16(kFcrRecordLength);
  h.physical_length = fcr.u16(kFcrPhysicalLength);
  h.record_count = fcr.sw32(kFcrRecordCount);
  h.page_count = fcr.u32(kFcr95Pages);
  h.variable_mark = fcr.u8(kFcrVariable);
  h.variable = h.variable_mark == 0xFF;
  h.compressed = h.record_length == 0;
  h.free_record_head = fcr.u32(kFcr95FreeRecord);
  h.system_data = fcr.u8(kFcr95SystemData) == kSystemDataMark;
  h.variable_tails = (fcr.u8(kFcr95Options) & kOptionVariableTails) != 0;
  h.slot_bits = fcr.u8(kFcr95SlotBits);
  if (h.page_count == 0 || h.page_count > kV95MaxLogicalPages + 1) {
    return fail(why, kStatusIoError, "the header claims more pages than a page table holds");
  }
  if (fcr.u8(kFcrV6KeyCount) != (h.key_count & 0xFF)) {
    return fail(why, kStatusIoError, "the two key counts of the header disagree");
  }
  const std::int16_t status = read_keys(fcr, h, why);
  if (status != kStatusSuccess) return status;
  return check_slot95(h, fcr, why);
}

}  // namespace

std::int16_t read_file_header(FileBytes& bytes, FileHeader& header, std::string& why) {
  header = FileHeader{};
  if (bytes.size() < kMinFileSize) return fail(why, kStatusNotDataFile, "the file is shorter than one page");
  std::uint8_t start[kFcrV6Version + 2];
  if (!bytes.read(0, start, sizeof start)) return fail(why, kStatusIoError, "the header cannot be read");
  ByteReader r(start, sizeof start);
  const std::uint32_t signature = r.u32(0);
  const std::uint32_t behind_zeros = signature == 0 ? page_size_behind_zeros(bytes) : 0;
  if (behind_zeros != 0) {
    header.format = FileFormat::kV6;
    header.page_size = behind_zeros;
    return read_v6(bytes, header, why);
  }
  if (signature == 0) {
    header.format = FileFormat::kPre6;
  } else if (signature == 0x00004346) {  // "FC\0\0"
    header.format = FileFormat::kV6;
  } else {
    return fail(why, kStatusNotDataFile, "no data file signature");
  }
  header.page_size = r.u16(kFcrPageSize);
  if (header.format == FileFormat::kV6 &&
      static_cast<std::uint32_t>(std::abs(static_cast<int>(r.s16(kFcrV6Version)))) == kV95Version) {
    // 9.5 keeps its usage count where older files keep the page size.
    header.page_size = static_cast<std::uint32_t>(r.u8(kFcr95PageSize)) * 256;
    if (header.page_size != kV95PageSize) {
      return fail(why, kStatusNotDataFile, "version 9.5 files with " +
                                               std::to_string(header.page_size) + "-byte pages are not read");
    }
    if (bytes.size() < 12ull * header.page_size || bytes.size() % header.page_size != 0) {
      return fail(why, kStatusIoError, "the file is cut short");
    }
    return read_v95(bytes, header, why);
  }
  if (header.format == FileFormat::kV6 && !valid_page_size(header.page_size) &&
      later_version(r.s16(kFcrV6Version), why) != kStatusSuccess) {
    return kStatusNotDataFile;
  }
  if (!valid_page_size(header.page_size)) {
    return fail(why, kStatusNotDataFile, "impossible page size " + std::to_string(header.page_size));
  }
  const std::uint64_t least_pages = header.format == FileFormat::kV6 ? 4 : 2;
  if (bytes.size() < least_pages * header.page_size) {
    return fail(why, kStatusIoError, "the file is cut short");
  }
  return header.format == FileFormat::kPre6 ? read_pre6(bytes, header, why)
                                            : read_v6(bytes, header, why);
}

std::int16_t header_refusal(const FileHeader& h, std::string& why) {
  if ((h.file_flags & kFileCompression) && !h.compressed) {
    return fail(why, kStatusNotDataFile, "compressed records behind a fixed part of " +
                                             std::to_string(h.record_length) + " bytes are not read");
  }
  if (h.compressed && h.format == FileFormat::kV6 && h.record_count > 0) {
    return fail(why, kStatusNotDataFile, "compressed records of a 6.x file are not read");
  }
  if (h.format == FileFormat::kV95 && h.encrypted()) {
    return fail(why, kStatusNotDataFile, "encrypted 9.5 files are not read");
  }
  for (const KeySegment& s : h.keys.empty() ? std::vector<KeySegment>{} : h.keys.front().segments) {
    if (h.format == FileFormat::kV95 && (s.flags & kKeyAltCollating)) {
      return fail(why, kStatusNotDataFile, "collating sequences of 9.5 files are not read");
    }
  }
  // Trailing blanks are cut only from variable-length records, and a compressed record's
  // packing keeps them: the flag means something only for plain variable-length records.
  const bool truncation = (h.file_flags & kFileBlankTruncation) || h.variable_mark == 0xFD;
  if (truncation && h.variable && !h.compressed) {
    return fail(why, kStatusNotDataFile, "blank truncation of variable-length records");
  }
  if (h.format == FileFormat::kV6 && (h.file_flags & kFileVariableTails)) {
    return fail(why, kStatusNotDataFile, "variable-tail allocation tables");
  }
  if (h.file_flags & kFileKeyOnly) return fail(why, kStatusNotDataFile, "a key-only file");
  if (h.accelerated != 0) return fail(why, kStatusNotDataFile, "unknown flags at header offset 0x0A");
  if (h.keys.empty()) return fail(why, kStatusNotDataFile, "a data-only file with no key to order by");
  for (const KeySegment& s : h.keys.front().segments) {
    if (s.type > kTypeZstring && s.type != kTypeUnsigned && s.type != kTypeAutoincrement) {
      return fail(why, kStatusNotDataFile, "key 0 has an unknown type " + std::to_string(s.type));
    }
  }
  return kStatusSuccess;
}

}  // namespace medrefs::engine
