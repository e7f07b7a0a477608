#include "engine/engine_index.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "engine/engine_le.h"
#include "engine/quiet_thread.h"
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
// Beyond this many parts walked at once, the threads' start costs about what they save.
constexpr std::size_t kMostParts = 4;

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
  ended_ = false;
  visited_.clear();
  if (pages_.physical_pages() <= kBitmapPages) visited_bits_.assign((pages_.physical_pages() + 63) / 64, 0);
}

bool IndexCursor::first_visit(std::uint32_t physical) {
  if (pages_.physical_pages() > kBitmapPages) return visited_.insert(physical).second;
  std::uint64_t& word = visited_bits_[physical / 64];
  const std::uint64_t bit = std::uint64_t{1} << (physical % 64);
  if ((word & bit) != 0) return false;
  word |= bit;
  return true;
}

bool IndexCursor::root_children(std::size_t& children) {
  reset();
  started_ = true;
  if (key_.root == kNoAddress || (v6_ && key_.root_type != kPageIndex + key_number_)) return false;
  if (descend(key_.root) != kStatusSuccess) return false;
  const Level& root = levels_[0];
  children = std::size_t{root.count} + 1;
  return !root.leaf && root.count > 0;
}

bool IndexCursor::start_at_root_child(std::size_t part, std::size_t parts, std::uint16_t& at) {
  std::size_t children = 0;
  if (!root_children(children) || part == 0 || part >= parts || children < parts) return false;
  at = static_cast<std::uint16_t>(children * part / parts);
  levels_[0].at = at;
  return true;
}

