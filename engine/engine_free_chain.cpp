#include "engine/engine_free_chain.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <exception>
#include <random>

#include "engine/engine_le.h"
#include "engine/status.h"

namespace medrefs::engine {
namespace {

// About one slot in kMinSpacing is a ruler, fewer in a large file so that the walks' state
// stays within a fixed budget.
constexpr std::uint32_t kMinSpacing = 32;
constexpr std::uint32_t kMaxRulers = 1u << 19;
// A walk that passes this many rulers' spacings without meeting one makes its next slot a
// ruler: a circle of the chain then holds a ruler, and no walk runs far.
constexpr std::uint32_t kSpawnSpacings = 8;
// A stretch of the file read at once; a stretch where fewer walks wait than this is not read
// whole, its walks step through the page cache.
constexpr std::size_t kStretchBytes = 64 * 1024;
constexpr std::size_t kFewWalks = 8;

// A mix of a slot's number with a seed drawn for each walk, so that the rulers lie where no
// file can expect them.
std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCDull;
  x ^= x >> 33;
  x *= 0xC4CEB9FE1A85EC53ull;
  return x ^ (x >> 33);
}

// A seed no file can know; the clock's when the system offers no random numbers.
std::uint64_t fresh_seed() {
  try {
    std::random_device random;
    return static_cast<std::uint64_t>(random()) << 32 | random();
  } catch (const std::exception&) {
    return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  }
}

}  // namespace

FreeChainSweeps::FreeChainSweeps(PageAccess& pages)
    : pages_(pages), page_size_(pages.header().page_size), first_slot_(pages.header().first_slot()),
      physical_length_(pages.header().physical_length), per_page_(pages.slots_per_page()) {
  const std::uint32_t file_pages = std::max<std::uint32_t>(pages.physical_pages(), 1);
  slots_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(
      static_cast<std::uint64_t>(file_pages - 1) * per_page_, 0xFFFFFFF0u));
  const std::size_t by_bytes = std::max<std::size_t>(1, kStretchBytes / page_size_);
  stretch_pages_ = static_cast<std::uint32_t>(std::min<std::size_t>(by_bytes, pages.max_run_pages()));
  slots_per_stretch_ = std::max<std::uint32_t>(1, stretch_pages_ * per_page_);
  stretches_ = slots_ / slots_per_stretch_ + 1;
}

std::uint32_t FreeChainSweeps::address_of(std::uint32_t slot) const {
  return pages_.slot_address(slot / per_page_ + 1, slot % per_page_);
}

bool FreeChainSweeps::slot_of(std::uint32_t address, std::uint32_t& slot) const {
  if (address == kNoAddress) return false;
  const std::uint32_t number = address / page_size_;
  const std::uint32_t offset = address % page_size_;
  if (number < 1 || number >= pages_.physical_pages() || offset < first_slot_ ||
      (offset - first_slot_) % physical_length_ != 0 || offset + physical_length_ > page_size_) {
    return false;
  }
  slot = (number - 1) * per_page_ + (offset - first_slot_) / physical_length_;
  return slot < slots_;
}

bool FreeChainSweeps::sampled(std::uint32_t slot) const {
  return (mix(slot ^ seed_) & (spacing_ - 1)) == 0;
}

void FreeChainSweeps::choose_rulers(std::uint32_t head_slot) {
  spacing_ = std::max(kMinSpacing, std::bit_ceil(std::max<std::uint32_t>(1, slots_ / kMaxRulers)));
  seed_ = fresh_seed();
  ruler_slots_.clear();
  for (std::uint32_t slot = 0; slot < slots_; ++slot) {
    if (sampled(slot)) ruler_slots_.push_back(slot);
  }
  added_slots_.clear();
  added_rulers_.clear();
  stretch_has_added_.assign(stretches_, false);
  walk_exit_.assign(ruler_slots_.size(), kWalking);
  walk_length_.assign(ruler_slots_.size(), 0);
  passed_.assign(slots_ / 64 + 1, 0);
  passed_count_ = 0;
  if (ruler_at(head_slot) == kWalking) add_ruler(head_slot);
}

