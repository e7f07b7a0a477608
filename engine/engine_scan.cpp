/*
 * Orders the records by key 0 from the data pages alone. start() runs the first pass, and next()
 * hands out its addresses and runs another pass when they are used up. A pass reads the pages
 * through scan_page(), which sends indexed records beyond the last stretch's boundary to offer();
 * keep_first() thins them out when the slots fill, and what remains is sorted into stretch_. Each
 * pass begins where the boundary of the one before lies, so rewind() has to drop that boundary
 * when the passes start over.
 */
#include "engine/engine_scan.h"

#include <algorithm>
#include <cstring>

#include "engine/status.h"

namespace medrefs::engine {
namespace {

// What a record held during a pass costs beyond its key: its address, its place among the slots
// in use and in the stretch, and a share of the spare slots.
constexpr std::size_t kPerRecordBytes = 3 * sizeof(std::uint32_t) + 1;

}  // namespace

// capacity_ is at least 1 however small the budget. A 10-byte key costs 10 + 13 = 23 bytes, so a
// budget of 2300 bytes gives 100 records.
ScanOrder::ScanOrder(PageAccess& pages, const KeyOrder& order, std::size_t budget_bytes)
    : pages_(pages), order_(order), key_length_(order.key_length),
      capacity_(std::max<std::size_t>(1, budget_bytes / (order.key_length + kPerRecordBytes))),
      boundary_key_(order.key_length), limit_key_(order.key_length), key_(order.key_length) {
  if (pages.header().compressed) unpacker_ = std::make_unique<RecordReader>(pages);
}

std::int16_t ScanOrder::start() {
  rewind();
  // Every record the header counts is indexed unless key 0 leaves null values out: then the
  // count alone can refuse the file before any pass.
  const std::uint64_t counted = pages_.header().record_count;
  if (!order_.null_all && !order_.null_any && !few_enough(counted, "the header counts")) {
    return kStatusIoError;
  }
  if (pass() != kStatusSuccess) return kStatusIoError;
  // When key 0 leaves null values out, the check above was skipped; indexed_ now holds the number
  // really found, so too large a file is still refused here.
  return few_enough(indexed_, "the data pages hold") ? kStatusSuccess : kStatusIoError;
}

bool ScanOrder::few_enough(std::uint64_t records, const char* whose) {
  // Rounds up: with kept() at 700, 1400 records take 2099 / 700 = 2 passes and 1401 take 2100 /
  // 700 = 3, which is refused. A pass that leaves records over has gathered at least kept() of
  // them, so the real number of passes is no higher.
  const std::uint64_t needed = (records + kept() - 1) / kept();
  if (needed <= kMaxPasses) return true;
  pages_.set_why(std::string(whose) + " " + std::to_string(records) +
                 " records; ordering them from the data pages would take " +
                 std::to_string(needed) + " passes over them in the memory allowed, more than " +
                 std::to_string(kMaxPasses));
  return false;
}

void ScanOrder::rewind() {
  // A stretch that holds the whole order serves again; otherwise the passes start over.
  at_ = 0;
  if (passes_ == 1 && last_stretch_) return;
  stretch_.clear();
  last_stretch_ = false;
  bounded_ = false;
  passes_ = 0;
}

std::int16_t ScanOrder::next(std::uint32_t& address) {
  if (at_ == stretch_.size()) {
    if (last_stretch_ && passes_ > 0) return kStatusEndOfFile;
    if (passes_ == kMaxPasses) {
      pages_.set_why("the data pages needed more passes than their first one counted");
      return kStatusIoError;
    }
    if (pass() != kStatusSuccess) return kStatusIoError;
    if (stretch_.empty()) return kStatusEndOfFile;
  }
  address = stretch_[at_++];
  return kStatusSuccess;
}

// Records order by key, then by address: addresses grow in the order the pages are scanned.
bool ScanOrder::before(std::uint32_t a, std::uint32_t b) const {
  const int c = compare_keys(order_, keys_.data() + a * key_length_, keys_.data() + b * key_length_);
  return c < 0 || (c == 0 && addresses_[a] < addresses_[b]);
}

bool ScanOrder::beyond_boundary(const std::uint8_t* key, std::uint32_t address) const {
  if (!bounded_) return true;
  const int c = compare_keys(order_, boundary_key_.data(), key);
  // Strictly after, so the record that ended the last stretch is not given twice, while others
  // with the same key and a higher address still come.
  return c < 0 || (c == 0 && boundary_address_ < address);
}

void ScanOrder::offer(const std::uint8_t* key, std::uint32_t address) {
  if (limited_) {
    const int c = compare_keys(order_, key, limit_key_.data());
    if (c > 0 || (c == 0 && address > limit_address_)) {
      // Enough records already come before this one, so it waits for a later pass; counting it
      // tells pass() that this stretch is not the last.
      ++left_over_;
      return;
    }
  }
  std::uint32_t slot = 0;
  if (!spare_.empty()) {
    slot = spare_.back();
    spare_.pop_back();
    std::memcpy(keys_.data() + slot * key_length_, key, key_length_);
    addresses_[slot] = address;
  } else {
    slot = static_cast<std::uint32_t>(addresses_.size());
    keys_.insert(keys_.end(), key, key + key_length_);
    addresses_.push_back(address);
  }
  used_.push_back(slot);
  if (used_.size() == capacity_) keep_first();
}

// Every slot is taken: keeps the first kept() records of the order, frees the others' slots.
void ScanOrder::keep_first() {
  auto less = [this](std::uint32_t a, std::uint32_t b) { return before(a, b); };
  const std::size_t keep = kept();
  // Only splits the slot numbers around the last record to keep; pass() sorts them later, and the
  // keys stay where they are. With capacity_ at 800, 700 slots stay in use and 100 become spare.
  std::nth_element(used_.begin(), used_.begin() + static_cast<std::ptrdiff_t>(keep - 1),
                   used_.end(), less);
  const std::uint32_t last = used_[keep - 1];
  std::memcpy(limit_key_.data(), keys_.data() + last * key_length_, key_length_);
  limit_address_ = addresses_[last];
  limited_ = true;
  left_over_ += used_.size() - keep;
  spare_.assign(used_.begin() + static_cast<std::ptrdiff_t>(keep), used_.end());
  used_.resize(keep);
}

void ScanOrder::take(const std::uint8_t* record, std::uint32_t address) {
  ++live_;
  extract_key(order_, record, key_.data());
  // A null key leaves only after live_ has counted it, because pass() compares live_ with the
  // header's count of all records.
  if (is_null_key(order_, key_.data())) return;
  ++indexed_;
  if (beyond_boundary(key_.data(), address)) offer(key_.data(), address);
}

// The slots of the page are taken first, since unpacking reads other pages.
std::int16_t ScanOrder::scan_packed_page(std::uint32_t number) {
  const std::uint8_t* page = pages_.data_page(number);
  if (page == nullptr) return kStatusIoError;
  const FileHeader& h = pages_.header();
  page_slots_.clear();
  for (std::uint32_t i = 0; i < pages_.slots_per_page(); ++i) {
    const std::uint32_t address = pages_.slot_address(number, i);
    const std::uint32_t offset = address - number * h.page_size;
    if (pages_.slot_live(number, offset, page + offset)) page_slots_.push_back(address);
  }
  for (const std::uint32_t address : page_slots_) {
    if (unpacker_->read(address, record_, nullptr) != kStatusSuccess) return kStatusIoError;
    // The key is taken from the start of the unpacked record, with no slot_prefix() to skip as in
    // scan_page().
    take(reinterpret_cast<const std::uint8_t*>(record_.data()), address);
  }
  return kStatusSuccess;
}

std::int16_t ScanOrder::scan_page(std::uint32_t number) {
  if (unpacker_) return scan_packed_page(number);
  const std::uint8_t* page = pages_.data_page(number);
  if (page == nullptr) return kStatusIoError;
  const FileHeader& h = pages_.header();
  for (std::uint32_t i = 0; i < pages_.slots_per_page(); ++i) {
    const std::uint32_t address = pages_.slot_address(number, i);
    const std::uint32_t offset = address - number * h.page_size;
    const std::uint8_t* slot = page + offset;
    if (!pages_.slot_live(number, offset, slot)) continue;
    ++live_;
    extract_key(order_, slot + h.slot_prefix(), key_.data());
    if (is_null_key(order_, key_.data())) continue;
    ++indexed_;
    if (beyond_boundary(key_.data(), address)) offer(key_.data(), address);
  }
  return kStatusSuccess;
}

std::int16_t ScanOrder::pass() {
  ++passes_;
  // Each pass reads the same chains again; with the fragments of the earlier pass still marked,
  // read() would report them as damage.
  if (unpacker_) unpacker_->start_again();
  keys_.clear();
  addresses_.clear();
  used_.clear();
  spare_.clear();
  limited_ = false;
  live_ = indexed_ = left_over_ = 0;
  const std::uint32_t count = pages_.header().record_count;
  const std::size_t most = static_cast<std::size_t>(std::min<std::uint64_t>(capacity_, count));
  keys_.reserve(most * key_length_);
  addresses_.reserve(most);
  used_.reserve(most);
  spare_.reserve(capacity_ / 8 + 1);
  // One record beyond the count is enough to refuse the file, so no further page is read; live_ is
  // then incomplete, and the message says "more" instead of a number.
  for (std::uint32_t number = 1; number < pages_.logical_limit() && live_ <= count; ++number) {
    const int kind = pages_.classify_for_scan(number);
    if (kind == 2) return kStatusIoError;
    if (kind == 1 && scan_page(number) != kStatusSuccess) return kStatusIoError;
  }
  if (live_ != count) {
    pages_.set_why("the data pages hold " + (live_ > count ? std::string("more") : std::to_string(live_)) +
                   " records where the header counts " + std::to_string(count));
    return kStatusIoError;
  }
  auto less = [this](std::uint32_t a, std::uint32_t b) { return before(a, b); };
  std::sort(used_.begin(), used_.end(), less);
  stretch_.clear();
  stretch_.reserve(used_.size());
  for (std::uint32_t slot : used_) stretch_.push_back(addresses_[slot]);
  at_ = 0;
  last_stretch_ = left_over_ == 0;
  // After the sort the back slot holds the last record of the stretch. Its key is copied out
  // because the next pass clears keys_ while beyond_boundary() still compares against it.
  if (!used_.empty()) {
    const std::uint32_t slot = used_.back();
    std::memcpy(boundary_key_.data(), keys_.data() + slot * key_length_, key_length_);
    boundary_address_ = addresses_[slot];
    bounded_ = true;
  }
  return kStatusSuccess;
}

}  // namespace medrefs::engine
