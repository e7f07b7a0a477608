// Files made to hurt a reader, written with the test writer and then damaged where it matters:
// chains that run long or merge, a record as long as the file, many tiny records behind a
// damaged index, a deleted-record chain that jumps from page to page, headers that claim more
// than they hold. The tests read small ones; the hostile-file benchmark writes them full size.
#ifndef MEDREFS_TESTS_SUPPORT_HOSTILE_FILES_H_
#define MEDREFS_TESTS_SUPPORT_HOSTILE_FILES_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/engine_bytes.h"

namespace medrefs::testing {

// Pre-6, 4096-byte pages, variable-length records with a 4-byte key: `records` records whose
// variable parts are all one chain through `pages` variable pages of 256 empty fragments each;
// with circular, the chain's last fragment leads back to its first.
std::string shared_empty_fragment_chain(std::size_t records, std::size_t pages,
                                        bool circular = false);
// The same layout with one record whose variable part is `bytes` long.
std::string long_variable_record(std::size_t bytes);
// `records` records whose variable parts are all one chain of `bytes` bytes.
std::string shared_long_chain(std::size_t records, std::size_t bytes);
// Pre-6, 512-byte pages: `records` records of 4 bytes, the smallest slot there is, key 0 those
// bytes, stored out of key order; key 0's index damaged so that the order must come from the
// data pages. A header_count other than 0
// replaces the record count in the header.
std::string tiny_records_broken_index(std::size_t records, std::uint32_t header_count = 0);
// Pre-6, 512-byte pages of 4-byte slots: one record, and every other slot of `pages` data pages
// deleted, the chain of deleted slots taking the first slot of every page, then the second of
// every page, and so on; with circular, the last one leads back to the first.
std::string interleaved_free_chain(std::size_t pages, bool circular = false);
enum class ChainEnd {
  kSound,   // the last slot ends the chain
  kCircle,  // the last slot leads back to the middle one
  kBroken,  // the middle slot leads to a place on an index page
};
// Pre-6, 4-byte slots in `pages` data pages of page_size bytes: `records` records spread over
// them, each holding what reads as the address of a slot (with records, key 0's index damaged,
// so that the order must come from the data pages)
// and every other slot deleted, the chain of deleted slots taking them in an order shuffled
// with seed. Without records the index is empty.
std::string random_free_chain(std::size_t pages, std::uint16_t page_size,
                              ChainEnd end = ChainEnd::kSound, std::size_t records = 0,
                              std::uint64_t seed = 1);
// A sound pre-6 file of 32 records, 512-byte pages; with damaged_index, key 0's root page has an
// impossible entry count.
std::string small_file(bool damaged_index);
// A 6.x file of 32 records, 4096-byte pages, whose header claims `pages` logical pages.
std::string v6_claiming_pages(std::uint32_t pages);

// The bytes of a file as long as `size` whose first bytes are `head` and the rest zeros, as a
// sparse file reads; it counts the bytes read from it.
class SparseBytes : public engine::FileBytes {
 public:
  SparseBytes(std::string head, std::uint64_t size, std::uint64_t* bytes_read)
      : head_(std::move(head)), size_(size), bytes_read_(bytes_read) {}
  std::uint64_t size() const override { return size_; }
  bool read(std::uint64_t offset, std::uint8_t* out, std::size_t count) override;
  const std::uint8_t* view(std::uint64_t, std::size_t) override { return nullptr; }

 private:
  std::string head_;
  std::uint64_t size_;
  std::uint64_t* bytes_read_;
};

}  // namespace medrefs::testing

#endif  // MEDREFS_TESTS_SUPPORT_HOSTILE_FILES_H_
