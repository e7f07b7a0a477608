// The indexes: classic B-trees (every entry points at its records, inner entries too), built
// bottom-up from the entries in key order, every leaf at the same depth.
#include <cstdint>
#include <string>
#include <vector>

#include "writer/record_writer_internal.h"

namespace medrefs::writer::detail {
namespace {

// Index page:
//   +00 page reference of the page itself   +04 u16 usage   +06 u16 entry count
//   +08 child holding the keys above the last entry (none: FFFFFFFF)
//   +0C entries: child below this entry (4), key bytes, first record (sw32),
//       last record (sw32, linked duplicates only)
constexpr std::size_t kEntryCountAt = 6;
constexpr std::size_t kRightChildAt = 8;
constexpr std::size_t kEntriesAt = 12;
constexpr std::uint16_t kIndexUsage = 1;

class BtreeShaper {
 public:
  BtreeShaper(std::size_t count, std::size_t per_page) {
    // capacity_[h]: the most entries a tree of height h holds.
    capacity_.push_back(0);
    capacity_.push_back(per_page);
    while (capacity_.back() < count) {
      capacity_.push_back((capacity_.back() + 1) * (per_page + 1) - 1);
    }
    build(0, count, capacity_.size() - 1);
  }
  std::vector<IndexNode> take() { return std::move(nodes_); }

 private:
  // Spreads count entries from first evenly over as few children as hold them, with one
  // entry between each two children. Returns the node number (nodes come in pre-order).
  std::uint32_t build(std::size_t first, std::size_t count, std::size_t height) {
    const auto id = static_cast<std::uint32_t>(nodes_.size());
    nodes_.emplace_back();
    if (height == 1) {
      for (std::size_t i = 0; i < count; ++i) {
        nodes_[id].entries.push_back(static_cast<std::uint32_t>(first + i));
      }
      return id;
    }
    const std::size_t child_capacity = capacity_[height - 1];
    const std::size_t children = (count + 1 + child_capacity) / (child_capacity + 1);
    const std::size_t in_children = count - (children - 1);
    std::size_t next = first;
    for (std::size_t i = 0; i < children; ++i) {
      const std::size_t size = in_children / children + (i < in_children % children ? 1 : 0);
      const std::uint32_t child = build(next, size, height - 1);
      nodes_[id].children.push_back(child);
      next += size;
      if (i + 1 < children) nodes_[id].entries.push_back(static_cast<std::uint32_t>(next++));
    }
    return id;
  }

  std::vector<std::size_t> capacity_;
  std::vector<IndexNode> nodes_;
};

void put_child(const Layout& layout, std::string& bytes, std::size_t at, const KeyPlan& plan,
               std::uint8_t type, const std::vector<std::uint32_t>& children, std::size_t i) {
  if (children.empty()) {
    put_u32(bytes, at, kNone);
  } else {
    put_page_ref(layout, bytes, at, plan.first_page + children.at(i), type);
  }
}

void write_entry(const Layout& layout, const KeyDescription& key, const KeyPlan& plan,
                 std::uint32_t group_index, std::string& bytes, std::size_t at) {
  const KeyGroup& group = plan.groups.at(group_index);
  const std::size_t first = plan.order.at(group.begin);
  const std::size_t last = plan.order.at(group.end - 1);
  // The entry keeps the raw bytes of the first record; collation applies only when comparing.
  const std::string_view record = layout.records[first];
  std::size_t key_at = at;
  for (const KeySegment& segment : key.segments) {
    check_room(bytes, key_at, segment.length);
    bytes.replace(key_at, segment.length, record.substr(segment.offset, segment.length));
    key_at += segment.length;
  }
  put_sw32(bytes, key_at, layout.record_address.at(first));
  if (plan.linked) put_sw32(bytes, key_at + 4, layout.record_address.at(last));
}

}  // namespace

std::vector<IndexNode> shape_btree(std::size_t count, std::size_t per_page) {
  return BtreeShaper(count, per_page).take();
}

void write_index_pages(const Layout& layout, std::string& bytes, FileMap& map) {
  const FileDescription& description = *layout.description;
  map.index_pages.assign(layout.keys.size(), {});
  for (std::size_t k = 0; k < layout.keys.size(); ++k) {
    const KeyPlan& plan = layout.keys[k];
    const auto type = static_cast<std::uint8_t>(kTypeIndex + k);
    for (std::size_t n = 0; n < plan.nodes.size(); ++n) {
      const IndexNode& node = plan.nodes[n];
      const auto page = static_cast<std::uint32_t>(plan.first_page + n);
      const std::size_t at = page_start(layout, page);
      put_page_ref(layout, bytes, at, page, type);
      put_u16(bytes, at + kPageUsageAt, kIndexUsage);
      put_u16(bytes, at + kEntryCountAt, static_cast<std::uint16_t>(node.entries.size()));
      put_child(layout, bytes, at + kRightChildAt, plan, type, node.children, node.entries.size());
      for (std::size_t e = 0; e < node.entries.size(); ++e) {
        const std::size_t entry_at = at + kEntriesAt + e * plan.entry_length;
        put_child(layout, bytes, entry_at, plan, type, node.children, e);
        write_entry(layout, description.keys[k], plan, node.entries[e], bytes, entry_at + 4);
      }
      map.index_pages[k].push_back(static_cast<std::uint32_t>(physical_page(layout, page)));
    }
  }
}

}  // namespace medrefs::writer::detail
