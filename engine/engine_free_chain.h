// The pre-6 chain of deleted slots, walked in sweeps of the file in page order, so that its cost
// does not depend on the order the chain takes through the pages. Link by link, a chain that
// jumps between pages reads a page for every link; here many walks go on at once, each from
// one of a sample of slots (the rulers) to the next ruler it meets, and a sweep reads each
// stretch of pages once and moves every walk that waits there. The rulers' walks, strung
// together from the head, give the chain. When the walks on the chain passed every slot that
// any walk passed, those are its slots; else a second round of walks along the chain marks them.
#ifndef MEDREFS_ENGINE_ENGINE_FREE_CHAIN_H_
#define MEDREFS_ENGINE_ENGINE_FREE_CHAIN_H_

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/engine_pages.h"

namespace medrefs::engine {

class FreeChainSweeps {
 public:
  // pages must outlive this; its file is pre-6.
  explicit FreeChainSweeps(PageAccess& pages);

  // Whether the file's slots are few enough for the walks' bit per slot and their sample of
  // rulers: at most kMaxSlots (a file of 128 MB of the smallest slots; larger files keep the
  // walk link by link).
  static constexpr std::uint64_t kMaxSlots = std::uint64_t{1} << 25;
  static bool fits(const PageAccess& pages) {
    return static_cast<std::uint64_t>(pages.physical_pages()) * pages.slots_per_page() <= kMaxSlots;
  }

  // Walks the chain from head, calling mark with the address of every slot on it, in no
  // particular order. 0; or 2 with why set: a link names no slot of a data page ("broken"),
  // the chain comes back to a slot it has passed ("circle"), or mark refused a slot.
  std::int16_t walk(std::uint32_t head, const std::function<bool(std::uint32_t)>& mark,
                    std::string& why);

 private:
  // A walk waiting at a slot. Slots are numbered (page - 1) * slots per page + slot in page.
  struct Waiting {
    std::uint32_t walk;   // the ruler it started from; while marking, the slot it ends before
    std::uint32_t slot;
    std::uint32_t steps;  // slots passed
  };
  // What a walk from a ruler ran into.
  static constexpr std::uint32_t kEnd = 0xFFFFFFFFu;
  static constexpr std::uint32_t kBroken = 0xFFFFFFFEu;
  static constexpr std::uint32_t kWalking = 0xFFFFFFFDu;

  void choose_rulers(std::uint32_t head_slot);
  bool sampled(std::uint32_t slot) const;
  // The ruler at a slot, kWalking for none.
  std::uint32_t ruler_at(std::uint32_t slot) const;
  std::uint32_t add_ruler(std::uint32_t slot);
  std::uint32_t slot_of_ruler(std::uint32_t ruler) const {
    return ruler < ruler_slots_.size() ? ruler_slots_[ruler] : added_slots_[ruler - ruler_slots_.size()];
  }
  // Runs every waiting walk to its end; step moves one walk by one slot and says whether it
  // goes on.
  template <typename Step>
  void sweep(std::vector<std::vector<Waiting>> now, Step step);
  std::vector<std::vector<Waiting>> buckets() const;
  bool contract_step(Waiting& w);
  // Reads a stretch of pages ahead of its walks when whole, else leaves its pages to the cache.
  void load_stretch(std::uint32_t stretch, bool whole);
  // The bytes of a slot, from the stretch read or through the page cache; nullptr when the slot
  // is none of a data page.
  const std::uint8_t* slot_bytes(std::uint32_t slot);
  // Passes the slots of the walks along the chain (each waiting at its ruler's slot, with the
  // slot of the ruler it ends before); false (why set) when the chain turns out damaged.
  bool mark_in_sweeps(std::vector<std::vector<Waiting>> on_chain, std::string& why);
  // The address of a slot, and back; false when the address names no slot the file has.
  std::uint32_t address_of(std::uint32_t slot) const;
  bool slot_of(std::uint32_t address, std::uint32_t& slot) const;
  std::uint32_t stretch_of(std::uint32_t slot) const { return slot / slots_per_stretch_; }

  PageAccess& pages_;
  std::uint32_t page_size_;
  std::uint32_t first_slot_;
  std::uint32_t physical_length_;
  std::uint32_t per_page_;
  std::uint32_t slots_;
  std::uint32_t stretch_pages_;
  std::uint32_t slots_per_stretch_;
  std::uint32_t stretches_;
  // The pages of the stretch read whole (nullptr for one that is no data page).
  std::vector<const std::uint8_t*> loaded_;
  std::uint32_t loaded_first_ = 0;
  std::uint32_t loaded_count_ = 0;
  // Rulers: the slots a mix of their number with seed_ picks, about one in spacing_, numbered
  // in slot order; and those added while walking (numbered after them), with a flag per
  // stretch that holds any.
  std::uint64_t seed_ = 0;
  std::uint32_t spacing_ = 1;
  std::vector<std::uint32_t> ruler_slots_;
  std::vector<std::uint32_t> added_slots_;
  std::unordered_map<std::uint32_t, std::uint32_t> added_rulers_;
  std::vector<bool> stretch_has_added_;
  // Per ruler: where its walk ended (a ruler's number, kEnd or kBroken) and the slots it
  // passed, its own included.
  std::vector<std::uint32_t> walk_exit_;
  std::vector<std::uint32_t> walk_length_;
  // A bit per slot that a walk has passed, and how many are set.
  std::vector<std::uint64_t> passed_;
  std::uint64_t passed_count_ = 0;
  bool pass(std::uint32_t slot) {
    std::uint64_t& word = passed_[slot / 64];
    const std::uint64_t bit = std::uint64_t{1} << (slot % 64);
    if ((word & bit) != 0) return false;
    word |= bit;
    ++passed_count_;
    return true;
  }
};

}  // namespace medrefs::engine

#endif  // MEDREFS_ENGINE_ENGINE_FREE_CHAIN_H_
