// The index of a key, walked in ascending key order, page by page as it is needed. The walk
// stops with a status at anything that does not hold together: a page out of the file or of
// the wrong kind, an entry count too large for a page, a tree deeper than 32 levels, a page met
// twice.
#ifndef MEDREFS_ENGINE_ENGINE_INDEX_H_
#define MEDREFS_ENGINE_ENGINE_INDEX_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "engine/engine_keys.h"
#include "engine/engine_pages.h"
#include "engine/status.h"

namespace medrefs::engine {

struct IndexEntry {
  const std::uint8_t* key = nullptr;  // key_length bytes; valid until the next call of next()
  std::uint32_t first = 0;            // the record, or the oldest of its duplicates
  std::uint32_t last = 0;             // the newest duplicate (linked duplicates), else first
};

class IndexCursor {
 public:
  static constexpr std::size_t kMaxDepth = 32;
  // The pages met: a sound index meets each once. A bit per page of a file of up to
  // kBitmapPages pages, else a set that grows with the pages met.
  static constexpr std::uint32_t kBitmapPages = 8u << 20;

  // pages and key must outlive the cursor; key_number is the key's place in the header (9.5: the
  // key's tree number), which its index pages carry.
  IndexCursor(PageAccess& pages, const KeyDef& key, std::uint8_t key_number);

  // Starts again before the first entry.
  void reset();

  // A walk in parts, each with a cursor of its own over the same pages: a part but the first
  // starts at a child of the root, a part but the last ends at the root's entry where the next
  // part starts.
  //
  // Starts the walk at the root child where the walk's share `part` of `parts` begins (from
  // the second share on): the children (the one below each entry, then the one above the last)
  // shared out in order; at is that child's place, as a walk from the first entry stands there
  // once every entry before it is delivered. False when the root cannot be read, is a leaf or
  // has fewer children than there are shares: the cursor is then to be reset before any other
  // use.
  bool start_at_root_child(std::size_t part, std::size_t parts, std::uint16_t& at);
  // The root's children: false when the root cannot be read, is a leaf or holds no entry. The
  // cursor is then to be reset before any other use.
  bool root_children(std::size_t& children);
  // Ends the walk (9) where its root stands at entry at with whatever lies below that entry
  // still ahead, without going there; ended_at_root_entry() then says so.
  void end_at_root_entry(std::uint16_t at) { end_at_ = at; }
  bool ended_at_root_entry() const { return ended_; }
  // Whether this walk and other (over the same file) have met no page in common but the root,
  // as one walk through both parts would; false when the pages met are not kept as bits.
  bool met_only_the_root_with(const IndexCursor& other) const;
  // The next entry: 0; 9 after the last; 2 on damage (pages' why() set).
  std::int16_t next(IndexEntry& entry) {
    // Most entries are taken from a leaf, one after another.
    if (depth_ > 0 && !failed_) {
      Level& level = levels_[depth_ - 1];
      if (level.leaf && level.at < level.count) {
        take_entry(level, entry);
        return kStatusSuccess;
      }
    }
    return next_in_tree(entry);
  }
  // At most `most` of the entries left in the leaf the walk stands in, all at once, for a caller
  // that goes through a page's entries itself: their count, the first at first, each
  // entry_length() bytes after the one before it, decoded by entry_at(). The walk moves past
  // them. 0 when the walk does not stand in a leaf with entries left: next() takes the next one.
  std::size_t take_leaf(const std::uint8_t*& first, std::size_t most) {
    if (depth_ == 0 || failed_) return 0;
    Level& level = levels_[depth_ - 1];
    if (!level.leaf || level.at == level.count) return 0;
    const std::size_t count = std::min<std::size_t>(most, level.count - level.at);
    first = level.page.data() + first_at_ + std::size_t{level.at} * key_.entry_length;
    level.at = static_cast<std::uint16_t>(level.at + count);
    level.left_done = false;
    return count;
  }
  std::size_t entry_length() const { return key_.entry_length; }
  // The entry whose bytes begin at `at`, valid as long as those bytes are.
  void entry_at(const std::uint8_t* at, IndexEntry& entry) const {
    entry.key = at + 4;
    if (v95_) {
      entry.first = pages_.stored_address(le32(at + 4 + key_.key_length));
      entry.last = linked_ ? pages_.stored_address(le32(at + 8 + key_.key_length)) : entry.first;
    } else {
      entry.first = sw32(at + 4 + key_.key_length);
      entry.last = linked_ ? sw32(at + 8 + key_.key_length) : entry.first;
    }
  }

