/*
 * Writes numbered fixed-length records and a B-tree index on their numbers to a FileSink, without
 * holding all the records in memory. add buffers records and writes them by whole pages; finish
 * writes the remainder, moves records for the random order, then writes the index and, last, the
 * control record in page 0. The index is computed without reading records back: slot_of derives
 * each place from the insertion position, so it must agree with flush_local_pair and
 * place_randomly. The sink must accept writes beyond what has been written so far.
 */
#include "writer/numbered_file_stream.h"

#include <algorithm>
#include <random>
#include <utility>

#include "writer/record_writer_internal.h"

namespace medrefs::writer {
namespace {

using detail::kDataPageBit;
using detail::kDataSlotsAt;
using detail::kNone;
using detail::kPageUsageAt;
using detail::put_sw32;
using detail::put_u16;
using detail::put_u32;
using detail::put_u8;

// Record addresses are 32-bit byte offsets, which bounds the whole file.
constexpr std::uint64_t kMaxFileBytes = 0xFFFFFFFFull;
constexpr std::size_t kRecordLength = NumberedFileStream::kRecordLength;
constexpr std::size_t kPageSize = NumberedFileStream::kPageSize;
constexpr std::size_t kSlotsPerPage = (kPageSize - kDataSlotsAt) / kRecordLength;  // 31
constexpr std::size_t kNumberLength = 4;
constexpr std::uint32_t kDataFirst = 1;  // page 0 is the control record

// Index page: +00 sw32 its page  +04 u16 usage  +06 u16 entries  +08 the child right of the
// last entry  +0C entries of 12 bytes: child (FFFFFFFF in a leaf), the 4 key bytes, sw32 the
// record's address.
constexpr std::size_t kEntryLength = 12;
constexpr std::size_t kEntriesPerPage = (kPageSize - 12) / kEntryLength;  // 340
constexpr std::size_t kEntryCountAt = 6;
constexpr std::size_t kRightChildAt = 8;
constexpr std::size_t kEntriesAt = 12;

// Control record: the fields this kind of file sets (record_writer_header.cpp draws them all),
// and its one key's segment descriptor at 0x110.
constexpr std::uint16_t kVersion = 0x0400;
constexpr std::size_t kSegmentAt = 0x110;
constexpr std::uint16_t kExtendedTypeFlag = 0x0100;
constexpr std::uint8_t kIntegerType = 1;

// An empty file still has one data page; 31 records take one, 32 take two.
std::size_t data_pages(std::size_t records) {
  return std::max<std::size_t>(1, (records + kSlotsPerPage - 1) / kSlotsPerPage);
}

// The B-tree's shape as record_writer_btree.cpp gives it: capacity[h], the most entries a tree
// of height h holds, up to the first that holds count.
std::vector<std::size_t> tree_capacity(std::size_t count) {
  // The index into capacity is the height. A full node has 340 entries and 341 children, so the
  // capacities run 0, 340, 116280, 39651820.
  std::vector<std::size_t> capacity = {0, kEntriesPerPage};
  while (capacity.back() < count) {
    capacity.push_back((capacity.back() + 1) * (kEntriesPerPage + 1) - 1);
  }
  return capacity;
}

// How a node of `count` entries at `height` splits them: `children` subtrees, the first
// `larger` of them one entry bigger than `size`.
struct Split {
  std::size_t children = 0;
  std::size_t size = 0;
  std::size_t larger = 0;
};

// A node with c children keeps c - 1 entries itself, and takes the fewest children that can hold
// the rest. For 342 entries at height 2 that is (342 + 1 + 340) / 341 = 2 children: one entry
// stays here and 341 are shared out as 171 and 170. height must be at least 2, and count at most
// capacity[height], or the children would not fit the page.
Split split(const std::vector<std::size_t>& capacity, std::size_t count, std::size_t height) {
  const std::size_t child_capacity = capacity[height - 1];
  Split s;
  s.children = (count + 1 + child_capacity) / (child_capacity + 1);
  const std::size_t in_children = count - (s.children - 1);
  s.size = in_children / s.children;
  s.larger = in_children % s.children;
  return s;
}

// Sibling subtrees have at most two sizes, so one recursive call for each size covers them all.
// 342 records give a root and two leaves, 3 nodes.
std::size_t count_nodes(const std::vector<std::size_t>& capacity, std::size_t count,
                        std::size_t height) {
  if (height == 1) return 1;
  const Split s = split(capacity, count, height);
  std::size_t nodes = 1 + (s.children - s.larger) * count_nodes(capacity, s.size, height - 1);
  if (s.larger > 0) nodes += s.larger * count_nodes(capacity, s.size + 1, height - 1);
  return nodes;
}

// 340 records fit in a single leaf, 341 need height 2; no records still give one empty leaf.
std::size_t index_nodes(std::size_t records) {
  const std::vector<std::size_t> capacity = tree_capacity(records);
  return count_nodes(capacity, records, capacity.size() - 1);
}

bool fits(std::size_t records) {
  const std::uint64_t pages = 1 + data_pages(records) + index_nodes(records);
  return pages * kPageSize <= kMaxFileBytes;
}

// Slot 30 is the last on page 1 and slot 31 the first on page 2. The narrowing to 32 bits loses
// nothing as long as the record count passes fits.
std::uint32_t page_address(std::size_t slot) {
  return static_cast<std::uint32_t>((kDataFirst + slot / kSlotsPerPage) * kPageSize +
                                    kDataSlotsAt + (slot % kSlotsPerPage) * kRecordLength);
}

// page counts data pages from 0, but the number stored in it is its place in the file, one higher.
// Unused slots stay zero.
std::string empty_data_page(std::size_t page) {
  std::string bytes(kPageSize, '\0');
  put_sw32(bytes, 0, static_cast<std::uint32_t>(kDataFirst + page));
  put_u16(bytes, kPageUsageAt, static_cast<std::uint16_t>(1 | kDataPageBit));
  return bytes;
}

}  // namespace

std::size_t NumberedFileStream::format_limit() {
  static const std::size_t limit = [] {
    std::size_t low = 0;                 // fits
    std::size_t high = kMaxFileBytes / kRecordLength;  // does not
    // Each step keeps low a count that fits and high one that does not. The first high cannot fit,
    // as its records alone leave no room for the control page.
    while (high - low > 1) {
      const std::size_t middle = low + (high - low) / 2;
      (fits(middle) ? low : high) = middle;
    }
    return low;
  }();
  return limit;
}

NumberedFileStream::NumberedFileStream(FileSink& sink, Placement placement, std::uint64_t seed,
                                       std::size_t max_records)
    : sink_(sink), placement_(placement), seed_(seed) {
  if (placement_ != Placement::kLocal && placement_ != Placement::kRandom) {
    placement_ = Placement::kInsertionOrder;
  }
  // The smallest bound wins: max_records can lower the limit but not raise it, and 0 sets no
  // bound.
  limit_ = format_limit();
  if (placement_ == Placement::kRandom) limit_ = std::min(limit_, kRandomLimit);
  if (max_records != 0) limit_ = std::min(limit_, max_records);
}

bool NumberedFileStream::write_slot_page(std::size_t page, const std::string& bytes) {
  return sink_.write_at(static_cast<std::uint64_t>(kDataFirst + page) * kPageSize, bytes);
}

NumberedFileStream::Result NumberedFileStream::add(std::string_view record) {
  // Checked before anything changes, so a refused record takes no number.
  if (count_ >= limit_) return Result::kFull;
  // Cutting or padding keeps the slots equal in size. The number then replaces the first four
  // bytes, whatever the caller had there.
  std::string bytes(record.substr(0, kRecordLength));
  bytes.resize(kRecordLength, ' ');
  const auto number = static_cast<std::uint32_t>(count_ + 1);
  // Lowest byte first: record number 258 begins 02 01 00 00.
  for (std::size_t i = 0; i < kNumberLength; ++i) {
    bytes[i] = static_cast<char>((number >> (8 * i)) & 0xFF);
  }
  ++count_;
  pending_ += bytes;
  if (placement_ == Placement::kLocal) {
    // Where the first 31 records go depends on whether a full partner page follows, so 62 are
    // gathered before writing.
    if (pending_.size() < 2 * kSlotsPerPage * kRecordLength) return Result::kDone;
    return flush_local_pair(false) ? Result::kDone : Result::kSinkFailed;
  }
  if (pending_.size() < kSlotsPerPage * kRecordLength) return Result::kDone;
  // count_ already includes this record, hence the - 1: the 62nd record completes data page 1. The
  // random order is also written this way first and shuffled in finish.
  std::string page = empty_data_page((count_ - 1) / kSlotsPerPage);
  page.replace(kDataSlotsAt, pending_.size(), pending_);
  pending_.clear();
  return write_slot_page((count_ - 1) / kSlotsPerPage, page) ? Result::kDone
                                                              : Result::kSinkFailed;
}

// The local order: a pair of full pages changes places, each holding its records in reverse;
// a page without a full partner stays where it is, its records reversed too.
bool NumberedFileStream::flush_local_pair(bool last) {
  const std::size_t held = pending_.size() / kRecordLength;
  if (held == 0) return true;
  // Pages leave in pairs until the last call, so count_ - held is a multiple of 62 and first_page
  // is even.
  const std::size_t first_page = (count_ - held) / kSlotsPerPage;
  const bool swapped = !last || held == 2 * kSlotsPerPage;
  for (std::size_t half = 0; half * kSlotsPerPage < held; ++half) {
    const std::size_t from = half * kSlotsPerPage;
    const std::size_t in_half = std::min(kSlotsPerPage, held - from);
    // half ^ 1 exchanges 0 and 1: of the first 62 records, 0 to 30 go to data page 1 and 31 to 61
    // to data page 0. With 40 left at the end, the 31 and the 9 keep their pages.
    const std::size_t page = first_page + (swapped ? half ^ 1 : half);
    std::string bytes = empty_data_page(page);
    for (std::size_t j = 0; j < in_half; ++j) {
      bytes.replace(kDataSlotsAt + j * kRecordLength, kRecordLength, pending_,
                    (from + in_half - 1 - j) * kRecordLength, kRecordLength);
    }
    if (!write_slot_page(page, bytes)) return false;
  }
  pending_.clear();
  return true;
}

// A Fisher-Yates shuffle drawn as record_writer.cpp draws it, so a seed gives the same file:
// order[s] is the record of slot s. The records, written in insertion order, are then moved
// along each cycle of it, and order is turned in place into each record's slot.
bool NumberedFileStream::place_randomly() {
  const std::size_t n = count_;
  std::vector<std::uint32_t>& order = slots_;
  order.resize(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::uint32_t>(i);
  std::mt19937_64 draw(seed_);
  // The file for a given seed depends on the direction of this loop and on the modulus, so neither
  // can change alone.
  for (std::size_t i = n; i > 1; --i) std::swap(order[i - 1], order[draw() % i]);
  std::vector<bool> done(n, false);
  std::string held(kRecordLength, '\0');
  std::string moved(kRecordLength, '\0');
  // The record in slot start is saved because that slot is overwritten first; each later slot was
  // emptied by the step before. With order {1, 2, 0}, record 0 is held, slot 0 takes record 1,
  // slot 1 takes record 2, and slot 2 gets the held record.
  for (std::size_t start = 0; start < n; ++start) {
    if (done[start] || order[start] == start) continue;
    if (!sink_.read_at(page_address(start), held)) return false;
    for (std::size_t slot = start;;) {
      const std::size_t record = order[slot];
      done[slot] = true;
      if (record == start) {
        if (!sink_.write_at(page_address(slot), held)) return false;
        break;
      }
      if (!sink_.read_at(page_address(record), moved) ||
          !sink_.write_at(page_address(slot), moved)) {
        return false;
      }
      slot = record;
    }
  }
  // From here on done marks the entries of order that already hold a slot instead of a record.
  std::fill(done.begin(), done.end(), false);
  for (std::size_t start = 0; start < n; ++start) {
    if (done[start]) continue;
    std::uint32_t slot = static_cast<std::uint32_t>(start);
    std::uint32_t record = order[start];
    for (;;) {
      // The old entry leads to the next step of the cycle, so it is read before being overwritten.
      // {1, 2, 0} becomes {2, 0, 1}: record 0 is in slot 2, record 1 in slot 0, record 2 in slot
      // 1.
      const std::uint32_t next = order[record];
      order[record] = slot;
      done[record] = true;
      if (record == start) break;
      slot = record;
      record = next;
    }
  }
  return true;
}

// Valid only once count_ is final and, for the random order, after place_randomly has turned
// slots_ around. The local case repeats the arithmetic of flush_local_pair, so the two must change
// together. With 100 records, record 0 is in slot 61, the last of data page 1, and record 95 in
// slot 97, since data page 3 holds only 7 records and stays in place.
std::size_t NumberedFileStream::slot_of(std::size_t record) const {
  if (placement_ == Placement::kRandom) return slots_[record];
  if (placement_ != Placement::kLocal) return record;
  const std::size_t source = record / kSlotsPerPage;
  const std::size_t full_pages = count_ / kSlotsPerPage;
  const std::size_t page =
      (source ^ 1) < full_pages && source < full_pages ? source ^ 1 : source;
  const std::size_t in_page = std::min(kSlotsPerPage, count_ - source * kSlotsPerPage);
  return page * kSlotsPerPage + (in_page - 1 - record % kSlotsPerPage);
}

std::uint32_t NumberedFileStream::address_of(std::size_t record) const {
  return page_address(slot_of(record));
}

// Node numbers come in pre-order, as record_writer_btree.cpp numbers them; each page is written
// once its children's numbers are known.
std::uint32_t NumberedFileStream::emit_node(std::size_t first, std::size_t count,
                                            std::size_t height, bool& ok) {
  // Taken before the children take theirs, so the root is node 0 and lies on page index_first_.
  const std::uint32_t id = next_node_++;
  std::vector<std::uint32_t> entries;
  std::vector<std::uint32_t> children;
  if (height == 1) {
    for (std::size_t i = 0; i < count; ++i) entries.push_back(static_cast<std::uint32_t>(first + i));
  } else {
    const Split s = split(capacity_, count, height);
    // The range is dealt out in key order: one child's records, one entry kept here, the next
    // child's records. For 342 records the first leaf takes 0 to 170, the root keeps 171 and the
    // second leaf takes 172 to 341.
    std::size_t next = first;
    for (std::size_t i = 0; i < s.children && ok; ++i) {
      const std::size_t size = s.size + (i < s.larger ? 1 : 0);
      children.push_back(emit_node(next, size, height - 1, ok));
      next += size;
      if (i + 1 < s.children) entries.push_back(static_cast<std::uint32_t>(next++));
    }
  }
  if (!ok) return id;
  const std::uint32_t page = index_first_ + id;
  std::string bytes(kPageSize, '\0');
  put_sw32(bytes, 0, page);
  put_u16(bytes, kPageUsageAt, 1);
  put_u16(bytes, kEntryCountAt, static_cast<std::uint16_t>(entries.size()));
  auto put_child = [&](std::size_t at, std::size_t i) {
    if (children.empty()) {
      put_u32(bytes, at, kNone);
    } else {
      put_sw32(bytes, at, index_first_ + children.at(i));
    }
  };
  // Child i holds the keys below entry i, so the one child beyond the last entry goes in the
  // page's header.
  put_child(kRightChildAt, entries.size());
  for (std::size_t e = 0; e < entries.size(); ++e) {
    const std::size_t at = kEntriesAt + e * kEntryLength;
    put_child(at, e);
    put_u32(bytes, at + 4, entries[e] + 1);  // the record's number, its key
    put_sw32(bytes, at + 8, address_of(entries[e]));
  }
  ok = sink_.write_at(static_cast<std::uint64_t>(page) * kPageSize, bytes);
  return id;
}

bool NumberedFileStream::write_index() {
  // These fields are set before emit_node, which reads them; index_first_ and index_nodes_ are
  // used again by write_control_record.
  capacity_ = tree_capacity(count_);
  index_first_ = static_cast<std::uint32_t>(kDataFirst + data_pages(count_));
  index_nodes_ = static_cast<std::uint32_t>(index_nodes(count_));
  next_node_ = 0;
  bool ok = true;
  emit_node(0, count_, capacity_.size() - 1, ok);
  return ok;
}

bool NumberedFileStream::write_control_record() {
  std::string bytes(kPageSize, '\0');
  // With 342 records there are 12 data pages, the last holding 1 record, and 3 index nodes from
  // page 13 on: 16 pages with the control record.
  const std::size_t pages = data_pages(count_);
  const std::size_t in_last = count_ - (pages - 1) * kSlotsPerPage;
  put_u16(bytes, 0x04, 1);  // usage
  put_u16(bytes, 0x06, kVersion);
  put_u16(bytes, 0x08, kPageSize);
  put_u32(bytes, 0x0C, kNone);  // no free page
  put_u32(bytes, 0x10, kNone);  // no free slot
  put_u16(bytes, 0x14, 1);      // keys
  put_u16(bytes, 0x16, static_cast<std::uint16_t>(kRecordLength));
  put_u16(bytes, 0x18, static_cast<std::uint16_t>(kRecordLength));  // physical length
  put_sw32(bytes, 0x1A, static_cast<std::uint32_t>(count_));
  put_sw32(bytes, 0x1E, static_cast<std::uint32_t>(kDataFirst + pages - 1));  // last data page
  put_u16(bytes, 0x24, 1);
  put_sw32(bytes, 0x26, static_cast<std::uint32_t>(kDataFirst + pages + index_nodes_));
  // The bytes still unused on the last data page. In each placement a partly filled page is the
  // last one, so in_last holds for all of them.
  put_u16(bytes, 0x2A,
          static_cast<std::uint16_t>(kPageSize - kDataSlotsAt - in_last * kRecordLength));
  const std::size_t at = kSegmentAt;
  put_sw32(bytes, at + 0x00, index_first_);  // the root
  put_sw32(bytes, at + 0x04, static_cast<std::uint32_t>(count_));  // distinct values
  put_u16(bytes, at + 0x08, kExtendedTypeFlag);
  put_u16(bytes, at + 0x0A, static_cast<std::uint16_t>(kNumberLength));
  put_u16(bytes, at + 0x0C, static_cast<std::uint16_t>(kEntryLength));
  put_u16(bytes, at + 0x0E, static_cast<std::uint16_t>(kEntriesPerPage));
  put_u16(bytes, at + 0x10, static_cast<std::uint16_t>(kEntriesPerPage / 2));
  put_u16(bytes, at + 0x16, static_cast<std::uint16_t>(kNumberLength));
  put_u8(bytes, at + 0x1C, kIntegerType);
  return sink_.write_at(0, bytes);
}

// Call it once, after the last add: the final moves, the index and the counts all rest on count_
// as it stands now. The first sink failure skips the steps that follow.
NumberedFileStream::Result NumberedFileStream::finish() {
  bool ok = true;
  if (placement_ == Placement::kLocal) {
    ok = flush_local_pair(true);
  } else if (!pending_.empty() || count_ == 0) {
    const std::size_t page = count_ == 0 ? 0 : (count_ - 1) / kSlotsPerPage;
    std::string bytes = empty_data_page(page);
    bytes.replace(kDataSlotsAt, pending_.size(), pending_);
    pending_.clear();
    ok = write_slot_page(page, bytes);
  }
  // flush_local_pair writes nothing when no record is held, so an empty file gets its one data
  // page here.
  if (ok && count_ == 0 && placement_ == Placement::kLocal) {
    ok = write_slot_page(0, empty_data_page(0));
  }
  // The moves read records back from the sink, so the last partial page must be out by now; the
  // index in turn needs the slots_ they leave.
  if (ok && placement_ == Placement::kRandom) ok = place_randomly();
  ok = ok && write_index() && write_control_record();
  return ok ? Result::kDone : Result::kSinkFailed;
}

}  // namespace medrefs::writer
