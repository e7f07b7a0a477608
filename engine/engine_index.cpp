#include "engine/engine_index.h"

#include <cstdint>
#include <cstring>

#include "engine/engine_le.h"
#include "engine/status.h"

namespace medrefs::engine {
namespace {

// An index page:
//   +00 page id   +04 usage   +06 u16 entry count   +08 child with the keys above the last entry
//   +0C entries: +0 child with the keys below this one, +4 key bytes, then the record address
//       and, with linked duplicates, the address of the newest duplicate.
constexpr std::size_t kEntryCount = 0x06;
constexpr std::size_t kRightChild = 0x08;
constexpr std::size_t kFirstEntry = 0x0C;
// 9.5: a 10-byte page header, then the u16 entry count, a u32 right child, the entries; child
// pointers are u32 logical pages, record addresses in the 9.5 form.
constexpr std::size_t kEntryCount95 = 0x0A;
constexpr std::size_t kRightChild95 = 0x0C;
constexpr std::size_t kFirstEntry95 = 0x10;

}  // namespace

IndexCursor::IndexCursor(PageAccess& pages, const KeyDef& key, std::uint8_t key_number)
    : pages_(pages), key_(key), key_number_(key_number),
      levels_(kMaxDepth + 1), v6_(pages.header().format == FileFormat::kV6),
      v95_(pages.header().format == FileFormat::kV95),
      count_at_(v95_ ? kEntryCount95 : kEntryCount), right_at_(v95_ ? kRightChild95 : kRightChild),
      first_at_(v95_ ? kFirstEntry95 : kFirstEntry), linked_(key.linked_duplicates()) {
  per_page_ = static_cast<std::uint32_t>((pages.header().page_size - first_at_) / key.entry_length);
  reset();
}

void IndexCursor::reset() {
  depth_ = 0;
  started_ = false;
  failed_ = false;
  visited_.clear();
  if (pages_.physical_pages() <= kBitmapPages) visited_bits_.assign(pages_.physical_pages(), false);
}

bool IndexCursor::first_visit(std::uint32_t physical) {
  if (pages_.physical_pages() > kBitmapPages) return visited_.insert(physical).second;
  if (visited_bits_[physical]) return false;
  visited_bits_[physical] = true;
  return true;
}

std::int16_t IndexCursor::damage(std::string why) {
  pages_.set_why(std::move(why));
  failed_ = true;
  return kStatusIoError;
}

bool IndexCursor::child(const Level& level, std::size_t offset, std::uint32_t& number) {
  ByteReader r(level.page.data(), level.page.size());
  if (r.u32(offset) == kNoAddress) return false;
  if (v6_) {
    number = r.pref24_page(offset);
    // A 6.x reference carries the kind of the page it names; a child must be of this index.
    if (r.pref24_type(offset) != kPageIndex + key_number_) number = 0;
  } else if (v95_) {
    number = r.u32(offset);
  } else {
    number = r.sw32(offset);
  }
  return true;
}

std::int16_t IndexCursor::descend(std::uint32_t number) {
  if (depth_ == kMaxDepth) return damage("an index is deeper than " + std::to_string(kMaxDepth) + " levels");
  std::uint32_t physical = 0;
  const std::uint8_t key_type = static_cast<std::uint8_t>(kPageIndex + key_number_);
  if (!pages_.physical_page(number, key_type, physical)) {
    return damage("an index names page " + std::to_string(number) + ", which is no page of it");
  }
  if (!first_visit(physical)) {
    return damage("an index reaches page " + std::to_string(number) + " twice");
  }
  const std::uint8_t* p = pages_.index_page(number, key_number_);
  if (p == nullptr) {
    failed_ = true;
    return kStatusIoError;
  }
  Level& level = levels_[depth_];
  level.page.assign(p, p + pages_.header().page_size);
  level.count = ByteReader(p, level.page.size()).u16(count_at_);
  level.at = 0;
  level.left_done = false;
  level.right_done = false;
  // Only the root of an empty index may hold no entry.
  if (level.count > per_page_ || (level.count == 0 && depth_ > 0)) {
    return damage("index page " + std::to_string(number) + " has an impossible entry count");
  }
  // A page whose every child reference is empty is a leaf: its entries follow each other with
  // nothing between them, the same as looking below each one and finding nothing.
  // The entries lie inside the page: count was checked against the entries a page holds.
  auto none = [](const std::uint8_t* q) { return (q[0] & q[1] & q[2] & q[3]) == 0xFF; };
  const std::uint8_t* bytes = level.page.data();
  level.leaf = none(bytes + right_at_);
  for (std::size_t i = 0; level.leaf && i < level.count; ++i) {
    level.leaf = none(bytes + first_at_ + i * key_.entry_length);
  }
  ++depth_;
  return kStatusSuccess;
}

std::int16_t IndexCursor::next_in_tree(IndexEntry& entry) {
  if (failed_) return kStatusIoError;
  if (!started_) {
    started_ = true;
    if (key_.root == kNoAddress) return kStatusEndOfFile;
    if (pages_.header().format == FileFormat::kV6 && key_.root_type != kPageIndex + key_number_) {
      return damage("the root of an index is of the wrong kind");
    }
    if (descend(key_.root) != kStatusSuccess) return kStatusIoError;
  }
  while (depth_ > 0) {
    Level& level = levels_[depth_ - 1];
    const std::size_t at = first_at_ + static_cast<std::size_t>(level.at) * key_.entry_length;
    std::uint32_t number = 0;
    if (level.leaf && level.at == level.count) {
      --depth_;
      continue;
    }
    if (level.at < level.count && !level.left_done && !level.leaf) {
      level.left_done = true;
      if (child(level, at, number)) {
        if (descend(number) != kStatusSuccess) return kStatusIoError;
        continue;
      }
    }
    // The entry itself, once whatever lies below it has been delivered.
    if (level.at < level.count) {
      take_entry(level, entry);
      return kStatusSuccess;
    } else if (!level.right_done) {
      level.right_done = true;
      if (child(level, right_at_, number) && descend(number) != kStatusSuccess) return kStatusIoError;
    } else {
      --depth_;
    }
  }
  return kStatusEndOfFile;
}

namespace {

// What check_key0_index() holds through the walk: the key of the entry before (when there was
// one), its address, and the entries met.
struct IndexCheck {
  PageAccess& pages;
  const KeyOrder& order;
  bool repeats;  // the key repeats duplicates, one entry per record
  const std::uint8_t* previous = nullptr;
  std::uint32_t previous_address = 0;
  std::uint64_t entries = 0;