bool IndexCursor::met_only_the_root_with(const IndexCursor& other) const {
  if (pages_.physical_pages() > kBitmapPages || visited_bits_.size() != other.visited_bits_.size()) return false;
  // Each walk met the root: one page in common is the root.
  int common = 0;
  for (std::size_t i = 0; i < visited_bits_.size() && common <= 1; ++i) {
    common += std::popcount(visited_bits_[i] & other.visited_bits_[i]);
  }
  return common == 1;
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
    // The root stands at that entry once, right after the entry before it is delivered.
    if (depth_ == 1 && level.at == end_at_ && !level.left_done && !level.right_done) {
      ended_ = true;
      return kStatusEndOfFile;
    }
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

// Whether an entry may follow the one before it: its key above, or equal where the key repeats
// duplicates one entry per record, each newer record after the older ones.
bool follows(const KeyOrder& order, bool repeats, const std::uint8_t* previous, std::uint32_t previous_address,
             const std::uint8_t* key, std::uint32_t address) {
  const int c = compare_keys(order, previous, key);
  return c < 0 || (c == 0 && repeats && address > previous_address);
}

// What check_key0_index() holds through a walk: the key of the entry before (when there was
// one), its address, the entries met, and the first entry's key and address.
struct IndexCheck {
  IndexCheck(PageAccess& walked, const KeyOrder& key_order)
      : pages(walked), order(key_order), kept(walked.header().keys.front().key_length) {
    const KeyDef& key = walked.header().keys.front();
    // Keys that repeat duplicates keep one entry per record, so equal keys follow each other.
    repeats = !key.linked_duplicates() && (key.flags() & kKeyDuplicates) != 0;
  }

  PageAccess& pages;
  const KeyOrder& order;
  bool repeats = false;  // the key repeats duplicates, one entry per record
  const std::uint8_t* previous = nullptr;
  std::uint32_t previous_address = 0;
  std::uint64_t entries = 0;
  // An entry's key lasts only until the walk moves on: the last one of a stretch is kept here.
  std::vector<std::uint8_t> kept;
  std::vector<std::uint8_t> first_key;
  std::uint32_t first_address = 0;

  // Takes the next entry: nullptr, or what is wrong when it does not follow the one before.
  const char* take(const IndexEntry& entry) {
    if (!pages.plausible_address(entry.first) ||
        (entry.last != entry.first && !pages.plausible_address(entry.last))) {
      return "an index entry names no record slot";
    }
    if (previous != nullptr) {
      if (!follows(order, repeats, previous, previous_address, entry.key, entry.first)) {
        return "the keys of the index are out of order";
      }
    } else {
      first_key.assign(entry.key, entry.key + kept.size());
      first_address = entry.first;
    }
    previous = entry.key;
    previous_address = entry.first;
    ++entries;
    return nullptr;
  }
};

// Walks the cursor on to its end, each entry checked: 9 there, else 2 with pages' why() set
// (or 2 with nothing said once give_up, when given, is set).
std::int16_t walk_entries(IndexCursor& cursor, IndexCheck& check, const std::atomic<bool>* give_up) {
  IndexEntry entry;
  for (;;) {
    if (give_up != nullptr && give_up->load(std::memory_order_relaxed)) return kStatusIoError;
    // The entries of a leaf are checked where its page holds them, one after another.
    const std::uint8_t* leaf = nullptr;
    const std::size_t count = cursor.take_leaf(leaf, SIZE_MAX);
    const char* wrong = nullptr;
    for (std::size_t i = 0; i < count && wrong == nullptr; ++i) {
      cursor.entry_at(leaf + i * cursor.entry_length(), entry);
      wrong = check.take(entry);
    }
    if (count == 0) {
      const std::int16_t status = cursor.next(entry);
      if (status != kStatusSuccess) return status;
      wrong = check.take(entry);
    }
    if (wrong != nullptr) {
      check.pages.set_why(wrong);
      return kStatusIoError;
    }
    copy_key(check.kept.data(), check.previous, check.kept.size());
    check.previous = check.kept.data();
  }
}

// Whether the index holds as many entries as the header counts records (with linked duplicates
// or keys that may be left out, at most as many).
bool count_fits(const FileHeader& h, const KeyOrder& order, std::uint64_t entries) {
  const KeyDef& key = h.keys.front();
  const bool may_skip = order.null_all || order.null_any;
  const bool too_many = entries > h.record_count;
  const bool too_few = !may_skip && (key.linked_duplicates() ? entries == 0 && h.record_count > 0
                                                             : entries < h.record_count);
  return !too_many && !too_few;
}

// One part of a walk in parts: its pages, cursor, check and outcome.
struct IndexPart {
  IndexPart(PageAccess& part_pages, const KeyDef& key, const KeyOrder& order)
      : cursor(part_pages, key, key.tree), check(part_pages, order) {}
  std::unique_ptr<PageAccess> own_pages;  // all parts but the first
  IndexCursor cursor;
  IndexCheck check;
  std::int16_t status = kStatusIoError;
  std::thread thread;
  // Whether the walk ended sound: at the end of the index (last), else where the next begins.
  bool ended_sound(bool last) const {
    return status == kStatusEndOfFile && (last || cursor.ended_at_root_entry());
  }
};

// Walks the parts of the index at once, all but the first in a thread of its own: true when all
// are sound and join as the walk from the first entry would go on, so that the index is sound.
// False for anything else, an index unsound or in doubt.
bool sound_in_parts(PageAccess& pages, const KeyOrder& order, std::size_t count) {
  const KeyDef& key = pages.header().keys.front();
  if (!pages.reads_from_threads()) return false;
  std::vector<std::unique_ptr<IndexPart>> parts;
  parts.push_back(std::make_unique<IndexPart>(pages, key, order));
  // No more parts than the root has children.
  std::size_t children = 0;
  if (!parts.front()->cursor.root_children(children)) return false;
  parts.front()->cursor.reset();
  count = std::min(count, children);
  std::vector<std::uint16_t> starts(count, 0);
  for (std::size_t p = 1; p < count; ++p) {
    auto own_pages = std::make_unique<PageAccess>(pages);
    auto part = std::make_unique<IndexPart>(*own_pages, key, order);
    part->own_pages = std::move(own_pages);
    if (!part->cursor.start_at_root_child(p, count, starts[p])) return false;
    parts.push_back(std::move(part));
  }
  for (std::size_t p = 0; p + 1 < count; ++p) parts[p]->cursor.end_at_root_entry(starts[p + 1]);
  std::atomic<bool> give_up{false};
  auto walk = [&](IndexPart& part) {
    try {
      part.status = walk_entries(part.cursor, part.check, &give_up);
    } catch (...) {
      part.status = kStatusIoError;
    }
    // A part that does not end sound where the next begins settles it: the others stop.
    if (!part.ended_sound(&part == parts.back().get())) give_up = true;
  };
  std::size_t started = 1;
  for (; started < count; ++started) {
    IndexPart& part = *parts[started];
    if (!start_quiet_thread(part.thread, [&walk, &part] { walk(part); })) break;
  }
  if (started == count) walk(*parts.front());
  give_up = give_up || started < count;
  for (std::size_t p = 1; p < started; ++p) parts[p]->thread.join();
  if (started < count) return false;
  // Each part began where the one before ended, in the same root at the same entry: with no page
  // met by two of them but the root, the walk from the first entry would have gone on as they did.
  std::uint64_t entries = 0;
  for (std::size_t p = 0; p < count; ++p) {
    const IndexPart& part = *parts[p];
    if (!part.ended_sound(p + 1 == count) || part.check.entries == 0) return false;
    entries += part.check.entries;
  }
  for (std::size_t p = 0; p < count; ++p) {
    const IndexPart& part = *parts[p];
    for (std::size_t q = p + 1; q < count; ++q) {
      if (!part.cursor.met_only_the_root_with(parts[q]->cursor)) return false;
    }
    if (p + 1 == count) continue;
    const IndexCheck& next = parts[p + 1]->check;
    if (!follows(order, part.check.repeats, part.check.previous, part.check.previous_address, next.first_key.data(),
                 next.first_address)) {
      return false;
    }
  }
  return count_fits(pages.header(), order, entries);
}

}  // namespace

