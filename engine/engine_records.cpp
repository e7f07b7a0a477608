#include "engine/engine_records.h"

#include <algorithm>

#include "engine/engine_le.h"
#include "engine/engine_runs.h"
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

// 9.5: a u32 logical page and a u16 fragment number; six FF bytes for none.
constexpr std::uint32_t kLink95Size = 6;
// A variable-tail table entry: the link to the chunk's first fragment, the u32 chunk length.
constexpr std::size_t kTailEntry = 10;
constexpr std::size_t kMaxTailTable = kTailEntry * 65536;

std::uint64_t read_link(ByteReader& r, std::size_t at, FileFormat format) {
  if (format == FileFormat::kV95) {
    const std::uint32_t page = r.u32(at);
    const std::uint32_t fragment = r.u16(at + 4);
    if (page == kNoAddress && fragment == 0xFFFF) return RecordReader::kNoLink;
    return static_cast<std::uint64_t>(fragment) << 32 | page;
  }
  const std::uint32_t link = r.u32(at);
  return link == kNoAddress ? RecordReader::kNoLink : link;
}
std::uint32_t page_of(std::uint64_t link, FileFormat format) {
  if (format == FileFormat::kV95) return static_cast<std::uint32_t>(link);
  return link_page(static_cast<std::uint32_t>(link));
}
std::uint32_t fragment_of(std::uint64_t link, FileFormat format) {
  if (format == FileFormat::kV95) return static_cast<std::uint32_t>(link >> 32);
  return link_fragment(static_cast<std::uint32_t>(link));
}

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
// 9.5 variable pages: a 10-byte page header and 6 bytes, the count at +10, the data from +12;
// every fragment begins with its 6-byte link.
constexpr std::size_t kFragmentCount95 = 0x10;
constexpr std::size_t kFragmentData95 = 0x12;

// Packed bytes a sound record of at most kMaxUnpackedRecord bytes can take: its runs' counts
// cost little beside the bytes they stand for.
constexpr std::size_t kMaxPackedRecord = 2 * kMaxUnpackedRecord + 16;

std::size_t key0_end(const FileHeader& h) {
  std::size_t end = 0;
  for (const KeySegment& s : h.keys.front().segments) end = std::max<std::size_t>(end, s.offset + s.length);
  return end;
}

}  // namespace

std::int16_t RecordReader::read(std::uint32_t address, std::string& record, DuplicateLinks* links,
                                std::size_t most) {
  at_ = end_ = 0;
  next_ = kNoLink;
  chunked_ = false;
  unpacked_.clear();
  unpacked_at_ = 0;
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
    if (h.format == FileFormat::kV95) {
      links->previous = pages_.stored_address(r.u32(pair));
      links->next = pages_.stored_address(r.u32(pair + 4));
    } else {
      links->previous = r.sw32(pair);
      links->next = r.sw32(pair + 4);
    }
  }
  if (h.compressed) {
    first_ = next_ = read_link(r, fixed_at, h.format);
    steps_ = 0;
    return unpack(record, most);
  }
  if (!h.variable) return kStatusSuccess;
  first_ = next_ = read_link(r, fixed_at + h.record_length, h.format);
  steps_ = 0;
  if (h.variable_tails) {
    if (read_tail_table(r.u32(fixed_at + h.record_length + kLink95Size)) != kStatusSuccess) {
      return kStatusIoError;
    }
  }
  return gather(record, most > record.size() ? most - record.size() : 0);
}