  // Takes the next entry: nullptr, or what is wrong when it does not follow the one before.
  const char* take(const IndexEntry& entry) {
    if (!pages.plausible_address(entry.first) ||
        (entry.last != entry.first && !pages.plausible_address(entry.last))) {
      return "an index entry names no record slot";
    }
    if (previous != nullptr) {
      const int c = compare_keys(order, previous, entry.key);
      if (c > 0 || (c == 0 && (!repeats || entry.first <= previous_address))) {
        return "the keys of the index are out of order";
      }
    }
    previous = entry.key;
    previous_address = entry.first;
    ++entries;
    return nullptr;
  }
};

}  // namespace

std::int16_t check_key0_index(PageAccess& pages, const KeyOrder& order) {
  const FileHeader& h = pages.header();
  const KeyDef& key = h.keys.front();
  // Keys that repeat duplicates keep one entry per record, so equal keys follow each other.
  const bool repeats = !key.linked_duplicates() && (key.flags() & kKeyDuplicates) != 0;
  const bool may_skip = order.null_all || order.null_any;
  IndexCursor cursor(pages, key, key.tree);
  cursor.reset();
  // An entry's key lasts only until the walk moves on: the last one of a stretch is kept here.
  std::vector<std::uint8_t> kept(key.key_length);
  IndexCheck check{pages, order, repeats};
  IndexEntry entry;
  std::int16_t status = kStatusSuccess;
  for (;;) {
    // The entries of a leaf are checked where its page holds them, one after another.
    const std::uint8_t* leaf = nullptr;
    const std::size_t count = cursor.take_leaf(leaf, SIZE_MAX);
    const char* wrong = nullptr;
    for (std::size_t i = 0; i < count && wrong == nullptr; ++i) {
      cursor.entry_at(leaf + i * cursor.entry_length(), entry);
      wrong = check.take(entry);
    }
    if (count == 0) {
      if ((status = cursor.next(entry)) != kStatusSuccess) break;
      wrong = check.take(entry);
    }
    if (wrong != nullptr) {
      pages.set_why(wrong);
      return kStatusIoError;
    }
    copy_key(kept.data(), check.previous, key.key_length);
    check.previous = kept.data();
  }
  if (status != kStatusEndOfFile) return status;
  const std::uint64_t entries = check.entries;
  const bool too_many = entries > h.record_count;
  const bool too_few = !may_skip && (key.linked_duplicates() ? entries == 0 && h.record_count > 0
                                                             : entries < h.record_count);
  if (too_many || too_few) {
    pages.set_why("the index holds " + std::to_string(entries) + " entries for " +
                  std::to_string(h.record_count) + " records");
    return kStatusIoError;
  }
  return kStatusSuccess;
}

}  // namespace medrefs::engine