std::int16_t check_key0_index_in_one_walk(PageAccess& pages, const KeyOrder& order) {
  const FileHeader& h = pages.header();
  const KeyDef& key = h.keys.front();
  IndexCursor cursor(pages, key, key.tree);
  IndexCheck check(pages, order);
  const std::int16_t status = walk_entries(cursor, check, nullptr);
  if (status != kStatusEndOfFile) return status;
  if (!count_fits(h, order, check.entries)) {
    pages.set_why("the index holds " + std::to_string(check.entries) + " entries for " +
                  std::to_string(h.record_count) + " records");
    return kStatusIoError;
  }
  return kStatusSuccess;
}

std::int16_t check_key0_index(PageAccess& pages, const KeyOrder& order, const IndexCheckOptions& options) {
  if (options.parts_taken != nullptr) *options.parts_taken = false;
  const FileHeader& h = pages.header();
  const bool large = h.record_count >= options.parts_from_records && h.keys.front().root != kNoAddress &&
                     pages.physical_pages() <= IndexCursor::kBitmapPages;
  // The processors are asked for only where the index is large enough to be parted.
  const std::size_t processors = large ? usable_processors() : 1;
  const std::size_t parts = options.parts > 0 ? options.parts : std::clamp<std::size_t>(processors, 1, kMostParts);
  if (large && parts >= 2 && (options.parts_on_one_processor || processors >= 2)) {
    // A part that fails says why; the walk from the first entry says it again, or not at all.
    const std::string why = pages.why();
    if (sound_in_parts(pages, order, parts)) {
      if (options.parts_taken != nullptr) *options.parts_taken = true;
      return kStatusSuccess;
    }
    pages.set_why(why);
  }
  return check_key0_index_in_one_walk(pages, order);
}

}  // namespace medrefs::engine
