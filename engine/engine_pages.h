// Pages and record slots of a data base file, each checked before use. Pre-6 files name pages
// by their physical number; 6.x files by a logical number that the page allocation table maps
// to a physical page, so stale shadow copies of a page are never read.
#ifndef MEDREFS_ENGINE_ENGINE_PAGES_H_
#define MEDREFS_ENGINE_ENGINE_PAGES_H_

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/engine_bytes.h"
#include "engine/engine_cache.h"
#include "engine/engine_divide.h"
#include "engine/engine_header.h"

namespace medrefs::engine {

// 6.x page type codes, in a page reference and in the page allocation table.
constexpr std::uint8_t kPageAcs = 0x41;       // 'A'
constexpr std::uint8_t kPageData = 0x44;      // 'D'
constexpr std::uint8_t kPageVariable = 0x56;  // 'V'
constexpr std::uint8_t kPageIndex = 0x80;     // + key number

class PageAccess {
 public:
  // bytes and header must outlive this.
  PageAccess(FileBytes& bytes, const FileHeader& header);
  // A second access to the same file, for another thread: what load() found is copied, the cache
  // is its own. Both may read at once where the file's bytes may be read from two threads.
  PageAccess(const PageAccess& other);
  PageAccess& operator=(const PageAccess&) = delete;

  // Loads what reading needs beyond the header: the 6.x page allocation table, the pre-6 chain
  // of deleted slots. 0, or 2 with why() set.
  std::int16_t load();

  const FileHeader& header() const { return header_; }
  // Whether a second access of the same file may read it in another thread.
  bool reads_from_threads() const { return cache_.bytes().reads_from_threads(); }
  // Pages that may be read: those of the file, and of a pre-6 file no more than its header
  // counts.
  std::uint32_t physical_pages() const { return pages_; }
  // Pages as the file refers to them: pre-6 physical numbers 1 and up, 6.x logical 1 to
  // logical_limit() - 1.
  std::uint32_t logical_limit() const;

  // A page of the kind asked for, its header checked; nullptr (why() set) otherwise. Valid
  // until the next call of any of these.
  const std::uint8_t* data_page(std::uint32_t number);
  const std::uint8_t* index_page(std::uint32_t number, std::uint8_t key);
  const std::uint8_t* variable_page(std::uint32_t number);
  const std::uint8_t* acs_page(std::uint32_t number);

  // The physical page behind a page reference of the given 6.x type (pre-6: itself); false
  // when there is none.
  bool physical_page(std::uint32_t number, std::uint8_t type, std::uint32_t& physical);

  // The page a record address lies in, as the file refers to it.
  std::uint32_t page_of(std::uint32_t address) const { return page_divider_.quotient(address); }
  // Whether a record address can name a slot at all, judged without reading the file.
  bool plausible_address(std::uint32_t address) {
    const std::uint32_t number = page_of(address);
    if (!plausible_offset(address - number * page_size_)) return false;
    // Records lie many to a page: the page found a data page last time mostly serves again.
    if (number == plausible_data_number_ && number != 0) return true;
    std::uint32_t physical = 0;
    if (!physical_page(number, kPageData, physical)) return false;
    plausible_data_number_ = number;
    return true;
  }
  // The slot at a record address (physical_length bytes; in 6.x from its usage prefix), or
  // nullptr when the address is not a slot of a data page. live tells whether it holds a record.
  const std::uint8_t* slot(std::uint32_t address, bool& live) {
    const std::uint32_t number = page_of(address);
    const std::uint32_t offset = address - number * page_size_;
    // The records of a page are mostly read one after another, from the page checked last.
    if (checked_data_page_ != nullptr && number == checked_data_number_ && plausible_offset(offset)) {
      live = slot_live(number, offset, checked_data_page_ + offset);
      return checked_data_page_ + offset;
    }
    return slot_in_page(address, number, offset, live);
  }
  // Whether the slot at offset within data page number holds a record.
  bool slot_live(std::uint32_t number, std::uint32_t offset, const std::uint8_t* slot_bytes) const {
    // A compressed 9.5 slot begins with its link, which a free slot uses for the next free one;
    // the mark behind it is 1 in every live slot.
    if (header_.format == FileFormat::kV95 && header_.compressed) return slot_bytes[6] != 0;
    if (header_.paged()) return (slot_bytes[0] | slot_bytes[1]) != 0;
    // Pre-6: the slots at the end of the page written last have never been used, and deleted
    // slots are on the chain that starts in the header.
    if (number == header_.current_data_page && offset >= page_size_ - header_.unused_tail) return false;
    return free_slots_.empty() || !is_free(number, offset);
  }