std::uint32_t FreeChainSweeps::ruler_at(std::uint32_t slot) const {
  if (sampled(slot)) {
    return static_cast<std::uint32_t>(std::lower_bound(ruler_slots_.begin(), ruler_slots_.end(), slot) -
                                      ruler_slots_.begin());
  }
  if (!stretch_has_added_[stretch_of(slot)]) return kWalking;
  const auto added = added_rulers_.find(slot);
  return added == added_rulers_.end() ? kWalking : added->second;
}

std::uint32_t FreeChainSweeps::add_ruler(std::uint32_t slot) {
  const auto number = static_cast<std::uint32_t>(walk_exit_.size());
  added_rulers_.emplace(slot, number);
  added_slots_.push_back(slot);
  stretch_has_added_[stretch_of(slot)] = true;
  walk_exit_.push_back(kWalking);
  walk_length_.push_back(0);
  return number;
}

std::vector<std::vector<FreeChainSweeps::Waiting>> FreeChainSweeps::buckets() const {
  return std::vector<std::vector<Waiting>>(stretches_);
}

template <typename Step>
void FreeChainSweeps::sweep(std::vector<std::vector<Waiting>> now, Step step) {
  std::vector<std::vector<Waiting>> later = buckets();
  for (bool more = true; more;) {
    more = false;
    for (std::uint32_t c = 0; c < stretches_; ++c) {
      std::vector<Waiting>& here = now[c];
      if (here.empty()) continue;
      load_stretch(c, here.size() >= kFewWalks);
      for (Waiting w : here) {
        while (step(w)) {
          const std::uint32_t next = stretch_of(w.slot);
          if (next == c) continue;
          // A walk that moves on through the file is met again in this sweep; one that moves
          // back waits for the next.
          (next > c ? now[next] : later[next]).push_back(w);
          more = more || next < c;
          break;
        }
      }
      std::vector<Waiting>().swap(here);
    }
    now.swap(later);
  }
}

void FreeChainSweeps::load_stretch(std::uint32_t stretch, bool whole) {
  loaded_count_ = 0;
  if (!whole) return;
  const std::uint32_t first = 1 + stretch * stretch_pages_;
  pages_.preload(first, stretch_pages_);
  // Each page checked once for the many slots of it that the walks meet.
  loaded_first_ = first;
  loaded_.assign(std::min(stretch_pages_, pages_.physical_pages() - std::min(first, pages_.physical_pages())), nullptr);
  for (std::uint32_t i = 0; i < loaded_.size(); ++i) loaded_[i] = pages_.data_page(first + i);
  loaded_count_ = static_cast<std::uint32_t>(loaded_.size());
}

const std::uint8_t* FreeChainSweeps::slot_bytes(std::uint32_t slot) {
  const std::uint32_t page = slot / per_page_ + 1;
  if (page - loaded_first_ < loaded_count_) {
    const std::uint8_t* p = loaded_[page - loaded_first_];
    return p == nullptr ? nullptr : p + first_slot_ + (slot % per_page_) * physical_length_;
  }
  bool live = false;
  return pages_.slot(address_of(slot), live);
}

bool FreeChainSweeps::contract_step(Waiting& w) {
  const std::uint8_t* s = slot_bytes(w.slot);
  std::uint32_t exit = kBroken;
  std::uint32_t next = 0;
  bool spawned = false;
  // A slot counts as passed once its link leads somewhere: a walk from a live slot, whose
  // record is no link, passes nothing.
  if (s != nullptr) {
    const std::uint32_t link = ByteReader(s, physical_length_).sw32(0);
    if (link == kNoAddress) {
      exit = kEnd;
    } else if (slot_of(link, next)) {
      exit = kWalking;
    }
    if (exit != kBroken) {
      pass(w.slot);
      ++w.steps;
    }
    if (exit == kWalking) {
      exit = ruler_at(next);
      spawned = exit == kWalking && w.steps >= kSpawnSpacings * spacing_;
      if (spawned) exit = add_ruler(next);
    }
  }
  if (exit == kWalking) {
    w.slot = next;
    return true;
  }
  walk_exit_[w.walk] = exit;
  walk_length_[w.walk] = w.steps;
  if (!spawned) return false;
  // The ruler made here walks on from where this walk stopped.
  w = {exit, next, 0};
  return true;
}

