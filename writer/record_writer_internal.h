// The pieces of the data file writer (record_writer.h) shared by its source files: byte
// helpers, the key order, the B-tree shape and the layout every page is written from.
#ifndef MEDREFS_WRITER_RECORD_WRITER_INTERNAL_H_
#define MEDREFS_WRITER_RECORD_WRITER_INTERNAL_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "writer/record_writer.h"

namespace medrefs::writer::detail {

constexpr std::uint32_t kNone = 0xFFFFFFFF;  // no page, no record, end of a chain
constexpr std::size_t kNoFragment = static_cast<std::size_t>(-1);

// Every page but the control records starts with its own number and a usage counter.
constexpr std::size_t kPageUsageAt = 4;
constexpr std::uint16_t kDataPageBit = 0x8000;
constexpr std::size_t kDataSlotsAt = 6;

// Page type bytes of the 6.x page references.
constexpr std::uint8_t kTypeAcs = 0x41;       // 'A'
constexpr std::uint8_t kTypeData = 0x44;      // 'D'
constexpr std::uint8_t kTypeVariable = 0x56;  // 'V'
constexpr std::uint8_t kTypeIndex = 0x80;     // + key number

// Little-endian stores into a buffer laid out beforehand; a store outside it is a fault of the
// writer, not of its input, and throws.
inline void check_room(const std::string& buffer, std::size_t at, std::size_t size) {
  if (at > buffer.size() || buffer.size() - at < size) {
    throw std::out_of_range("record writer: store past the end of the file");
  }
}
inline void put_u8(std::string& buffer, std::size_t at, std::uint8_t value) {
  check_room(buffer, at, 1);
  buffer[at] = static_cast<char>(value);
}
inline void put_u16(std::string& buffer, std::size_t at, std::uint16_t value) {
  check_room(buffer, at, 2);
  buffer[at] = static_cast<char>(value & 0xFF);
  buffer[at + 1] = static_cast<char>(value >> 8);
}
inline void put_u32(std::string& buffer, std::size_t at, std::uint32_t value) {
  put_u16(buffer, at, static_cast<std::uint16_t>(value & 0xFFFF));
  put_u16(buffer, at + 2, static_cast<std::uint16_t>(value >> 16));
}
// A 32-bit value as two 16-bit words, the high one first.
inline void put_sw32(std::string& buffer, std::size_t at, std::uint32_t value) {
  put_u16(buffer, at, static_cast<std::uint16_t>(value >> 16));
  put_u16(buffer, at + 2, static_cast<std::uint16_t>(value & 0xFFFF));
}
// A 6.x page reference: bits 16-23 of the page, the type byte, then the low 16 bits.
inline void put_pref24(std::string& buffer, std::size_t at, std::uint32_t page, std::uint8_t type) {
  put_u8(buffer, at, static_cast<std::uint8_t>((page >> 16) & 0xFF));
  put_u8(buffer, at + 1, type);
  put_u16(buffer, at + 2, static_cast<std::uint16_t>(page & 0xFFFF));
}
// A pointer to a fragment of a variable part: bits 16-23 of the page, its low 16 bits, the
// fragment number.
inline void put_vptr(std::string& buffer, std::size_t at, std::uint32_t page,
                     std::uint8_t fragment) {
  put_u8(buffer, at, static_cast<std::uint8_t>((page >> 16) & 0xFF));
  put_u16(buffer, at + 1, static_cast<std::uint16_t>(page & 0xFFFF));
  put_u8(buffer, at + 3, fragment);
}

// Key order (record_writer_keys.cpp). Records are whole records, at least as long as the key
// reaches. <0, 0 or >0.
int compare_keys(const FileDescription& description, const KeyDescription& key, std::string_view a,
                 std::string_view b);
// True when the key's null flags leave the record out of the index.
bool key_left_out(const KeyDescription& key, std::string_view record);
std::size_t key_length(const KeyDescription& key);

// One page of a B-tree: its entries (indexes into the key's groups) and, unless it is a leaf,
// one child more than entries (node numbers). Node 0 is the root.
struct IndexNode {
  std::vector<std::uint32_t> entries;
  std::vector<std::uint32_t> children;
};
// A balanced B-tree over `count` entries in order, at most `per_page` in a page (at least 2).
std::vector<IndexNode> shape_btree(std::size_t count, std::size_t per_page);

// A run of records with one key value, as an index entry holds it: positions in KeyPlan::order.
struct KeyGroup {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
};

struct KeyPlan {
  std::uint16_t key_length = 0;
  std::uint16_t entry_length = 0;
  std::uint16_t per_page = 0;
  bool linked = false;            // linked duplicates: first and last in the entry, pairs in slots
  std::uint16_t pair_offset = 0;  // in the physical record, slot prefix included
  std::vector<std::uint32_t> order;  // indexed records, in key order (equal ones oldest first)
  std::vector<KeyGroup> groups;
  std::vector<IndexNode> nodes;
  std::uint32_t first_page = 0;  // page number (logical in 6.x) of node 0; node i is first + i
};

// One piece of a variable part, as placed in the variable pages.
struct Fragment {
  std::uint32_t page = 0;  // index among the variable pages
  std::uint8_t number = 0;
  std::uint16_t offset = 0;  // in the page
  bool linked = false;       // begins with a pointer to the next piece
  std::size_t record = 0;
  std::size_t from = 0;  // first byte of the record it holds
  std::size_t length = 0;
};

// Everything the pages are written from, decided before the first byte is written.
struct Layout {
  const FileDescription* description = nullptr;
  std::span<const std::string_view> records;
  bool v6 = false;
  std::uint16_t page_size = 0;
  std::uint16_t slot_prefix = 0;  // 2 in 6.x: the slot's usage word
  std::uint16_t physical_length = 0;
  std::uint32_t slots_per_page = 0;
  std::vector<std::size_t> slots;  // physical slot order: record index or kFreeSlot
  std::vector<KeyPlan> keys;
  std::vector<Fragment> fragments;
  std::vector<std::size_t> first_fragment;  // per record: index into fragments, or none
  std::uint32_t data_page_count = 0;
  std::uint32_t variable_page_count = 0;
  // Page numbers: physical in pre-6 files, logical in 6.x files.
  std::uint32_t acs_first = 0;
  std::uint32_t data_first = 0;
  std::uint32_t variable_first = 0;
  std::uint32_t page_count = 0;         // pre-6: pages in the file; 6.x: highest logical page + 1
  std::vector<std::uint32_t> physical;  // 6.x: physical page of each logical page
  std::vector<std::uint8_t> page_type;  // 6.x: type byte of each logical page
  std::uint32_t pat_pairs = 0;          // 6.x: allocation table pairs in the file
  std::vector<std::uint32_t> stale_physical;  // 6.x: the stale copy of data page i
  std::uint32_t physical_count = 0;
  std::vector<std::uint32_t> record_address;  // per record, as index entries hold it
  std::vector<std::string> packed;            // compressed files: each record packed
};

// The bytes a record keeps in variable-length pages: the packed record, or what follows the
// fixed part.
inline std::string_view stored_bytes(const Layout& layout, std::size_t record) {
  if (layout.description->compressed) return layout.packed.at(record);
  return layout.records[record];
}

inline std::size_t physical_page(const Layout& layout, std::uint32_t page) {
  return layout.v6 ? layout.physical.at(page) : page;
}
inline std::size_t page_start(const Layout& layout, std::uint32_t page) {
  return physical_page(layout, page) * layout.page_size;
}
// A page reference as segment descriptors, index pages and child pointers hold it.
inline void put_page_ref(const Layout& layout, std::string& buffer, std::size_t at,
                         std::uint32_t page, std::uint8_t type) {
  if (layout.v6) {
    put_pref24(buffer, at, page, type);
  } else {
    put_sw32(buffer, at, page);
  }
}

// Empty when a file can be written from the description; else what is wrong with it
// (record_writer_check.cpp). Needs page_size, v6, physical_length and records of the layout.
std::string check_description(const FileDescription& description, const Layout& layout);

// Pages (record_writer_pages.cpp, record_writer_btree.cpp, record_writer_header.cpp).
// Packs the variable parts into fragments; sets fragments, first_fragment, variable_page_count.
void pack_variable_parts(Layout& layout);
void write_data_pages(const Layout& layout, std::string& bytes, FileMap& map);
void write_variable_pages(const Layout& layout, std::string& bytes, FileMap& map);
void write_index_pages(const Layout& layout, std::string& bytes, FileMap& map);
// Last, since the pre-6 control record names the first free slot that write_data_pages placed.
void write_control_records(const Layout& layout, std::string& bytes, FileMap& map);
// After everything: XORs every page but the header when the owner encrypts them.
void encrypt_pages(const Layout& layout, std::string& bytes);

// The whole of a 9.5 file (record_writer_v95.cpp); empty, or what is wrong.
std::string write_v95_file(const FileDescription& description,
                           std::span<const std::string_view> records, WrittenFile& file);
// 6.x: the physical page of allocation table pair j (its second page follows it).
inline std::uint32_t pat_pair_page(std::uint16_t page_size, std::uint32_t pair) {
  return 2 + pair * (page_size / 4u);
}
// Entries in one allocation table page: one per logical page, from logical page 1.
inline std::uint32_t pat_entries(std::uint16_t page_size) { return page_size / 4u - 2; }

}  // namespace medrefs::writer::detail

#endif  // MEDREFS_WRITER_RECORD_WRITER_INTERNAL_H_
