// The order of the records when key 0's index cannot be trusted: every live slot of the data
// pages, by key 0 with the record manager's comparison, ties in page order. Within a fixed
// memory budget: each pass over the data pages keeps the next stretch of the order that fits
// the budget, and a file that would need too many passes is refused rather than read for
// minutes.
#ifndef MEDREFS_ENGINE_ENGINE_SCAN_H_
#define MEDREFS_ENGINE_ENGINE_SCAN_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine_keys.h"
#include "engine/engine_pages.h"
#include "engine/engine_records.h"
#include "engine/record_file_engine.h"

namespace medrefs::engine {

class ScanOrder {
 public:
  static constexpr std::size_t kBudgetBytes = kDefaultOrderBytes;
  // Passes over the data pages for one reading of the file, the first included.
  static constexpr std::uint64_t kMaxPasses = 2;

  // pages and order must outlive this. budget_bytes bounds the keys and addresses held.
  ScanOrder(PageAccess& pages, const KeyOrder& order, std::size_t budget_bytes = kBudgetBytes);

  // The first pass. 0; 2 (pages' why() set) when a data page is damaged, when the live slots are
  // not as many as the header's record count, or when ordering them would take more passes
  // than kMaxPasses.
  std::int16_t start();
  // The next record address of those the record manager indexes by key 0. 0; 9 after the
  // last; 2 on damage.
  std::int16_t next(std::uint32_t& address);
  // Back before the first record.
  void rewind();

 private:
  std::int16_t pass();
  // Whether ordering `records` takes no more than kMaxPasses passes; else why() says so.
  bool few_enough(std::uint64_t records, const char* whose);
  void offer(const std::uint8_t* key, std::uint32_t address);
  void keep_first();
  std::size_t kept() const { return capacity_ - capacity_ / 8; }
  bool before(std::uint32_t a, std::uint32_t b) const;
  bool beyond_boundary(const std::uint8_t* key, std::uint32_t address) const;
  std::int16_t scan_page(std::uint32_t number);
  std::int16_t scan_packed_page(std::uint32_t number);
  void take(const std::uint8_t* record, std::uint32_t address);

  PageAccess& pages_;
  const KeyOrder& order_;
  std::size_t key_length_;
  std::size_t capacity_;
  // The stretch being handed out: its addresses in order.
  std::vector<std::uint32_t> stretch_;
  std::size_t at_ = 0;
  bool last_stretch_ = false;
  std::uint64_t passes_ = 0;
  // The record the last stretch ended with; the next pass keeps only records after it.
  bool bounded_ = false;
  std::vector<std::uint8_t> boundary_key_;
  std::uint32_t boundary_address_ = 0;
  // During a pass: the records met so far that may belong to the stretch, in slots of keys_ and
  // addresses_; used_ names the slots in use. When every slot is taken, the first records of
  // the order among them are kept (a fixed share, so every pass gives that many) and the rest
  // dropped, and from then on only records before the last one kept are taken.
  std::vector<std::uint8_t> keys_;
  std::vector<std::uint32_t> addresses_;
  std::vector<std::uint32_t> used_;
  std::vector<std::uint32_t> spare_;
  bool limited_ = false;
  std::vector<std::uint8_t> limit_key_;
  std::uint32_t limit_address_ = 0;
  std::vector<std::uint8_t> key_;
  std::uint64_t live_ = 0;
  std::uint64_t indexed_ = 0;
  std::uint64_t left_over_ = 0;  // records after the boundary that did not fit
  // A compressed file's keys lie in the unpacked records: a reader of its own unpacks them, one
  // at a time, so that the reading the order serves keeps its own track of fragments met.
  std::unique_ptr<RecordReader> unpacker_;
  std::vector<std::uint32_t> page_slots_;
  std::string record_;
};

}  // namespace medrefs::engine

#endif  // MEDREFS_ENGINE_ENGINE_SCAN_H_
