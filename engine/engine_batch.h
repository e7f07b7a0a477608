// Fixed-length records fetched a batch at a time: the addresses of the next records in key
// order are gathered and the records copied out. When their pages lie close together (records
// stored in or near key order) one read brings them all, and the batch stays small. Otherwise
// the next batches are windows as large as the budget allows, their pages visited in file order
// with long reads and each record put in its place of the window: a file whose records lie
// anywhere is read in a few sweeps instead of one read per record. Either way the memory is
// bounded.
#ifndef MEDREFS_ENGINE_ENGINE_BATCH_H_
#define MEDREFS_ENGINE_ENGINE_BATCH_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine_keys.h"
#include "engine/engine_pages.h"
#include "engine/record_file_engine.h"

namespace medrefs::engine {

class SpilledOrder;

class RecordBatch {
 public:
  // At most this many bytes of records, keys and bookkeeping are held at once.
  static constexpr std::size_t kBudgetBytes = kDefaultBatchBytes;

  // pages must outlive the batch. key_length bytes of key are kept per record (0 for none);
  // expected_records bounds the batch for small files; budget_bytes bounds its memory.
  RecordBatch(PageAccess& pages, std::size_t key_length, std::uint64_t expected_records,
              std::size_t budget_bytes = kBudgetBytes);

  void clear();
  bool full() const { return room() == 0; }
  // How many more records it takes.
  std::size_t room() const { return capacity() > addresses_.size() ? capacity() - addresses_.size() : 0; }
  std::size_t size() const { return addresses_.size(); }
  // Adds the record at address, with key_length bytes of key; only while the batch is not full.
  void add(std::uint32_t address, const std::uint8_t* key) {
    copy_key(keys_.get() + addresses_.size() * key_length_, key, key_length_);
    addresses_.push_back(address);
  }
  // Adds the record at address, without a key (key_length is 0).
  void add(std::uint32_t address) { addresses_.push_back(address); }
  // Makes a full batch whose records lie spread out a window, which takes more: true when it
  // did. Otherwise the next batch is a window only once this one is found spread out.
  bool widen();
  // The records a window holds.
  std::size_t window_capacity() const { return window_capacity_; }
  // Makes the next batch a window, however its records lie.
  void take_windows() { wide_ = true; }

  // Fills the batch with the next window of records that spill puts in key order (its window
  // is window_capacity()), without their keys: their count, 0 after the last. ok is false when
  // the spill could not be read; the batch is then empty.
  std::size_t load_spilled(SpilledOrder& spill, bool& ok);

  // Reads every record added. Returns how many, from the first, were read; when fewer than
  // size(), the next one failed and the pages' why() says why.
  std::size_t load();

  // Reads every record added, in page order, and hands each to take with its place in the
  // batch, keeping none: true when every one could be read (else the pages' why() says why the
  // first in the batch's order could not).
  using Take = void (*)(void* context, std::size_t i, const std::uint8_t* record);
  bool load_each(Take take, void* context);

  // Record i of those load() read, valid until the next load().
  const std::uint8_t* record(std::size_t i) const {
    return in_place_ ? sources_[i] : records_.data() + i * record_length_;
  }
  const std::uint8_t* key(std::size_t i) const { return keys_.get() + i * key_length_; }

 private:
  // The records a batch holds: a window's many, or a batch in place's few.
  std::size_t capacity() const { return wide_ ? window_capacity_ : capacity_; }
  std::uint32_t run_length(std::size_t from) const;
  bool lies_close(std::uint32_t lowest, std::uint32_t highest) const;
  void visit_pages();
  std::size_t load_in_key_order();
  std::size_t load_in_page_order();
  // Copies record i out of its slot (or, in place, notes where it lies); false (pages' why()
  // set) when it cannot be read.
  bool copy_record(std::size_t i) {
    bool live = false;
    const std::uint8_t* slot = pages_.slot(addresses_[i], live);
    if (slot == nullptr) return false;
    if (!live) return free_slot(i);
    const std::uint8_t* record = slot + slot_prefix_;
    if (take_ != nullptr) {
      take_(take_context_, i, record);
    } else if (in_place_) {
      sources_[i] = record;
    } else {
      std::memcpy(records_.data() + i * record_length_, record, record_length_);
    }
    return true;
  }
  bool free_slot(std::size_t i);

  PageAccess& pages_;
  std::size_t record_length_;
  std::size_t slot_prefix_;  // the bytes of a slot before its record
  std::size_t key_length_;
  std::size_t capacity_;         // a batch whose pages lie close together
  std::size_t window_capacity_;  // a window over pages anywhere in the file
  bool wide_ = false;            // the next batch is a window: the last one lay spread out
  std::vector<std::uint32_t> addresses_;
  // Room for the keys of the largest batch, made once: a key then costs only its copy, and
  // memory is taken only as far as keys are written.
  std::unique_ptr<std::uint8_t[]> keys_;
  PageBuffer records_;  // copies, when the pages do not stay in place
  std::vector<const std::uint8_t*> sources_;  // in place: per record, where it lies in its page
  bool in_place_ = false;
  Take take_ = nullptr;  // while load_each() hands the records out
  void* take_context_ = nullptr;
  std::vector<std::uint64_t> visits_;  // physical page << 24 | place in the batch, sorted
  std::uint32_t lowest_ = 0xFFFFFFFFu;   // the range of the visits' pages; none yet
  std::uint32_t highest_ = 0;
  std::vector<std::uint64_t> spare_visits_;  // room for the sort
};

}  // namespace medrefs::engine

#endif  // MEDREFS_ENGINE_ENGINE_BATCH_H_
