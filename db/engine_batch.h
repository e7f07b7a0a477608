// Fixed-length records fetched a batch at a time: the addresses of the next records in key
// order are gathered, visited in the order of their pages, and the records copied out. A file
// whose records are stored far out of key order is then read in a few sweeps instead of one
// read per record, in a bounded amount of memory.
#ifndef MEDREFS_DB_ENGINE_BATCH_H_
#define MEDREFS_DB_ENGINE_BATCH_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "db/engine_pages.h"
#include "db/record_file_engine.h"

namespace medrefs::engine {

class RecordBatch {
 public:
  // At most this many bytes of records, keys and bookkeeping are held at once.
  static constexpr std::size_t kBudgetBytes = EngineOptions{}.batch_bytes;

  // pages must outlive the batch. key_length bytes of key are kept per record (0 for none);
  // expected_records bounds the batch for small files; budget_bytes bounds its memory.
  RecordBatch(PageAccess& pages, std::size_t key_length, std::uint64_t expected_records,
              std::size_t budget_bytes = kBudgetBytes);

  void clear();
  bool full() const { return addresses_.size() == capacity_; }
  std::size_t size() const { return addresses_.size(); }
  // Adds the record at address, with key_length bytes of key (ignored when key_length is 0).
  void add(std::uint32_t address, const std::uint8_t* key);

  // Reads every record added. Returns how many, from the first, were read; when fewer than
  // size(), the next one failed and the pages' why() says why.
  std::size_t load();

  const std::uint8_t* record(std::size_t i) const { return records_.data() + i * record_length_; }
  const std::uint8_t* key(std::size_t i) const { return keys_.data() + i * key_length_; }

 private:
  std::uint32_t run_length(std::size_t from) const;

  PageAccess& pages_;
  std::size_t record_length_;
  std::size_t key_length_;
  std::size_t capacity_;
  std::vector<std::uint32_t> addresses_;
  std::vector<std::uint8_t> keys_;
  std::vector<std::uint8_t> records_;
  std::vector<std::uint64_t> visits_;  // physical page << 24 | place in the batch, sorted
};

}  // namespace medrefs::engine

#endif  // MEDREFS_DB_ENGINE_BATCH_H_