std::int16_t FreeChainSweeps::walk(std::uint32_t head, const std::function<bool(std::uint32_t)>& mark,
                                   std::string& why) {
  std::uint32_t head_slot = 0;
  if (!slot_of(head, head_slot)) {
    why = "the chain of deleted records is broken";
    return kStatusIoError;
  }
  choose_rulers(head_slot);
  {
    std::vector<std::vector<Waiting>> start = buckets();
    for (std::uint32_t r = 0; r < walk_exit_.size(); ++r) {
      start[stretch_of(slot_of_ruler(r))].push_back({r, slot_of_ruler(r), 0});
    }
    sweep(std::move(start), [this](Waiting& w) { return contract_step(w); });
  }

  // The walks strung together from the head: the chain, ruler by ruler.
  std::vector<bool> on_chain(walk_exit_.size(), false);
  std::uint64_t chain_length = 0;
  for (std::uint32_t r = ruler_at(head_slot);;) {
    if (on_chain[r]) {
      why = "the chain of deleted records runs in a circle";
      return kStatusIoError;
    }
    on_chain[r] = true;
    if (walk_exit_[r] == kBroken) {
      why = "the chain of deleted records is broken";
      return kStatusIoError;
    }
    chain_length += walk_length_[r];
    if (walk_exit_[r] == kEnd) break;
    r = walk_exit_[r];
  }
  if (chain_length != passed_count_) {
    // Walks off the chain passed slots too: the walks along the chain again, each up to the
    // ruler it met, tell its slots.
    std::vector<std::vector<Waiting>> start = buckets();
    for (std::uint32_t r = 0; r < walk_exit_.size(); ++r) {
      if (!on_chain[r]) continue;
      const std::uint32_t exit = walk_exit_[r];
      start[stretch_of(slot_of_ruler(r))].push_back({exit == kEnd ? kEnd : slot_of_ruler(exit), slot_of_ruler(r), 0});
    }
    std::vector<bool>().swap(on_chain);
    std::vector<std::uint32_t>().swap(walk_exit_);
    std::vector<std::uint32_t>().swap(walk_length_);
    std::fill(passed_.begin(), passed_.end(), 0);
    passed_count_ = 0;
    if (!mark_in_sweeps(std::move(start), why)) return kStatusIoError;
  }
  for (std::uint32_t word = 0; word < passed_.size(); ++word) {
    for (std::uint64_t bits = passed_[word]; bits != 0; bits &= bits - 1) {
      const auto slot = static_cast<std::uint32_t>(word * 64 + static_cast<std::uint32_t>(std::countr_zero(bits)));
      if (!mark(address_of(slot))) {
        why = "the chain of deleted records runs in a circle";
        return kStatusIoError;
      }
    }
  }
  return kStatusSuccess;
}

bool FreeChainSweeps::mark_in_sweeps(std::vector<std::vector<Waiting>> on_chain, std::string& why) {
  const char* failure = nullptr;
  sweep(std::move(on_chain), [&](Waiting& w) {
    if (!pass(w.slot)) {
      failure = "the chain of deleted records runs in a circle";
      return false;
    }
    const std::uint8_t* s = slot_bytes(w.slot);
    std::uint32_t next = 0;
    if (s == nullptr || !slot_of(ByteReader(s, physical_length_).sw32(0), next)) {
      if (w.walk != kEnd) failure = "the chain of deleted records is broken";
      return false;
    }
    if (next == w.walk) return false;
    w.slot = next;
    return true;
  });
  if (failure != nullptr) why = failure;
  return failure == nullptr;
}

}  // namespace medrefs::engine
