#include "engine/engine_records.h"

#include "engine/engine_chain.h"
#include "engine/engine_le.h"
#include "engine/status.h"

namespace medrefs::engine {
namespace {

// A link to a fragment of a variable part, 4 bytes: bits 16-23 of the page number, bits 0-7,
// bits 8-15, then the fragment's number on that page. FF FF FF FF: no fragment.
std::uint32_t link_page(std::uint32_t link) {
  const std::uint32_t b0 = link & 0xFF;
  const std::uint32_t b1 = (link >> 8) & 0xFF;
  const std::uint32_t b2 = (link >> 16) & 0xFF;
  return b0 << 16 | b2 << 8 | b1;
}
std::uint32_t link_fragment(std::uint32_t link) { return link >> 24; }

// A variable-length page:
//   +00 page id   +04 usage   +06 4 bytes   +0A u16 F, fragment table entries in use
//   +0C fragment data, upwards ... the table, downwards from the end: the u16 for fragment f
//   at PageSize - 2 - 2f; bits 0-14 its offset; entry F marks the end of the data. Pre-6: bit
//   15 set when the fragment begins with the link to the next one; 6.x: every fragment does.
constexpr std::size_t kFragmentCount = 0x0A;
constexpr std::size_t kFragmentData = 0x0C;
constexpr std::uint16_t kUnusedFragment = 0xFFFF;
constexpr std::uint16_t kFragmentOffset = 0x7FFF;
constexpr std::uint16_t kFragmentLinked = 0x8000;

}  // namespace

std::int16_t RecordReader::read(std::uint32_t address, std::string& record, DuplicateLinks* links) {
  bool live = false;
  const std::uint8_t* slot = pages_.slot(address, live);
  if (slot == nullptr) return kStatusIoError;
  if (!live) {
    pages_.set_why("record address " + std::to_string(address) + " names a free slot");
    return kStatusIoError;
  }
  const FileHeader& h = pages_.header();
  ByteReader r(slot, h.physical_length);
  const std::size_t fixed_at = h.slot_prefix();
  record.assign(reinterpret_cast<const char*>(slot + fixed_at), h.record_length);
  if (links != nullptr) {
    const std::size_t pair = h.keys.front().dup_offset;
    links->previous = r.sw32(pair);
    links->next = r.sw32(pair + 4);
  }
  if (!h.variable) return kStatusSuccess;
  return append_variable_part(r.u32(fixed_at + h.record_length), record);
}

std::int16_t RecordReader::append_variable_part(std::uint32_t link, std::string& record) {
  const FileHeader& h = pages_.header();
  const std::uint32_t size = h.page_size;
  // No sound record is longer than the file that holds it.
  const std::uint64_t most = static_cast<std::uint64_t>(pages_.physical_pages()) * size;
  ChainGuard guard(most);
  while (link != kNoAddress) {
    const std::uint32_t fragment = link_fragment(link);
    const std::uint8_t* page = pages_.variable_page(link_page(link));
    if (page == nullptr || !guard.step(link)) {
      if (page != nullptr) pages_.set_why("a variable-length part runs in a circle");
      return kStatusIoError;
    }
    ByteReader r(page, size);
    const std::uint32_t count = r.u16(kFragmentCount);
    const std::uint32_t table = size - 2 - 2 * count;
    auto entry = [&](std::uint32_t f) { return r.u16(size - 2 - 2 * f); };
    if (count == 0 || 2 * count + 2 > size - kFragmentData || fragment >= count ||
        entry(fragment) == kUnusedFragment) {
      pages_.set_why("a variable-length part names a missing fragment");
      return kStatusIoError;
    }
    std::uint32_t end_entry = fragment + 1;
    while (end_entry < count && entry(end_entry) == kUnusedFragment) ++end_entry;
    const std::uint16_t at_entry = entry(fragment);
    const std::uint32_t start = at_entry & kFragmentOffset;
    const std::uint32_t end = entry(end_entry) & kFragmentOffset;
    const bool linked = h.format == FileFormat::kV6 || (at_entry & kFragmentLinked) != 0;
    const std::uint32_t data = start + (linked ? 4 : 0);
    if (entry(end_entry) == kUnusedFragment || start < kFragmentData || end > table || data > end ||
        record.size() + (end - data) > most) {
      pages_.set_why("a fragment of a variable-length part lies outside its page");
      return kStatusIoError;
    }
    record.append(reinterpret_cast<const char*>(page + data), end - data);
    link = linked ? r.u32(start) : kNoAddress;
  }
  return kStatusSuccess;
}

}  // namespace medrefs::engine