  std::uint32_t slots_per_page() const;
  // The record address of slot index i of page number.
  std::uint32_t slot_address(std::uint32_t number, std::uint32_t i) const;
  // Whether page number is one of the data pages, for a scan in page order: 0 no, 1 yes, 2 damage.
  int classify_for_scan(std::uint32_t number);
  // A record address as the file stores it, as the calls above take it: 9.5 stores the logical
  // page shifted by the slot bits and the slot's number; the others the address itself.
  std::uint32_t stored_address(std::uint32_t stored) const;

  // Reads the physical pages [first, first + count) ahead of a visit. True when the pages (of
  // those in the file) now stay in place until the next preload: a slot then remains valid
  // across the calls above.
  bool preload(std::uint32_t first, std::uint32_t count) {
    checked_data_page_ = nullptr;
    return cache_.preload(first, count);
  }
  std::uint32_t max_run_pages() const { return cache_.max_run_pages(); }

  const std::string& why() const { return why_; }
  void set_why(std::string why) { why_ = std::move(why); }

 private:
  std::int16_t load_page_table();
  std::int16_t load_page_table95();
  std::int16_t load_free_chain();
  const std::uint8_t* typed_page(std::uint32_t number, std::uint8_t type, const char* kind);
  // Every read of the cache goes through here: it may move the page last checked.
  const std::uint8_t* cached_page(std::uint32_t physical);
  bool plausible_offset(std::uint32_t offset) const {
    const std::uint32_t first = header_.first_slot();
    return offset >= first && slot_divider_.divides(offset - first) &&
           offset + header_.physical_length <= page_size_;
  }
  const std::uint8_t* slot_in_page(std::uint32_t address, std::uint32_t number, std::uint32_t offset,
                                   bool& live);
  const std::uint8_t* failed(std::string why);

  const FileHeader& header_;
  PageCache cache_;
  std::uint32_t page_size_;
  Divider page_divider_;
  Divider slot_divider_;  // by the physical length of a record
  std::vector<std::uint32_t> table_;  // 6.x: per logical page, type << 24 | physical page
  // Pre-6: the deleted slots, a bit per slot for each stretch of kFreeChunkPages pages that holds
  // one, built as the chain meets them.
  static constexpr std::uint32_t kFreeChunkPages = 64;
  // What the chain may cost walked link by link, in reads of the whole file (and at least
  // kDirectFreeBytes), before it is left to sweeps of the file.
  static constexpr std::uint64_t kDirectFreeFiles = 4;
  static constexpr std::uint64_t kDirectFreeBytes = 1024 * 1024;

  std::unordered_map<std::uint32_t, std::vector<std::uint64_t>> free_slots_;
  bool is_free(std::uint32_t number, std::uint32_t offset) const;
  bool mark_free(std::uint32_t address);
  std::uint32_t marked_chunk_ = 0;
  std::vector<std::uint64_t>* marked_bits_ = nullptr;  // free_slots_'s for marked_chunk_
  std::uint32_t pages_;
  // The data page checked last, while the cache still holds it where it was: the records of a
  // page are mostly read one after another.
  std::uint32_t checked_data_number_ = 0;
  const std::uint8_t* checked_data_page_ = nullptr;
  // The data page plausible_address() found last (0: none; no data page has that number).
  std::uint32_t plausible_data_number_ = 0;
  std::string why_;
};

}  // namespace medrefs::engine

#endif  // MEDREFS_ENGINE_ENGINE_PAGES_H_
