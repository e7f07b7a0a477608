// The order of the records when key 0's index cannot be trusted: every live slot of the data
// pages, sorted by key 0 with the record manager's comparison, ties in page order.
#ifndef MEDREFS_ENGINE_ENGINE_SCAN_H_
#define MEDREFS_ENGINE_ENGINE_SCAN_H_

#include <cstdint>
#include <vector>

#include "engine/engine_keys.h"
#include "engine/engine_pages.h"

namespace medrefs::engine {

// The record addresses of all records whose key 0 the record manager indexes, in key-0 order.
// 0; 2 (pages' why() set) when a data page is damaged or the live slots are not as many as the
// header's record count. Holds key 0 and the address of every record while it sorts.
std::int16_t order_by_scan(PageAccess& pages, const KeyOrder& order,
                           std::vector<std::uint32_t>& addresses);

}  // namespace medrefs::engine

#endif  // MEDREFS_ENGINE_ENGINE_SCAN_H_
