// Whole records out of their slots: the fixed part, then the variable part gathered from its
// chain of fragments on variable-length pages; or, in a compressed file, the packed record
// gathered from its chain and unpacked.
#ifndef MEDREFS_ENGINE_ENGINE_RECORDS_H_
#define MEDREFS_ENGINE_ENGINE_RECORDS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/engine_le.h"
#include "engine/engine_pages.h"

namespace medrefs::engine {

// A record's place in the chain of records that share its key-0 value (linked duplicates):
// the older and the newer one, kNoAddress for none.
struct DuplicateLinks {
  std::uint32_t previous = 0;
  std::uint32_t next = 0;
};

class RecordReader {
 public:
  static constexpr std::size_t kWhole = std::numeric_limits<std::size_t>::max();
  // A link to a fragment as the engine holds it: the 4 stored bytes as they are, or in 9.5 the
  // fragment number (16 bits) above the u32 page; kNoLink for none.
  static constexpr std::uint64_t kNoLink = ~std::uint64_t{0};


  // pages must outlive this.
  explicit RecordReader(PageAccess& pages) : pages_(pages) {}

  // The record at address into record (replacing what it held): its fixed part whole, and of
  // the variable part what fits in `most` bytes of record; goes_on() then tells whether more
  // follow. With links, also the key-0 duplicate links of its
  // slot. 0; 2 (pages' why() set) when the address is no live slot or the variable part is
  // damaged: a fragment out of its page, a chain that comes back to itself, or a fragment that
  // another record's chain has already passed. A compressed record is unpacked whole (at most
  // kMaxUnpackedRecord bytes) and must reach to the end of key 0; 2 when its runs do not hold
  // together.
  std::int16_t read(std::uint32_t address, std::string& record, DuplicateLinks* links,
                    std::size_t most = kWhole);
  // Whether the record last read has bytes beyond those delivered.
  bool goes_on() const {
    return unpacked_at_ < unpacked_.size() || at_ < end_ || next_ != kNoLink || chunked_;
  }
  // A compressed file: the whole of the record last read, however much of it was delivered.
  const std::string& unpacked_record() const { return unpacked_; }
  // The next at most `most` bytes of the record last read into piece (replacing what it held);
  // empty once the record is through. 0, or 2 on damage as read() gives it.
  std::int16_t read_on(std::string& piece, std::size_t most);
  // Forgets the fragments met so far, for a reading that starts again from the first record.
  void start_again() { met_.clear(); }

 private:
  // One fragment of a variable part: its data [data, end) on variable page `page`.
  struct Fragment {
    std::uint32_t page = 0;
    std::uint32_t data = 0;
    std::uint32_t end = 0;
    std::uint64_t next = kNoLink;
  };
  std::int16_t find_fragment(std::uint64_t link, Fragment& fragment);
  std::int16_t visit(std::uint64_t link);
  std::int16_t gather(std::string& out, std::size_t most);
  std::string why_met_again(std::uint64_t link);
  std::int16_t unpack(std::string& record, std::size_t most);
  std::int16_t read_tail_table(std::uint32_t total);
  std::int16_t next_chunk();
  std::int16_t tail_damage(const char* why);

  PageAccess& pages_;
  // The walk through the record last read: the fragment under way, [at_, end_) of its page
  // still to deliver, and the link to the one after it.
  std::uint32_t page_ = 0;
  std::uint32_t at_ = 0;
  std::uint32_t end_ = 0;
  std::uint64_t next_ = kNoLink;
  std::uint64_t first_ = kNoLink;
  std::uint64_t steps_ = 0;
  // The fragments passed since the reading started, per variable page one bit for each of the
  // 256 fragment numbers: a sound file passes each fragment once. Built as pages are met.
  // (9.5 numbers fragments in 16 bits: each 256 numbers of a page take an entry of their own.)
  std::unordered_map<std::uint64_t, std::array<std::uint64_t, 4>> met_;
  // A compressed record: its packed bytes, the record they unpack to, and how much of it has
  // been delivered.
  std::string packed_;
  std::string unpacked_;
  std::size_t unpacked_at_ = 0;
  // 9.5 variable-tail tables: the chunks of the record last read, the one under way and its
  // bytes still to come, and whether the chunks add up to the length the slot holds.
  struct Chunk {
    std::uint64_t first = kNoLink;
    std::uint64_t length = 0;
  };
  std::vector<Chunk> chunks_;
  std::size_t chunk_at_ = 0;
  std::uint64_t chunk_left_ = 0;
  bool chunked_ = false;
  bool tail_matches_ = false;
};

}  // namespace medrefs::engine

#endif  // MEDREFS_ENGINE_ENGINE_RECORDS_H_
