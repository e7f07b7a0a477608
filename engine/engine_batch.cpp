#include "engine/engine_batch.h"

#include <algorithm>
#include <array>
#include <bit>

#include "engine/engine_spill.h"

namespace medrefs::engine {
namespace {

constexpr std::size_t kPlaceBits = 24;
constexpr std::uint64_t kPlaceMask = (std::uint64_t{1} << kPlaceBits) - 1;
// Pages a run reads past that nobody asked for: cheaper than another read up to about this.
constexpr std::uint32_t kGapPages = 8;
constexpr std::uint32_t kNoPage = 0xFFFFFFFFu;
constexpr std::size_t kAhead = 8;  // visits

constexpr unsigned kDigitBits = 13;
constexpr std::uint32_t kDigits = std::uint32_t{1} << kDigitBits;

// Sorts visits by page, those of one page in the order they were added, by counting: a window
// holds a hundred thousand records and more, and a comparison sort of them took longer than
// reading their pages. Pages from lowest count up; a visit without a page comes last.
void sort_by_page(std::vector<std::uint64_t>& visits, std::vector<std::uint64_t>& spare,
                  std::uint32_t lowest, std::uint32_t highest) {
  if (visits.size() < 2 || lowest == kNoPage) return;
  const std::uint32_t nowhere = highest - lowest + 1;
  auto rank = [&](std::uint64_t visit) {
    const auto page = static_cast<std::uint32_t>(visit >> kPlaceBits);
    return page == kNoPage ? nowhere : page - lowest;
  };
  spare.resize(visits.size());
  const unsigned bits = static_cast<unsigned>(std::bit_width(nowhere));
  for (unsigned shift = 0; shift < bits; shift += kDigitBits) {
    std::array<std::uint32_t, kDigits + 1> starts{};
    for (const std::uint64_t v : visits) ++starts[((rank(v) >> shift) & (kDigits - 1)) + 1];
    for (std::uint32_t d = 1; d <= kDigits; ++d) starts[d] += starts[d - 1];
    for (const std::uint64_t v : visits) spare[starts[(rank(v) >> shift) & (kDigits - 1)]++] = v;
    visits.swap(spare);
  }
}

}  // namespace

RecordBatch::RecordBatch(PageAccess& pages, std::size_t key_length, std::uint64_t expected_records,
                         std::size_t budget_bytes)
    : pages_(pages), record_length_(pages.header().record_length),
      slot_prefix_(pages.header().slot_prefix()), key_length_(key_length) {
  // A window holds each record's copy, key, address and two visits; a batch of records in place
  // holds a pointer into the pages instead of the copy.
  const std::size_t per_record = record_length_ + key_length_ + sizeof(std::uint32_t) + 2 * sizeof(std::uint64_t);
  const std::size_t most = std::min<std::size_t>(kPlaceMask, static_cast<std::size_t>(expected_records) + 1);
  window_capacity_ = std::clamp<std::size_t>(budget_bytes / per_record, 1, most);
  // Records stored near key order then fill half a run of pages, so one read serves the batch
  // even with pages of other kinds or of other stretches among them.
  const std::size_t in_half_a_run = std::size_t{pages.slots_per_page()} * std::max<std::uint32_t>(1, pages.max_run_pages() / 2);
  capacity_ = std::clamp<std::size_t>(budget_bytes / (per_record + sizeof(const std::uint8_t*)), 1,
                                      std::min(most, in_half_a_run));
  keys_ = std::make_unique_for_overwrite<std::uint8_t[]>(std::max(capacity_, window_capacity_) * key_length_);
}

// Whether pages [lowest, highest] are about as few as the batch's records fill: a file stored
// near key order, whose next batch can be small again.
bool RecordBatch::lies_close(std::uint32_t lowest, std::uint32_t highest) const {
  if (lowest == kNoPage) return true;
  const std::uint64_t filled = addresses_.size() / std::max<std::uint32_t>(1, pages_.slots_per_page()) + 1;
  return std::uint64_t{highest} - lowest < 2 * filled + pages_.max_run_pages();
}

void RecordBatch::clear() {
  addresses_.clear();
  visits_.clear();
  lowest_ = kNoPage;
  highest_ = 0;
}

// How many of the next visits, from visits_[from], one read of consecutive pages serves.
std::uint32_t RecordBatch::run_length(std::size_t from) const {
  const std::uint32_t first = static_cast<std::uint32_t>(visits_[from] >> kPlaceBits);
  std::uint32_t last = first;
  for (std::size_t i = from + 1; i < visits_.size(); ++i) {
    const auto page = static_cast<std::uint32_t>(visits_[i] >> kPlaceBits);
    if (page == kNoPage || page - last > kGapPages || page - first >= pages_.max_run_pages()) break;
    last = page;
  }
  return last - first + 1;
}

// The physical page of each record added since the last call, and the range they span.
void RecordBatch::visit_pages() {
  // The records of a page mostly follow each other: its physical page is looked up once.
  const std::size_t from = visits_.size();
  std::uint32_t number = 0;
  std::uint32_t physical = kNoPage;
  for (std::size_t i = from; i < addresses_.size(); ++i) {
    const std::uint32_t page = pages_.page_of(addresses_[i]);
    if (i == from || page != number) {
      number = page;
      if (!pages_.physical_page(number, kPageData, physical)) physical = kNoPage;
    }
    visits_.push_back(static_cast<std::uint64_t>(physical) << kPlaceBits | i);
    if (physical == kNoPage) continue;
    lowest_ = std::min(lowest_, physical);
    highest_ = std::max(highest_, physical);
  }
}

bool RecordBatch::widen() {
  if (wide_ || !full()) return false;
  visit_pages();
  wide_ = !lies_close(lowest_, highest_);
  return wide_;
}

std::size_t RecordBatch::load() {
  visit_pages();
  const std::uint32_t lowest = lowest_;
  const std::uint32_t highest = highest_;
  wide_ = !lies_close(lowest, highest);
  if (lowest != kNoPage && highest - lowest < pages_.max_run_pages()) {
    // The records stay where the read put them until the next batch: no copy is needed.
    in_place_ = pages_.preload(lowest, highest - lowest + 1);
    if (in_place_) sources_.resize(addresses_.size());
    if (!in_place_) records_.resize(addresses_.size() * record_length_);
    return load_in_key_order();
  }
  in_place_ = false;
  records_.resize(addresses_.size() * record_length_);
  sort_by_page(visits_, spare_visits_, lowest, highest);
  return load_in_page_order();
}

// All of the batch's pages are in the run read last: the records are taken in key order, and
// the first that fails ends the batch.
std::size_t RecordBatch::load_in_key_order() {
  for (std::size_t i = 0; i < addresses_.size(); ++i) {
    if (!copy_record(i)) return i;
  }
  return addresses_.size();
}

// visits_ is in page order: each run of pages is read once, and every record taken from it.
std::size_t RecordBatch::load_in_page_order() {
  std::size_t good = addresses_.size();
  std::string why;
  std::uint32_t loaded_to = 0;  // pages below it were preloaded by the current run
  std::uint32_t loaded_from = kNoPage;
  for (std::size_t v = 0; v < visits_.size(); ++v) {
    const std::size_t i = static_cast<std::size_t>(visits_[v] & kPlaceMask);
    const auto physical = static_cast<std::uint32_t>(visits_[v] >> kPlaceBits);
    // The records of a window go to places all over it: the place of a record a few visits on
    // is asked for now, so that it is at hand when its turn comes.
    if (v + kAhead < visits_.size()) {
      const std::size_t later = static_cast<std::size_t>(visits_[v + kAhead] & kPlaceMask);
      if (take_ == nullptr) {
        __builtin_prefetch(records_.data() + later * record_length_, 1);
      } else {
        __builtin_prefetch(keys_.get() + later * key_length_);
      }
      __builtin_prefetch(addresses_.data() + later);
    }
    if (physical != kNoPage && (loaded_from == kNoPage || physical < loaded_from || physical >= loaded_to)) {
      const std::uint32_t count = run_length(v);
      pages_.preload(physical, count);
      loaded_from = physical;
      loaded_to = physical + count;
    }
    if (i >= good) continue;
    // Only the first failure in key order counts: the records before it are delivered.
    if (!copy_record(i)) {
      why = pages_.why();
      good = i;
    }
  }
  if (good < addresses_.size()) pages_.set_why(why);
  return good;
}

bool RecordBatch::load_each(Take take, void* context) {
  visit_pages();
  sort_by_page(visits_, spare_visits_, lowest_, highest_);
  take_ = take;
  take_context_ = context;
  const bool all = load_in_page_order() == addresses_.size();
  take_ = nullptr;
  return all;
}

std::size_t RecordBatch::load_spilled(SpilledOrder& spill, bool& ok) {
  clear();
  in_place_ = false;
  records_.resize(window_capacity_ * record_length_);
  std::size_t count = 0;
  ok = spill.next_window(records_.data(), count);
  // The records were found to carry their keys; their addresses are of no more use.
  addresses_.resize(ok ? count : 0);
  return addresses_.size();
}

bool RecordBatch::free_slot(std::size_t i) {
  pages_.set_why("record address " + std::to_string(addresses_[i]) + " names a free slot");
  return false;
}

}  // namespace medrefs::engine
