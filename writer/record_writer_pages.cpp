// Data pages (the record slots) and variable pages (the pieces of the variable parts).
#include <cstdint>
#include <string>
#include <vector>

#include "writer/record_writer_internal.h"

namespace medrefs::writer::detail {
namespace {

// Variable page:
//   +00 page reference   +04 u16 usage   +06 4 bytes FFFFFFFF   +0A u16 fragments in use, F
//   +0C fragment data, packed upwards ... the offset table at the end, growing downwards: the
//   u16 at PageSize - 2 - 2f is fragment f's offset, the one after the last marks the end of
//   the data. A pre-6 fragment that goes on elsewhere has bit 15 set in its offset and begins
//   with a pointer to the next piece; a 6.x fragment always begins with one.
constexpr std::size_t kFragmentCountAt = 0x0A;
constexpr std::size_t kFragmentDataAt = 0x0C;
constexpr std::uint16_t kLinkedFragmentBit = 0x8000;
constexpr std::size_t kPointerSize = 4;
constexpr std::size_t kMaxFragmentsPerPage = 255;  // a fragment number is one byte
constexpr std::uint16_t kPageUsage = 1;
constexpr std::uint16_t kStaleUsage = 0;
constexpr std::uint16_t kLiveSlot = 1;  // 6.x slot usage word; 0 marks a free slot
constexpr std::uint8_t kPackedMark = 1;  // a compressed slot's byte after its pointer

std::size_t offset_entry_at(std::size_t page_size, std::size_t fragment) {
  return page_size - 2 - 2 * fragment;
}

// Fills pages front to back; a part that does not fit the room left goes on in the next page.
class FragmentPacker {
 public:
  explicit FragmentPacker(Layout& layout) : layout_(layout) {}

  void pack(std::size_t record, std::size_t from, std::size_t size) {
    bool first = true;
    while (from < size) {
      const std::size_t remaining = size - from;
      const long room = room_left();
      Fragment fragment;
      if (!layout_.v6 && static_cast<long>(remaining) <= room) {
        fragment.length = remaining;  // the last piece of a pre-6 part carries no pointer
      } else if (room > static_cast<long>(kPointerSize)) {
        fragment.linked = true;
        const auto fits = static_cast<std::size_t>(room) - kPointerSize;
        fragment.length = remaining < fits ? remaining : fits;
      } else {
        start_page();
        continue;
      }
      fragment.page = page_;
      fragment.number = static_cast<std::uint8_t>(count_);
      fragment.offset = static_cast<std::uint16_t>(kFragmentDataAt + used_);
      fragment.record = record;
      fragment.from = from;
      used_ += fragment.length + (fragment.linked ? kPointerSize : 0);
      ++count_;
      from += fragment.length;
      if (first) layout_.first_fragment[record] = layout_.fragments.size();
      first = false;
      layout_.fragments.push_back(fragment);
    }
  }
  std::uint32_t pages() const { return started_ ? page_ + 1 : 0; }

 private:
  // Data bytes a new fragment could take here, its offset entry and the end marker counted.
  long room_left() const {
    if (!started_ || count_ >= kMaxFragmentsPerPage) return 0;
    return static_cast<long>(layout_.page_size) - static_cast<long>(kFragmentDataAt + used_) -
           static_cast<long>(2 * (count_ + 2));
  }
  void start_page() {
    if (started_) ++page_;
    started_ = true;
    used_ = 0;
    count_ = 0;
  }