// With variable-tail tables the slot's link leads to a table of 10-byte entries, each the link
// to a chunk of the variable part and the chunk's length; the slot also holds the whole length.
// The table is read here; the chunks, one after another, as the record is delivered.
std::int16_t RecordReader::read_tail_table(std::uint32_t total) {
  std::string table;
  if (gather(table, kMaxTailTable) != kStatusSuccess) return kStatusIoError;
  if (goes_on() || table.size() % kTailEntry != 0) return tail_damage("a variable-tail table is broken");
  chunks_.clear();
  std::uint64_t sum = pages_.header().record_length;
  ByteReader entries(reinterpret_cast<const std::uint8_t*>(table.data()), table.size());
  for (std::size_t at = 0; at < table.size(); at += kTailEntry) {
    chunks_.push_back({read_link(entries, at, FileFormat::kV95), entries.u32(at + kLink95Size)});
    sum += chunks_.back().length;
  }
  tail_matches_ = sum == total;
  chunk_at_ = 0;
  chunked_ = !chunks_.empty();
  if (!chunked_) return tail_matches_ ? kStatusSuccess : tail_damage("a record is not as long as its slot says");
  first_ = next_ = chunks_[0].first;
  steps_ = 0;
  chunk_left_ = chunks_[0].length;
  return kStatusSuccess;
}

std::int16_t RecordReader::tail_damage(const char* why) {
  at_ = end_ = 0;
  next_ = kNoLink;
  chunked_ = false;
  pages_.set_why(why);
  return kStatusIoError;
}

// The chunk under way is through: the next one, or the end of the record.
std::int16_t RecordReader::next_chunk() {
  if (chunk_left_ != 0) return tail_damage("a variable-tail chunk is not as long as its table says");
  if (++chunk_at_ == chunks_.size()) {
    chunked_ = false;
    return tail_matches_ ? kStatusSuccess : tail_damage("a record is not as long as its slot says");
  }
  first_ = next_ = chunks_[chunk_at_].first;
  steps_ = 0;
  chunk_left_ = chunks_[chunk_at_].length;
  return kStatusSuccess;
}

std::int16_t RecordReader::read_on(std::string& piece, std::size_t most) {
  piece.clear();
  if (unpacked_at_ < unpacked_.size()) {
    piece.assign(unpacked_, unpacked_at_, most);
    unpacked_at_ += piece.size();
    return kStatusSuccess;
  }
  return gather(piece, most);
}

// The packed bytes gathered from the chain the slot begins, unpacked whole; record gets the
// first `most` bytes of it.
std::int16_t RecordReader::unpack(std::string& record, std::size_t most) {
  packed_.clear();
  if (gather(packed_, kMaxPackedRecord) != kStatusSuccess) return kStatusIoError;
  if (goes_on()) {
    at_ = end_ = 0;
    next_ = kNoLink;
    pages_.set_why("a compressed record's packed bytes are longer than any record's");
    return kStatusIoError;
  }
  switch (unpack_runs(reinterpret_cast<const std::uint8_t*>(packed_.data()), packed_.size(), unpacked_)) {
    case UnpackResult::kOk: break;
    case UnpackResult::kCutShort:
      unpacked_.clear();
      pages_.set_why("a compressed record runs past the end of its packed bytes");
      return kStatusIoError;
    case UnpackResult::kTooLong:
      unpacked_.clear();
      pages_.set_why("a compressed record unpacks to more than " +
                     std::to_string(kMaxUnpackedRecord) + " bytes");
      return kStatusIoError;
  }
  const FileHeader& h = pages_.header();
  if (unpacked_.size() < key0_end(h)) {
    pages_.set_why("a compressed record of " + std::to_string(unpacked_.size()) +
                   " bytes ends before its key 0");
    unpacked_.clear();
    return kStatusIoError;
  }
  record.assign(unpacked_, 0, most);
  unpacked_at_ = record.size();
  return kStatusSuccess;
}

// Appends at most `most` bytes of the variable part to out. Empty fragments are passed over to
// the next byte, so goes_on() says whether any byte follows.
std::int16_t RecordReader::gather(std::string& out, std::size_t most) {
  for (;;) {
    if (at_ < end_) {
      if (most == 0) return kStatusSuccess;
      if (chunked_ && chunk_left_ == 0) {
        return tail_damage("a variable-tail chunk is not as long as its table says");
      }
      const std::uint8_t* page = pages_.variable_page(page_);
      if (page == nullptr) return kStatusIoError;
      std::size_t n = std::min<std::size_t>(most, end_ - at_);
      if (chunked_) n = static_cast<std::size_t>(std::min<std::uint64_t>(n, chunk_left_));
      out.append(reinterpret_cast<const char*>(page + at_), n);
      at_ += static_cast<std::uint32_t>(n);
      most -= n;
      if (chunked_) chunk_left_ -= n;
      continue;
    }
    if (next_ == kNoLink) {
      if (!chunked_) return kStatusSuccess;
      if (next_chunk() != kStatusSuccess) return kStatusIoError;
      continue;
    }
    if (visit(next_) != kStatusSuccess) {
      at_ = end_ = 0;
      next_ = kNoLink;
      return kStatusIoError;
    }
  }
}