 private:
  struct Level {
    std::vector<std::uint8_t> page;
    std::uint16_t count = 0;
    std::uint16_t at = 0;
    bool left_done = false;
    bool right_done = false;
    bool leaf = false;  // no entry has a child, nor has the page's end
  };
  std::int16_t next_in_tree(IndexEntry& entry);
  std::int16_t descend(std::uint32_t reference);
  // The entry at level.at, which descend() found inside the page.
  void take_entry(Level& level, IndexEntry& entry) const {
    entry_at(level.page.data() + first_at_ + std::size_t{level.at} * key_.entry_length, entry);
    ++level.at;
    level.left_done = false;
  }
  static std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0] | p[1] << 8) | static_cast<std::uint32_t>(p[2] | p[3] << 8) << 16;
  }
  static std::uint32_t sw32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0] | p[1] << 8) << 16 | static_cast<std::uint32_t>(p[2] | p[3] << 8);
  }

  std::int16_t damage(std::string why);
  bool child(const Level& level, std::size_t offset, std::uint32_t& number);

  PageAccess& pages_;
  const KeyDef& key_;
  std::uint8_t key_number_;
  std::uint32_t per_page_;
  std::vector<Level> levels_;
  std::size_t depth_ = 0;
  bool v6_;
  bool v95_;
  // Where the entry count, the right child and the first entry lie in an index page.
  std::size_t count_at_;
  std::size_t right_at_;
  std::size_t first_at_;
  bool linked_;
  bool first_visit(std::uint32_t physical);
  std::vector<std::uint64_t> visited_bits_;
  std::unordered_set<std::uint32_t> visited_;
  bool started_ = false;
  bool failed_ = false;
  std::int32_t end_at_ = -1;  // none
  bool ended_ = false;
};

// Walks key 0's index through without reading a record, checking that it holds together, that
// its keys ascend (strictly, unless the key repeats duplicates entry by entry), that every
// record address can name a slot, and that it has one entry per record (at most one per
// record with linked duplicates). 0, or 2 with pages' why() set.
//
// A large index is walked in parts at once, each but the first in a thread of its own with a
// page access of its own, where the process may run on two processors and the file may be read
// from several threads. The parts' outcome is taken only when all are sound and join as one walk
// would (the same pages, none met twice, the keys ascending across each join); any other outcome
// is the walk from the first entry to the last, which is then made.
struct IndexCheckOptions {
  // An index of a file of fewer records is walked in one go: below this, a part of the walk
  // costs less than a thread's start.
  std::uint64_t parts_from_records = 65536;
  // How many parts: 0, as many as the processors the process may run on, up to four.
  std::size_t parts = 0;
  // Whether the parts are walked where the process runs on one processor too.
  bool parts_on_one_processor = false;
  // Set (when not null) to whether the outcome is the parts'.
  bool* parts_taken = nullptr;
};
std::int16_t check_key0_index(PageAccess& pages, const KeyOrder& order, const IndexCheckOptions& options = {});
// The same check in one walk from the first entry to the last, in the caller's thread.
std::int16_t check_key0_index_in_one_walk(PageAccess& pages, const KeyOrder& order);

}  // namespace medrefs::engine

#endif  // MEDREFS_ENGINE_ENGINE_INDEX_H_