  Layout& layout_;
  bool started_ = false;
  std::uint32_t page_ = 0;
  std::size_t used_ = 0;
  std::size_t count_ = 0;
};

void put_fragment_pointer(const Layout& layout, std::string& bytes, std::size_t at,
                          const Fragment& fragment) {
  put_vptr(bytes, at, layout.variable_first + fragment.page, fragment.number);
}

void write_variable_page_header(const Layout& layout, std::string& bytes, std::uint32_t page) {
  const std::size_t at = page_start(layout, layout.variable_first + page);
  put_page_ref(layout, bytes, at, layout.variable_first + page, kTypeVariable);
  put_u16(bytes, at + kPageUsageAt, kPageUsage);
  put_u32(bytes, at + 6, kNone);
}

// Previous and next record address of every record in its run of equal values of a linked key.
struct DuplicateLinks {
  std::vector<std::uint32_t> previous;
  std::vector<std::uint32_t> next;
};

DuplicateLinks duplicate_links(const Layout& layout, const KeyPlan& plan) {
  DuplicateLinks links{std::vector<std::uint32_t>(layout.records.size(), kNone),
                       std::vector<std::uint32_t>(layout.records.size(), kNone)};
  for (const KeyGroup& group : plan.groups) {
    for (std::uint32_t i = group.begin; i + 1 < group.end; ++i) {
      links.next[plan.order[i]] = layout.record_address[plan.order[i + 1]];
      links.previous[plan.order[i + 1]] = layout.record_address[plan.order[i]];
    }
  }
  return links;
}

std::size_t slot_at(const Layout& layout, std::size_t slot) {
  const auto page = static_cast<std::uint32_t>(slot / layout.slots_per_page);
  return page_start(layout, layout.data_first + page) + kDataSlotsAt +
         (slot % layout.slots_per_page) * layout.physical_length;
}

void write_live_slot(const Layout& layout, const std::vector<DuplicateLinks>& links,
                     std::size_t record, std::string& bytes, std::size_t at) {
  const std::uint16_t record_length = layout.description->record_length;
  if (layout.v6) put_u16(bytes, at, kLiveSlot);
  const std::size_t fixed_at = at + layout.slot_prefix;
  check_room(bytes, fixed_at, record_length);
  bytes.replace(fixed_at, record_length, layout.records[record].substr(0, record_length));
  if (layout.description->variable_length) {
    const std::size_t fragment = layout.first_fragment[record];
    if (fragment == kNoFragment) {
      put_u32(bytes, fixed_at + record_length, kNone);
    } else {
      put_fragment_pointer(layout, bytes, fixed_at + record_length, layout.fragments[fragment]);
    }
  }
  if (layout.description->compressed) put_u8(bytes, fixed_at + kPointerSize, kPackedMark);
  for (std::size_t k = 0; k < layout.keys.size(); ++k) {
    if (!layout.keys[k].linked) continue;
    put_sw32(bytes, at + layout.keys[k].pair_offset, links[k].previous[record]);
    put_sw32(bytes, at + layout.keys[k].pair_offset + 4, links[k].next[record]);
  }
}

// An older version of a data page: same logical page, lower usage, every record changed, so a
// reader that takes it for the current page delivers records that were never written.
void write_stale_copy(const Layout& layout, std::size_t data_page, std::string& bytes) {
  const std::size_t from =
      page_start(layout, layout.data_first + static_cast<std::uint32_t>(data_page));
  const std::size_t to =
      static_cast<std::size_t>(layout.stale_physical.at(data_page)) * layout.page_size;
  check_room(bytes, to, layout.page_size);
  bytes.replace(to, layout.page_size, bytes.substr(from, layout.page_size));
  put_u16(bytes, to + kPageUsageAt, kStaleUsage | kDataPageBit);
  for (std::size_t s = 0; s < layout.slots_per_page; ++s) {
    const std::size_t slot = to + kDataSlotsAt + s * layout.physical_length;
    if (bytes[slot] == 0 && bytes[slot + 1] == 0) continue;  // a free slot stays free
    for (std::size_t i = 0; i < layout.description->record_length; ++i) {
      bytes[slot + layout.slot_prefix + i] =
          static_cast<char>(~bytes[slot + layout.slot_prefix + i]);
    }
  }
}

}  // namespace

void pack_variable_parts(Layout& layout) {
  layout.fragments.clear();
  layout.first_fragment.assign(layout.records.size(), kNoFragment);
  if (!layout.description->variable_length) return;
  FragmentPacker packer(layout);
  for (std::size_t r = 0; r < layout.records.size(); ++r) {
    packer.pack(r, layout.description->record_length, stored_bytes(layout, r).size());
  }
  layout.variable_page_count = packer.pages();
}

void write_data_pages(const Layout& layout, std::string& bytes, FileMap& map) {
  std::vector<DuplicateLinks> links(layout.keys.size());
  for (std::size_t k = 0; k < layout.keys.size(); ++k) {
    if (layout.keys[k].linked) links[k] = duplicate_links(layout, layout.keys[k]);
  }
  for (std::uint32_t p = 0; p < layout.data_page_count; ++p) {
    const std::size_t at = page_start(layout, layout.data_first + p);
    put_page_ref(layout, bytes, at, layout.data_first + p, kTypeData);
    put_u16(bytes, at + kPageUsageAt, kPageUsage | kDataPageBit);
    map.data_pages.push_back(
        static_cast<std::uint32_t>(physical_page(layout, layout.data_first + p)));
  }
  map.record_offsets.assign(layout.records.size(), 0);
  std::size_t previous_free = 0;
  for (std::size_t s = 0; s < layout.slots.size(); ++s) {
    const std::size_t at = slot_at(layout, s);
    const std::size_t record = layout.slots[s];
    if (record != kFreeSlot) {
      write_live_slot(layout, links, record, bytes, at);
      map.record_offsets[record] = at + layout.slot_prefix;
      continue;
    }
    // Free slots are chained in physical order, each holding the address of the next.
    put_u32(bytes, at + layout.slot_prefix, kNone);
    if (!map.free_slots.empty()) {
      const auto page = static_cast<std::uint32_t>(s / layout.slots_per_page);
      const std::size_t in_page = at - page_start(layout, layout.data_first + page);
      const std::size_t address =
          static_cast<std::size_t>(layout.data_first + page) * layout.page_size + in_page;
      put_sw32(bytes, previous_free, static_cast<std::uint32_t>(address));
    }
    previous_free = at + layout.slot_prefix;
    map.free_slots.push_back(at);
  }
  for (std::size_t p = 0; p < layout.stale_physical.size(); ++p) {
    write_stale_copy(layout, p, bytes);
    map.stale_pages.push_back(layout.stale_physical[p]);
  }
}

void write_variable_pages(const Layout& layout, std::string& bytes, FileMap& map) {
  for (std::uint32_t p = 0; p < layout.variable_page_count; ++p) {
    write_variable_page_header(layout, bytes, p);
    map.variable_pages.push_back(
        static_cast<std::uint32_t>(physical_page(layout, layout.variable_first + p)));
  }
  const std::size_t page_size = layout.page_size;
  map.first_fragments.assign(layout.records.size(), 0);
  for (std::size_t f = 0; f < layout.fragments.size(); ++f) {
    const Fragment& fragment = layout.fragments[f];
    const std::size_t page_at = page_start(layout, layout.variable_first + fragment.page);
    std::size_t at = page_at + fragment.offset;
    if (layout.first_fragment[fragment.record] == f) map.first_fragments[fragment.record] = at;
    if (fragment.linked) {
      const bool more =
          f + 1 < layout.fragments.size() && layout.fragments[f + 1].record == fragment.record;
      if (more) {
        put_fragment_pointer(layout, bytes, at, layout.fragments[f + 1]);
      } else {
        put_u32(bytes, at, kNone);
      }
      at += kPointerSize;
    }
    check_room(bytes, at, fragment.length);
    bytes.replace(at, fragment.length,
                  stored_bytes(layout, fragment.record).substr(fragment.from, fragment.length));
    const std::uint16_t flag = (fragment.linked && !layout.v6) ? kLinkedFragmentBit : 0;
    put_u16(bytes, page_at + offset_entry_at(page_size, fragment.number),
            static_cast<std::uint16_t>(fragment.offset | flag));
    // The entry after the last one marks where the page's data ends; a later fragment of the
    // page writes over it.
    put_u16(bytes, page_at + offset_entry_at(page_size, fragment.number + 1u),
            static_cast<std::uint16_t>(at + fragment.length - page_at));
    put_u16(bytes, page_at + kFragmentCountAt, static_cast<std::uint16_t>(fragment.number + 1));
  }
}

}  // namespace medrefs::writer::detail
