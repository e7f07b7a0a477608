#include "engine/engine_scan.h"

#include <algorithm>
#include <numeric>

#include "engine/status.h"

namespace medrefs::engine {
namespace {

struct Scanned {
  std::vector<std::uint8_t> keys;  // key_length bytes per indexed record, in page order
  std::vector<std::uint32_t> addresses;
  std::uint64_t live = 0;          // every live slot, indexed or not
};

// The slots of one data page that hold records.
std::int16_t scan_page(PageAccess& pages, const KeyOrder& order, std::uint32_t number,
                       Scanned& scanned) {
  const std::uint8_t* page = pages.data_page(number);
  if (page == nullptr) return kStatusIoError;
  const FileHeader& h = pages.header();
  const std::size_t key_length = order.key_length;
  for (std::uint32_t i = 0; i < pages.slots_per_page(); ++i) {
    const std::uint32_t address = pages.slot_address(number, i);
    const std::uint32_t offset = address - number * h.page_size;
    const std::uint8_t* slot = page + offset;
    if (!pages.slot_live(number, offset, slot)) continue;
    ++scanned.live;
    const std::size_t at = scanned.keys.size();
    scanned.keys.resize(at + key_length);
    extract_key(order, slot + h.slot_prefix(), scanned.keys.data() + at);
    if (is_null_key(order, scanned.keys.data() + at)) {
      scanned.keys.resize(at);
      continue;
    }
    scanned.addresses.push_back(address);
  }
  return kStatusSuccess;
}

}  // namespace

std::int16_t order_by_scan(PageAccess& pages, const KeyOrder& order,
                           std::vector<std::uint32_t>& addresses) {
  addresses.clear();
  Scanned scanned;
  for (std::uint32_t number = 1; number < pages.logical_limit(); ++number) {
    const int kind = pages.classify_for_scan(number);
    if (kind == 2) return kStatusIoError;
    if (kind == 1 && scan_page(pages, order, number, scanned) != kStatusSuccess) return kStatusIoError;
    if (scanned.live > pages.header().record_count) break;
  }
  if (scanned.live != pages.header().record_count) {
    pages.set_why("the data pages hold " + (scanned.live > pages.header().record_count ? std::string("more") : std::to_string(scanned.live)) +
                  " records where the header counts " + std::to_string(pages.header().record_count));
    return kStatusIoError;
  }
  std::vector<std::uint32_t> rank(scanned.addresses.size());
  std::iota(rank.begin(), rank.end(), 0u);
  const std::size_t key_length = order.key_length;
  std::stable_sort(rank.begin(), rank.end(), [&](std::uint32_t a, std::uint32_t b) {
    return compare_keys(order, scanned.keys.data() + a * key_length,
                        scanned.keys.data() + b * key_length) < 0;
  });
  addresses.reserve(rank.size());
  for (std::uint32_t r : rank) addresses.push_back(scanned.addresses[r]);
  return kStatusSuccess;
}

}  // namespace medrefs::engine
