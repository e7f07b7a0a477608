#include "engine/engine_pages.h"

#include <algorithm>

#include "engine/engine_chain.h"
#include "engine/engine_free_chain.h"
#include "engine/engine_le.h"
#include "engine/status.h"

namespace medrefs::engine {
namespace {

// Every page but the header starts with its own number and a usage word:
//   +00 pre-6: sw32 physical page; 6.x: page reference (type byte, logical page)
//   +04 u16 usage; bit 15 marks a data page
constexpr std::size_t kPageUsage = 0x04;
constexpr std::uint16_t kDataPageBit = 0x8000;
// A page allocation table page: "PP", a word, a u32 usage, then 4-byte page references.
constexpr std::size_t kPatUsage = 0x04;
constexpr std::size_t kPatEntries = 0x08;
// A pre-6 collating sequence page carries 0xAC at +06.
constexpr std::size_t kAcsMark = 0x06;

// 9.5: every page the table names begins with a u32 logical page number, a u16 type (0x44 data,
// 0x56 variable, 0x8000 + tree an index), a zero word and a u16 usage. The two table copies lie
// on physical pages 8 and 10, two pages each:
//   +03 "PP"   +08 u32 usage   +10 8-byte entries: u32 physical page (FE FF FF FF unused),
//   u16 type, u16 1; entry i for logical page i + 1.
constexpr std::size_t kPage95Type = 0x04;
constexpr std::size_t kPage95Usage = 0x08;
constexpr std::uint32_t kPat95Pages[2] = {8, 10};
constexpr std::size_t kPat95Usage = 0x08;
constexpr std::size_t kPat95Entries = 0x10;
constexpr std::size_t kPat95Entry = 8;
constexpr std::uint32_t kPat95Capacity = 956;
constexpr std::uint32_t kFirst95Page = 12;  // the header and table copies come before

// The 9.5 page type as the one-byte type the table keeps; 0 for none known.
std::uint8_t page_type95(std::uint32_t type) {
  if (type == kPageData || type == kPageVariable) return static_cast<std::uint8_t>(type);
  if (type >= 0x8000 && type < 0x8000 + 0x7F) return static_cast<std::uint8_t>(kPageIndex + (type - 0x8000));
  return 0;
}

}  // namespace

PageAccess::PageAccess(FileBytes& bytes, const FileHeader& header)
    : header_(header), cache_(bytes, header.page_size), page_size_(header.page_size),
      page_divider_(std::max<std::uint32_t>(1, header.page_size)),
      slot_divider_(std::max<std::uint32_t>(1, header.physical_length)), pages_(cache_.page_count()) {
  // A pre-6 header counts the pages in use: a file may be longer (sparse, or with a tail of
  // no use), never read past them.
  if (header.format == FileFormat::kPre6) pages_ = std::min(pages_, header.page_count);
}

PageAccess::PageAccess(const PageAccess& other)
    : header_(other.header_), cache_(other.cache_.bytes(), other.header_.page_size), page_size_(other.page_size_),
      page_divider_(other.page_divider_), slot_divider_(other.slot_divider_), table_(other.table_),
      free_slots_(other.free_slots_), pages_(other.pages_) {}

std::uint32_t PageAccess::logical_limit() const {
  if (header_.paged()) return static_cast<std::uint32_t>(table_.size());
  // A page past the header's count was never made part of the file: it may hold slots that
  // look like records but belong to no one.
  return std::min(physical_pages(), header_.page_count);
}

std::int16_t PageAccess::load() {
  if (header_.format == FileFormat::kV95) return load_page_table95();
  return header_.format == FileFormat::kV6 ? load_page_table() : load_free_chain();
}

std::int16_t PageAccess::load_page_table95() {
  const std::uint32_t logical = header_.page_count;
  if (logical - 1 > kPat95Capacity || logical - 1 > physical_pages()) {
    why_ = "the header claims more pages than the file holds";
    return kStatusIoError;
  }
  std::vector<std::uint8_t> copies[2];
  std::uint32_t usage[2] = {0, 0};
  for (std::uint32_t i = 0; i < 2; ++i) {
    for (std::uint32_t half = 0; half < 2; ++half) {
      const std::uint8_t* p = cached_page(kPat95Pages[i] + half);
      if (p == nullptr) {
        why_ = "a page allocation table copy is missing";
        return kStatusIoError;
      }
      copies[i].insert(copies[i].end(), p, p + page_size_);
    }
    if (copies[i][3] != 'P' || copies[i][4] != 'P') {
      why_ = "page allocation table page " + std::to_string(kPat95Pages[i]) + " is missing or damaged";
      return kStatusIoError;
    }
    usage[i] = ByteReader(copies[i].data(), copies[i].size()).u32(kPat95Usage);
  }
  // A table copy newer than the header belongs to an update whose header was never written.
  int current = -1;
  for (int i = 0; i < 2; ++i) {
    if (usage[i] <= header_.usage && (current < 0 || usage[i] > usage[current])) current = i;
  }
  if (current < 0) {
    why_ = "both page allocation tables are newer than the header";
    return kStatusIoError;
  }
  ByteReader pat(copies[current].data(), copies[current].size());
  table_.assign(logical, 0);
  for (std::uint32_t l = 1; l < logical; ++l) {
    const std::size_t entry = kPat95Entries + kPat95Entry * (l - 1);
    const std::uint32_t physical = pat.u32(entry);
    if (physical >= 0x01000000) continue;  // unused
    table_[l] = static_cast<std::uint32_t>(page_type95(pat.u16(entry + 4))) << 24 | physical;
  }
  return kStatusSuccess;
}

std::int16_t PageAccess::load_page_table() {
  const std::uint32_t logical = header_.page_count;
  if (logical == 0 || logical - 1 > physical_pages()) {
    why_ = "the header claims more pages than the file holds";
    return kStatusIoError;
  }
  // The table grows as its pages are read, so a header claiming many pages costs nothing
  // before they are there.
  table_.assign(1, 0);
  const std::uint32_t per_page = page_size_ / 4 - 2;
  for (std::uint32_t first = 1, pair = 0; first < logical; first += per_page, ++pair) {
    // Each pair of table pages has an older and a current copy; the larger usage is current.
    const std::uint32_t at = 2 + pair * (page_size_ / 4);
    const std::uint8_t* copies[2] = {nullptr, nullptr};
    std::uint32_t usage[2] = {0, 0};
    std::vector<std::uint8_t> older;
    for (std::uint32_t i = 0; i < 2; ++i) {
      const std::uint8_t* p = cached_page(at + i);
      if (p == nullptr || p[0] != 'P' || p[1] != 'P') {
        why_ = "page allocation table page " + std::to_string(at + i) + " is missing or damaged";
        return kStatusIoError;
      }
      usage[i] = ByteReader(p, page_size_).u32(kPatUsage);
      if (i == 0) older.assign(p, p + page_size_);
      copies[i] = i == 0 ? older.data() : p;
    }
    ByteReader pat(copies[usage[1] > usage[0] ? 1 : 0], page_size_);
    for (std::uint32_t i = 0; i < per_page && first + i < logical; ++i) {
      const std::size_t entry = kPatEntries + 4 * static_cast<std::size_t>(i);
      table_.push_back(static_cast<std::uint32_t>(pat.pref24_type(entry)) << 24 | pat.pref24_page(entry));
    }
  }
  return kStatusSuccess;
}

std::int16_t PageAccess::load_free_chain() {
  // Link by link, each link that leaves the pages read last costs a read: a chain is walked so
  // while it costs few, and else in sweeps of the file, whatever order it takes.
  const std::uint64_t limit = static_cast<std::uint64_t>(physical_pages()) * slots_per_page();
  ChainGuard guard(limit);
  const std::uint64_t direct_limit =
      cache_.bytes_read() + std::max(kDirectFreeBytes, kDirectFreeFiles * physical_pages() * std::uint64_t{page_size_});
  for (std::uint32_t at = header_.free_record_head; at != kNoAddress;) {
    if (cache_.bytes_read() > direct_limit && FreeChainSweeps::fits(*this)) {
      // The walks' state takes the room of the windows that the walk link by link grew.
      cached_page(0);
      cache_.drop_windows();
      free_slots_.clear();
      marked_bits_ = nullptr;
      FreeChainSweeps sweeps(*this);
      const std::int16_t status = sweeps.walk(
          header_.free_record_head, [this](std::uint32_t address) { return mark_free(address); }, why_);
      // The walks met slots that are no link, as a walk from a record does: no damage.
      if (status == kStatusSuccess) why_.clear();
      return status;
    }
    bool live = false;
    const std::uint8_t* s = slot(at, live);
    if (s != nullptr && !mark_free(at)) {
      why_ = "the chain of deleted records runs in a circle";
      return kStatusIoError;
    }
    if (s == nullptr || !guard.step(at)) {
      why_ = "the chain of deleted records is broken";
      return kStatusIoError;
    }
    at = ByteReader(s, header_.physical_length).sw32(0);
  }
  return kStatusSuccess;
}

// Sets the bit of the deleted slot at a plausible address; false when it was set already.
bool PageAccess::mark_free(std::uint32_t address) {
  const std::uint32_t number = address / page_size_;
  const std::uint64_t bit = static_cast<std::uint64_t>(number % kFreeChunkPages) * slots_per_page() +
                            (address % page_size_ - header_.first_slot()) / header_.physical_length;
  // Deleted slots come mostly stretch by stretch: the stretch marked last mostly serves again.
  if (marked_bits_ == nullptr || marked_chunk_ != number / kFreeChunkPages) {
    marked_chunk_ = number / kFreeChunkPages;
    marked_bits_ = &free_slots_[marked_chunk_];
  }
  std::vector<std::uint64_t>& bits = *marked_bits_;
  if (bits.empty()) bits.assign((kFreeChunkPages * slots_per_page() + 63) / 64, 0);
  std::uint64_t& word = bits[bit / 64];
  const std::uint64_t mask = std::uint64_t{1} << (bit % 64);
  if ((word & mask) != 0) return false;
  word |= mask;
  return true;
}

bool PageAccess::is_free(std::uint32_t number, std::uint32_t offset) const {
  if (free_slots_.empty()) return false;
  const auto chunk = free_slots_.find(number / kFreeChunkPages);
  if (chunk == free_slots_.end()) return false;
  const std::uint64_t bit = static_cast<std::uint64_t>(number % kFreeChunkPages) * slots_per_page() +
                            (offset - header_.first_slot()) / header_.physical_length;
  return (chunk->second[bit / 64] >> (bit % 64) & 1) != 0;
}

bool PageAccess::physical_page(std::uint32_t number, std::uint8_t type, std::uint32_t& physical) {
  if (header_.format == FileFormat::kPre6) {
    physical = number;
    return number >= 1 && number < physical_pages();
  }
  if (number == 0 || number >= table_.size()) return false;
  const std::uint32_t entry = table_[number];
  physical = entry & 0xFFFFFF;
  // The first pages hold the header and table copies; they never carry records or keys.
  const std::uint32_t first = header_.format == FileFormat::kV95 ? kFirst95Page : 4;
  return (entry >> 24) == type && physical >= first && physical < physical_pages();
}

const std::uint8_t* PageAccess::failed(std::string why) {
  why_ = std::move(why);
  return nullptr;
}

const std::uint8_t* PageAccess::typed_page(std::uint32_t number, std::uint8_t type, const char* kind) {
  std::uint32_t physical = 0;
  if (!physical_page(number, type, physical)) {
    return failed(std::string("no ") + kind + " page " + std::to_string(number));
  }
  const std::uint8_t* p = cached_page(physical);
  if (p == nullptr) return failed(std::string(kind) + " page " + std::to_string(number) + " cannot be read");
  ByteReader r(p, page_size_);
  bool data = (r.u16(kPageUsage) & kDataPageBit) != 0;
  bool own = false;
  if (header_.format == FileFormat::kPre6) {
    own = r.sw32(0) == number;
  } else if (header_.format == FileFormat::kV95) {
    own = r.u32(0) == number && page_type95(r.u16(kPage95Type)) == type;
    data = (r.u16(kPage95Usage) & kDataPageBit) != 0;
  } else {
    own = r.pref24_type(0) == type && r.pref24_page(0) == number;
  }
  if (!own || data != (type == kPageData)) {
    return failed(std::string(kind) + " page " + std::to_string(number) + " has a wrong header");
  }
  return p;
}

const std::uint8_t* PageAccess::cached_page(std::uint32_t physical) {
  checked_data_page_ = nullptr;
  return cache_.page(physical);
}

const std::uint8_t* PageAccess::data_page(std::uint32_t number) {
  if (checked_data_page_ != nullptr && number == checked_data_number_) return checked_data_page_;
  const std::uint8_t* p = typed_page(number, kPageData, "data");
  if (p != nullptr) {
    checked_data_number_ = number;
    checked_data_page_ = p;
  }
  return p;
}

const std::uint8_t* PageAccess::index_page(std::uint32_t number, std::uint8_t key) {
  return typed_page(number, static_cast<std::uint8_t>(kPageIndex + key), "index");
}

const std::uint8_t* PageAccess::variable_page(std::uint32_t number) {
  return typed_page(number, kPageVariable, "variable-length");
}

const std::uint8_t* PageAccess::acs_page(std::uint32_t number) {
  const std::uint8_t* p = nullptr;
  if (header_.format == FileFormat::kV6) {
    p = typed_page(number, kPageAcs, "collating sequence");
  } else {
    p = cached_page(number);
    if (p != nullptr && ByteReader(p, page_size_).sw32(0) != number) p = nullptr;
  }
  if (p == nullptr || p[kAcsMark] != 0xAC) return failed("the collating sequence cannot be read");
  return p;
}

std::uint32_t PageAccess::slots_per_page() const {
  return (page_size_ - header_.first_slot()) / header_.physical_length;
}

std::uint32_t PageAccess::slot_address(std::uint32_t number, std::uint32_t i) const {
  return number * page_size_ + header_.first_slot() + i * header_.physical_length;
}

std::uint32_t PageAccess::stored_address(std::uint32_t stored) const {
  if (header_.format != FileFormat::kV95 || stored == kNoAddress) return stored;
  const std::uint32_t number = stored >> header_.slot_bits;
  const std::uint32_t slot = stored & ((std::uint32_t{1} << header_.slot_bits) - 1);
  // Offset 1 of page 0 names no slot: what every check makes of an address that cannot be one.
  if (number >= table_.size() || slot >= slots_per_page()) return 1;
  return slot_address(number, slot);
}

const std::uint8_t* PageAccess::slot_in_page(std::uint32_t address, std::uint32_t number,
                                             std::uint32_t offset, bool& live) {
  live = false;
  std::uint32_t physical = 0;
  // slot() has taken the plausible slots of the page checked last.
  if (!plausible_offset(offset) || !physical_page(number, kPageData, physical)) {
    return failed("record address " + std::to_string(address) + " names no slot");
  }
  const std::uint8_t* p = data_page(number);
  if (p == nullptr) return nullptr;
  live = slot_live(number, offset, p + offset);
  return p + offset;
}

int PageAccess::classify_for_scan(std::uint32_t number) {
  if (header_.paged()) {
    if (number >= table_.size() || (table_[number] >> 24) != kPageData) return 0;
    return data_page(number) != nullptr ? 1 : 2;
  }
  const std::uint8_t* p = cached_page(number);
  if (p == nullptr) {
    why_ = "page " + std::to_string(number) + " cannot be read";
    return 2;
  }
  ByteReader r(p, page_size_);
  return r.sw32(0) == number && (r.u16(kPageUsage) & kDataPageBit) != 0 ? 1 : 0;
}

}  // namespace medrefs::engine