// Makes the fragment at link the one under way, once it is known to be met for the first time.
std::int16_t RecordReader::visit(std::uint64_t link) {
  Fragment fragment;
  if (find_fragment(link, fragment) != kStatusSuccess) return kStatusIoError;
  const std::uint32_t f = fragment_of(link, pages_.header().format);
  auto& bits = met_[static_cast<std::uint64_t>(fragment.page) << 8 | f >> 8];
  std::uint64_t& word = bits[(f & 0xFF) / 64];
  const std::uint64_t bit = std::uint64_t{1} << (f % 64);
  if ((word & bit) != 0) {
    pages_.set_why(why_met_again(link));
    return kStatusIoError;
  }
  word |= bit;
  ++steps_;
  page_ = fragment.page;
  at_ = fragment.data;
  end_ = fragment.end;
  next_ = fragment.next;
  return kStatusSuccess;
}

// A fragment met a second time: a circle when the record's own chain passed it, else the
// fragment is shared with a record read before. Walking the chain again from its start for as
// many steps as it has taken tells which.
std::string RecordReader::why_met_again(std::uint64_t link) {
  std::uint64_t at = first_;
  for (std::uint64_t i = 0; i < steps_ && at != kNoLink; ++i) {
    if (at == link) return "a variable-length part runs in a circle";
    Fragment fragment;
    if (find_fragment(at, fragment) != kStatusSuccess) break;
    at = fragment.next;
  }
  return "a variable-length part runs into a fragment of another record";
}

std::int16_t RecordReader::find_fragment(std::uint64_t link, Fragment& out) {
  const FileHeader& h = pages_.header();
  const std::uint32_t size = h.page_size;
  const bool v95 = h.format == FileFormat::kV95;
  const std::size_t data_at = v95 ? kFragmentData95 : kFragmentData;
  const std::uint32_t fragment = fragment_of(link, h.format);
  const std::uint8_t* page = pages_.variable_page(page_of(link, h.format));
  if (page == nullptr) return kStatusIoError;
  ByteReader r(page, size);
  const std::uint32_t count = r.u16(v95 ? kFragmentCount95 : kFragmentCount);
  const std::uint32_t table = size - 2 - 2 * count;
  auto entry = [&](std::uint32_t f) { return r.u16(size - 2 - 2 * f); };
  if (count == 0 || 2 * count + 2 > size - data_at || fragment >= count ||
      entry(fragment) == kUnusedFragment) {
    pages_.set_why("a variable-length part names a missing fragment");
    return kStatusIoError;
  }
  std::uint32_t end_entry = fragment + 1;
  while (end_entry < count && entry(end_entry) == kUnusedFragment) ++end_entry;
  const std::uint16_t at_entry = entry(fragment);
  const std::uint32_t start = at_entry & kFragmentOffset;
  const std::uint32_t end = entry(end_entry) & kFragmentOffset;
  const bool linked = h.paged() || (at_entry & kFragmentLinked) != 0;
  const std::uint32_t data = start + (linked ? (v95 ? kLink95Size : 4u) : 0u);
  if (entry(end_entry) == kUnusedFragment || start < data_at || end > table || data > end) {
    pages_.set_why("a fragment of a variable-length part lies outside its page");
    return kStatusIoError;
  }
  out.page = page_of(link, h.format);
  out.data = data;
  out.end = end;
  out.next = linked ? read_link(r, start, h.format) : kNoLink;
  return kStatusSuccess;
}

}  // namespace medrefs::engine
