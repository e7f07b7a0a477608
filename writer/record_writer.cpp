/*
 * Turns a description and its records into a complete data file image in two stages: plan_layout
 * settles the slots, key orders, trees and page numbers, and the write functions then fill a
 * buffer of exactly the planned size. One Layout carries the whole plan, each planning step
 * reading what earlier ones left in it, so their order matters. Record addresses come last,
 * because they need the final number of the first data page. The 9.5 format leaves this path early
 * and has a writer of its own. Most failures travel as a text, where an empty one means success.
 */
#include "writer/record_writer.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "writer/record_writer_internal.h"

namespace medrefs::writer {
namespace detail {
namespace {

// Record addresses, page references and file offsets are all 32 bits wide.
constexpr std::uint64_t kMaxFileBytes = 0xFFFFFFFFull;
constexpr std::uint16_t kPairSize = 8;
constexpr std::uint16_t kPointerSize = 4;
constexpr std::uint16_t kV6SlotPrefix = 2;
constexpr std::uint16_t kPackedMark = 1;  // a compressed slot's byte after its pointer
constexpr std::size_t kMaxRun = 0xFFFF;   // a run's count is 16 bits

// Page p of the local order holds the stretch of records that page p ^ 1 would hold in
// insertion order, reversed; a stretch without a full partner stays where it is.
std::vector<std::size_t> local_order(std::size_t n, std::size_t per_page) {
  // With 10 records and 3 to a page, the order is 5 4 3, 2 1 0, 8 7 6, 9: pages 0 and 1 change
  // places, page 2 has no full partner, and page 3 is only partly filled.
  std::vector<std::size_t> order(n);
  const std::size_t full_pages = n / per_page;
  for (std::size_t page = 0; page * per_page < n; ++page) {
    // Both pages of a pair must be full. In that example page 3 has a full partner, page 2, but is
    // not full itself; taking its partner's stretch would place records 6 to 8 twice and lose
    // record 9.
    const std::size_t source = (page ^ 1) < full_pages && page < full_pages ? page ^ 1 : page;
    const std::size_t first = source * per_page;
    const std::size_t count = std::min(per_page, n - first);
    for (std::size_t i = 0; i < count; ++i) order[page * per_page + i] = first + count - 1 - i;
  }
  return order;
}

// A Fisher-Yates shuffle. The draw is reduced by hand rather than by a standard distribution,
// whose results differ between libraries: a seed gives the same file everywhere.
std::vector<std::size_t> random_order(std::size_t n, std::uint64_t seed) {
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::mt19937_64 draw(seed);
  // Takes one draw for each i from n down to 2, none for fewer than two records. The loop's
  // direction and the reduction by i both decide the result, so changing either changes the file
  // every seed gives.
  for (std::size_t i = n; i > 1; --i) std::swap(order[i - 1], order[draw() % i]);
  return order;
}

// Returns a permutation of 0 to n - 1: entry i is the record that goes in the i-th place. Deleted
// slots are not known here; slot_order adds them afterwards.
std::vector<std::size_t> placement_order(const FileDescription& d, std::size_t n,
                                         std::size_t per_page) {
  const Placement placement = d.placement;
  if (placement == Placement::kRandom) return random_order(n, d.seed);
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  if (placement == Placement::kInsertionOrder) return order;
  if (placement == Placement::kLocal) return local_order(n, per_page);
  // Scattered placement of fewer than three records falls back to reverse order. This also keeps n
  // = 0 from the stride search below, which would find no coprime stride, as gcd(stride, 0) is the
  // stride itself.
  if (placement == Placement::kReverse || n < 3) {
    std::reverse(order.begin(), order.end());
    return order;
  }
  // A stride coprime to n visits every record once; near n times 0.618, neighbours in the
  // insertion order land far apart.
  std::size_t stride = std::max<std::size_t>(2, static_cast<std::size_t>(n * 618ull / 1000));
  while (std::gcd(stride, n) != 1) ++stride;
  // For n = 10 the stride starts at 6, shares the factor 2 with n and becomes 7, which gives 0 7 4
  // 1 8 5 2 9 6 3. The product is taken in 64 bits before the remainder.
  for (std::size_t i = 0; i < n; ++i) {
    order[i] = static_cast<std::size_t>((static_cast<std::uint64_t>(i) * stride) % n);
  }
  return order;
}

// An explicit slot_order is returned as it stands, so placement and free_slot_every have no effect
// on it. Otherwise 5 records with free_slot_every = 2 take 7 slots: two records, a free one, two
// records, a free one, and the last record.
std::vector<std::size_t> slot_order(const FileDescription& d, std::size_t n,
                                    std::size_t per_page) {
  if (!d.slot_order.empty()) return d.slot_order;
  std::vector<std::size_t> order = placement_order(d, n, per_page);
  if (d.free_slot_every == 0) return order;
  std::vector<std::size_t> slots;
  slots.reserve(n + n / d.free_slot_every);
  for (std::size_t i = 0; i < n; ++i) {
    slots.push_back(order[i]);
    if ((i + 1) % d.free_slot_every == 0) slots.push_back(kFreeSlot);
  }
  return slots;
}

// Slot: [6.x usage word][fixed part][variable pointer][a duplicate pair per linked key].
void lay_out_slot(Layout& layout) {
  // The description here is the normalized one: a compressed record has record_length 0 and
  // variable_length set, so its slot holds just the pointer and the mark byte besides the prefix
  // and the pairs. A pre-6 slot of 128 fixed bytes with one linked key has its pair at 128 and is
  // 136 bytes long.
  const FileDescription& d = *layout.description;
  layout.slot_prefix = layout.v6 ? kV6SlotPrefix : 0;
  std::size_t at = layout.slot_prefix + d.record_length + (d.variable_length ? kPointerSize : 0) +
                   (d.compressed ? kPackedMark : 0);
  layout.keys.assign(d.keys.size(), KeyPlan{});
  for (std::size_t k = 0; k < d.keys.size(); ++k) {
    if ((d.keys[k].flags & kKeyDuplicates) == 0) continue;
    layout.keys[k].linked = true;
    layout.keys[k].pair_offset = static_cast<std::uint16_t>(at);
    at += kPairSize;
  }
  // Held at 0xFFFF rather than cut to 16 bits, so an oversized slot cannot wrap round to a small
  // length that looks possible. This matters because check_description runs only after the slot is
  // laid out.
  layout.physical_length = static_cast<std::uint16_t>(std::min<std::size_t>(at, 0xFFFF));
}

// Orders the records by one key, gathers equal values into groups and shapes the tree over the
// groups, so a value takes one entry however many records share it. Returns an empty string, or an
// error when a key without duplicates meets the same value twice.
std::string plan_key(Layout& layout, std::size_t k) {
  const FileDescription& d = *layout.description;
  const KeyDescription& key = d.keys[k];
  KeyPlan& plan = layout.keys[k];
  plan.key_length = static_cast<std::uint16_t>(key_length(key));
  plan.entry_length = static_cast<std::uint16_t>(plan.key_length + (plan.linked ? 12 : 8));
  // A 4-byte unique key takes 12 bytes an entry, so a 4096-byte page holds 4084 / 12 = 340 of
  // them; linked, it takes 16 bytes and the page holds 255.
  plan.per_page = static_cast<std::uint16_t>((layout.page_size - 12u) / plan.entry_length);
  const auto records = layout.records;
  plan.order.reserve(records.size());
  // Records left out of this key still have their slot and their address; they are missing from
  // this key's order alone.
  for (std::size_t r = 0; r < records.size(); ++r) {
    if (!key_left_out(key, records[r])) plan.order.push_back(static_cast<std::uint32_t>(r));
  }
  auto less = [&](std::uint32_t a, std::uint32_t b) {
    return compare_keys(d, key, records[a], records[b]) < 0;
  };
  // Stable: records of equal value stay oldest first, the order of their duplicate chain.
  if (!std::is_sorted(plan.order.begin(), plan.order.end(), less)) {
    // Skipped when the keys already rise with insertion order, as running numbers do; sorting
    // would leave that order unchanged.
    std::stable_sort(plan.order.begin(), plan.order.end(), less);
  }
  // Groups are half-open ranges in plan.order, not record numbers. Sorted values 5, 5, 7 give {0,
  // 2} and {2, 3}. Comparing neighbours is enough because equal values stand together after the
  // sort.
  for (std::uint32_t i = 0; i < plan.order.size(); ++i) {
    if (i > 0 && compare_keys(d, key, records[plan.order[i - 1]], records[plan.order[i]]) == 0) {
      if (!plan.linked) {
        return "key " + std::to_string(k) + ": records " + std::to_string(plan.order[i - 1]) +
               " and " + std::to_string(plan.order[i]) + " have the same value, and the key " +
               "allows no duplicates";
      }
      plan.groups.back().end = i + 1;
      continue;
    }
    plan.groups.push_back(KeyGroup{i, i + 1});
  }
  plan.nodes = shape_btree(plan.groups.size(), plan.per_page);
  return "";
}

// The tables come in pairs, repeated every page_size / 4 pages from page 2: with 512-byte pages
// these are 2, 3, 130, 131 and so on.
bool is_pat_page(std::uint16_t page_size, std::uint64_t page) {
  return page >= 2 && (page - 2) % (page_size / 4u) < 2;
}

// 6.x: logical pages go to the physical pages left between the control records and the
// allocation tables, the stale copies after them.
void place_logical_pages(Layout& layout) {
  // Logical numbers start at 1, so page_count is one more than the pages to place. There is at
  // least one data page, which keeps spots from being empty when its last element is read below.
  const std::size_t live = layout.page_count - 1;
  const std::size_t stale = layout.description->stale_pages;
  std::vector<std::uint32_t> spots;
  spots.reserve(live + stale);
  // Starts at 4, past the two control records and the first table pair. With 3 live pages and 1
  // stale one the spots are 4 to 7: logical page 1 goes to 4, or to 6 when reversed, and the stale
  // copy to 7.
  for (std::uint64_t p = 4; spots.size() < live + stale && p <= kMaxFileBytes; ++p) {
    if (!is_pat_page(layout.page_size, p)) spots.push_back(static_cast<std::uint32_t>(p));
  }
  layout.physical.assign(layout.page_count, 0);
  for (std::size_t l = 1; l <= live; ++l) {
    layout.physical[l] =
        layout.description->reverse_physical_pages ? spots[live - l] : spots[l - 1];
  }
  layout.stale_physical.assign(spots.begin() + static_cast<std::ptrdiff_t>(live), spots.end());
  // Spots rise and the stale copies take the last ones, so the last spot ends the file in either
  // direction of the live pages.
  layout.physical_count = spots.back() + 1;
  layout.pat_pairs = 0;
  while (pat_pair_page(layout.page_size, layout.pat_pairs) < layout.physical_count) {
    ++layout.pat_pairs;
  }
}

// Pre-6 page numbers are physical, from page 1 after the control record; 6.x ones are
// logical, from 1.
void number_pages(Layout& layout) {
  const FileDescription& d = *layout.description;
  // Needs the final page counts of the data, the variable parts and every tree. The take calls run
  // in file order, and page_type grows with them so that it can be indexed by page number; its
  // first element stands for page 0.
  std::uint32_t next = 1;
  layout.page_type.assign(1, 0);
  auto take = [&](std::uint32_t count, std::uint8_t type) {
    const std::uint32_t first = next;
    next += count;
    layout.page_type.insert(layout.page_type.end(), count, type);
    return first;
  };
  layout.acs_first = take(static_cast<std::uint32_t>(d.acs.size()), kTypeAcs);
  auto data = [&] {
    layout.data_first = take(layout.data_page_count, kTypeData);
    layout.variable_first = take(layout.variable_page_count, kTypeVariable);
  };
  // The page type is kTypeIndex plus the key's position, so the trees keep the order of the keys
  // and a page's type tells which tree it belongs to.
  auto indexes = [&] {
    for (std::size_t k = 0; k < layout.keys.size(); ++k) {
      layout.keys[k].first_page = take(static_cast<std::uint32_t>(layout.keys[k].nodes.size()),
                                       static_cast<std::uint8_t>(kTypeIndex + k));
    }
  };
  if (d.index_pages_first) {
    indexes();
    data();
  } else {
    data();
    indexes();
  }
  layout.page_count = next;
  if (layout.v6) {
    place_logical_pages(layout);
  } else {
    layout.physical_count = next;
  }
}

// An address is the byte position of the slot's start, counted with the page numbers of
// number_pages, which are logical in 6.x. With 31 slots a page, slot 33 is the third slot of the
// second data page. The cast to 32 bits relies on the size check plan_layout makes just before
// this call.
void assign_record_addresses(Layout& layout) {
  layout.record_address.assign(layout.records.size(), kNone);
  for (std::size_t s = 0; s < layout.slots.size(); ++s) {
    if (layout.slots[s] == kFreeSlot) continue;
    const std::uint64_t page = layout.data_first + s / layout.slots_per_page;
    const std::uint64_t address = page * layout.page_size + kDataSlotsAt +
                                  (s % layout.slots_per_page) * layout.physical_length;
    layout.record_address[layout.slots[s]] = static_cast<std::uint32_t>(address);
  }
}

// Everything short of the bytes: slots, key orders, trees, fragments, page numbers.
std::string plan_layout(Layout& layout) {
  const FileDescription& d = *layout.description;
  layout.v6 = d.format == FileFormat::kV6;
  layout.page_size = d.page_size;
  lay_out_slot(layout);
  if (std::string wrong = check_description(d, layout); !wrong.empty()) return wrong;
  layout.slots_per_page =
      (layout.page_size - static_cast<std::uint32_t>(kDataSlotsAt)) / layout.physical_length;
  layout.slots = slot_order(d, layout.records.size(), layout.slots_per_page);
  const std::size_t pages =
      (layout.slots.size() + layout.slots_per_page - 1) / layout.slots_per_page;
  if (pages * layout.page_size > kMaxFileBytes) return "too many records for 32-bit addresses";
  // A file without records still gets one data page.
  layout.data_page_count = static_cast<std::uint32_t>(std::max<std::size_t>(1, pages));
  for (std::size_t k = 0; k < d.keys.size(); ++k) {
    if (std::string wrong = plan_key(layout, k); !wrong.empty()) return wrong;
  }
  if (d.compressed) {
    layout.packed.reserve(layout.records.size());
    for (const std::string_view record : layout.records) layout.packed.push_back(pack_record(record));
  }
  pack_variable_parts(layout);
  // Checks data and variable pages before they are numbered in 32 bits. The later check on
  // physical_count adds the rest: index pages, control records, and for 6.x the tables and stale
  // copies.
  const std::uint64_t logical_bytes =
      (std::uint64_t{layout.data_page_count} + layout.variable_page_count) * layout.page_size;
  if (logical_bytes > kMaxFileBytes) return "the file would pass 32-bit addresses";
  if (d.stale_pages > layout.data_page_count) return "more stale pages than data pages";
  number_pages(layout);
  if (std::uint64_t{layout.physical_count} * layout.page_size > kMaxFileBytes) {
    return "the file would pass 32-bit addresses";
  }
  assign_record_addresses(layout);
  return "";
}

}  // namespace
}  // namespace detail

// Clears error on success. The layout points to the local normalized description and to the
// caller's record bytes, so neither may go away before the pages are written.
bool write_record_file(const FileDescription& description,
                       std::span<const std::string_view> records, WrittenFile& file,
                       std::string& error) {
  using namespace detail;
  // A compressed record is all variable part.
  FileDescription normal = description;
  if (normal.compressed) {
    normal.record_length = 0;
    normal.variable_length = true;
  }
  if (description.format == FileFormat::kV95) {
    if (description.version != 0x0950) {
      error = "version " + std::to_string(description.version) + " does not belong to the file format";
      return false;
    }
    try {
      // Gets the caller's description rather than the normalized one, so a compressed record keeps
      // the record_length and variable_length it was given.
      error = write_v95_file(description, records, file);
    } catch (const std::out_of_range& fault) {
      error = fault.what();
    }
    return error.empty();
  }
  Layout layout;
  layout.description = &normal;
  layout.records = records;
  error = plan_layout(layout);
  if (!error.empty()) return false;
  // Zero-filled first, so bytes that no later step writes are NUL. Encryption comes last, since
  // anything written to a page after it would stay in plain form.
  file.bytes.assign(static_cast<std::size_t>(layout.physical_count) * layout.page_size, '\0');
  file.map = FileMap{};
  file.map.page_size = layout.page_size;
  try {
    write_data_pages(layout, file.bytes, file.map);
    write_variable_pages(layout, file.bytes, file.map);
    write_index_pages(layout, file.bytes, file.map);
    write_control_records(layout, file.bytes, file.map);
    encrypt_pages(layout, file.bytes);
  } catch (const std::out_of_range& fault) {
    error = fault.what();
    return false;
  }
  return true;
}

// With the default min_repeat, "abXXXXXXc" becomes a literal run of 2, a repeat run of 6 and a
// literal run of 1, 10 bytes in all. An empty record packs to nothing.
std::string pack_record(std::string_view record, std::size_t min_repeat) {
  std::string packed;
  auto put_count = [&](std::size_t n) {
    packed += static_cast<char>(n & 0xFF);
    packed += static_cast<char>(n >> 8);
  };
  // Literal runs longer than a count holds go on after a repeat run of nothing.
  auto put_literal = [&](std::string_view bytes) {
    while (bytes.size() > detail::kMaxRun) {
      put_count(detail::kMaxRun);
      packed.append(bytes.substr(0, detail::kMaxRun));
      put_count(0);
      packed += '\0';
      bytes.remove_prefix(detail::kMaxRun);
    }
    put_count(bytes.size());
    packed.append(bytes);
  };
  std::size_t literal_from = 0;
  std::size_t i = 0;
  while (i < record.size()) {
    std::size_t same = 1;
    while (i + same < record.size() && record[i + same] == record[i]) ++same;
    // A stretch too short to repeat is passed over whole while literal_from stays put, so it joins
    // the next literal run.
    if (same < std::max<std::size_t>(min_repeat, 1)) {
      i += same;
      continue;
    }
    // Written even when empty, as in a record that begins with a repeat: a reader tells the two
    // kinds of run apart only by their turns.
    put_literal(record.substr(literal_from, i - literal_from));
    // A stretch longer than one count goes on after an empty literal run.
    for (std::size_t left = same; left > 0;) {
      const std::size_t n = std::min(left, detail::kMaxRun);
      put_count(n);
      packed += record[i];
      left -= n;
      if (left > 0) put_count(0);
    }
    i += same;
    literal_from = i;
  }
  if (literal_from < record.size()) put_literal(record.substr(literal_from));
  return packed;
}

// Names are cut or blank-padded to 8 bytes before anything is computed, so trailing blanks make no
// difference. For "A" the sum is 65 + 7 * 32 = 289, and the first key byte is 33. The name's first
// byte affects only that sum.
std::array<std::uint8_t, 8> owner_key(std::string_view name) {
  std::string padded(name.substr(0, 8));
  padded.resize(8, ' ');
  std::array<std::uint8_t, 8> key{};
  unsigned sum = 0;
  for (const char c : padded) sum += static_cast<unsigned char>(c);
  key[0] = static_cast<std::uint8_t>(sum & 0xFF);
  for (std::size_t i = 1; i < key.size(); ++i) {
    key[i] = static_cast<std::uint8_t>(static_cast<unsigned char>(padded[i]) ^ (0x5A + 0x35 * i));
  }
  return key;
}

bool write_record_file(const FileDescription& description, const std::vector<std::string>& records,
                       WrittenFile& file, std::string& error) {
  // The views borrow the strings' bytes, which the caller's vector keeps alive throughout the
  // call.
  const std::vector<std::string_view> views(records.begin(), records.end());
  return write_record_file(description, views, file, error);
}

}  // namespace medrefs::writer
