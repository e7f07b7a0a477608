// Whole records out of their slots: the fixed part, then the variable part gathered from its
// chain of fragments on variable-length pages.
#ifndef MEDREFS_ENGINE_ENGINE_RECORDS_H_
#define MEDREFS_ENGINE_ENGINE_RECORDS_H_

#include <cstdint>
#include <string>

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
  // pages must outlive this.
  explicit RecordReader(PageAccess& pages) : pages_(pages) {}

  // The record at address into record (replacing what it held). With links, also the key-0
  // duplicate links of its slot. 0; 2 (pages' why() set) when the address is no live slot or
  // the variable part is damaged.
  std::int16_t read(std::uint32_t address, std::string& record, DuplicateLinks* links);

 private:
  std::int16_t append_variable_part(std::uint32_t link, std::string& record);

  PageAccess& pages_;
};

}  // namespace medrefs::engine

#endif  // MEDREFS_ENGINE_ENGINE_RECORDS_H_
