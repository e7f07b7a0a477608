// The 9.5 layout, 4096-byte pages: two header copies of two pages each, two page allocation
// tables of two pages each, then the logical pages (data, variable, index), each behind a
// 10-byte header, reached through the table.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "writer/record_writer_internal.h"

namespace medrefs::writer::detail {
namespace {

constexpr std::uint16_t kPageSize = 4096;
// Logical pages count from 1, so the first one lies on physical page 12, right behind the second
// page table copy on pages 10 and 11.
constexpr std::uint32_t kFirstLogicalPhysical = 11;  // logical page l lies on physical l + 11
// Header copy (two pages):
//   +00 "FC\0\0"  +04 0x43  +08 u32 usage  +14 keys  +16 record length  +18 slot length
//   +1A sw32 records  +26 sw32 logical pages  +2B page size / 256  +2E owner key  +37 access
//   +38 FF: variable  +4A version  +50 page size  +52 u32 logical pages  +72 first pair
//   +74 linked keys  +76 keys  +78 segments  +7A key table offset  +A0 free slot  +A4 last
//   variable page  +A8..+15B FF  +15D 3: system data  +15E options  +15F slot bits
//   +16C system key  +198 user keys, 36 bytes a segment  +1E66 key table
constexpr std::uint32_t kCurrentUsage = 13;
constexpr std::size_t kKeysAt = 0x198;
constexpr std::size_t kSystemKeyAt = 0x16C;
constexpr std::size_t kKeyTableAt = 0x1E66;
constexpr std::size_t kSegmentSize = 36;
// Page table copy (two pages): +00 01 00 00 "PP"  +08 u32 usage  +10 8-byte entries.
constexpr std::uint32_t kPatPhysical[2] = {8, 10};
constexpr std::size_t kPatEntriesAt = 0x10;
// Page header: u32 logical page, u16 type, u16 0, u16 usage (data pages: bit 15 too).
constexpr std::uint16_t kTypeData95 = 0x44;
constexpr std::uint16_t kTypeVariable95 = 0x56;
// An index page's type is this value plus the number of its tree: tree 2 gives 8002.
constexpr std::uint16_t kTypeIndex95 = 0x8000;
constexpr std::size_t kSlotsAt = 0x0A;
constexpr std::size_t kFragmentCountAt = 0x10;
constexpr std::size_t kFragmentsAt = 0x12;
// A u32 logical page, then the u16 number of the fragment in that page.
constexpr std::size_t kLinkSize = 6;
constexpr std::size_t kIndexCountAt = 0x0A;
constexpr std::size_t kIndexRightAt = 0x0C;
constexpr std::size_t kIndexEntriesAt = 0x10;
constexpr std::size_t kSystemDataSize = 8;
constexpr std::size_t kPackedSlot = 17;  // link, mark, a word, system data

// Filled in stages, each needing the one before: plan_slots, the key plans, the chains in stored,
// pack_fragments, then the page numbers of the indexes and the page types. The page writers take
// it as const. The description and the records are borrowed and must outlive the plan.
struct Plan95 {
  const FileDescription* d = nullptr;
  std::span<const std::string_view> records;
  // The fragment chains, in the order they are packed: per record its variable part (or packed
  // record); with variable-tail tables its chunks, then the table that names them.
  std::vector<std::string> stored;
  // Runs parallel to stored, with an empty list for a chain that is not a table; pack_fragments
  // tells the two apart by that.
  std::vector<std::vector<std::size_t>> table_chunks;  // per chain: the chunks a table names
  // Differs from the record number once variable tails are written, because the chunks take chain
  // numbers of their own.
  std::vector<std::size_t> record_chain;  // per record: the chain its slot links to
  std::size_t prefix = 0;           // bytes before the record in a slot
  std::size_t slot_length = 0;
  std::size_t slots_per_page = 0;
  // Low bits of a record address that hold the slot number; the logical page sits above them.
  std::uint8_t slot_bits = 0;
  std::vector<std::size_t> slots;  // record or kFreeSlot
  std::vector<KeyPlan> keys;
  // Per key, the tree number that goes into its page types and its segments.
  std::vector<std::uint8_t> trees;
  std::uint32_t data_first = 1;
  std::uint32_t data_pages = 0;
  std::uint32_t variable_first = 0;
  std::uint32_t variable_pages = 0;
  std::uint32_t logical_pages = 0;  // highest + 1
  std::vector<std::uint16_t> types;  // per logical page
  std::vector<std::uint32_t> address;  // per record, addr95
  std::vector<std::uint64_t> first_link;  // per chain: page | fragment << 32, or none
};

// No real link can equal this: a fragment number stays below FFF0, and the bits above it are zero.
constexpr std::uint64_t kNoLink = ~std::uint64_t{0};

// Byte offset of a logical page in the file: page 1 starts at (1 + 11) * 4096 = 49152.
std::size_t page_at(std::uint32_t logical) {
  return (std::size_t{logical} + kFirstLogicalPhysical) * kPageSize;
}

// Writes six bytes, the page from the low half of the link and the fragment number from the bits
// above. Without a link all six become FF.
void put_link(std::string& b, std::size_t at, std::uint64_t link) {
  put_u32(b, at, link == kNoLink ? kNone : static_cast<std::uint32_t>(link));
  put_u16(b, at + 4, link == kNoLink ? 0xFFFF : static_cast<std::uint16_t>(link >> 32));
}

// The word at +6 is not written; it is zero because the file's bytes start out zeroed.
void put_page_header(std::string& b, std::uint32_t logical, std::uint16_t type, std::uint16_t usage) {
  put_u32(b, page_at(logical), logical);
  put_u16(b, page_at(logical) + 4, type);
  put_u16(b, page_at(logical) + 8, usage);
}

std::string plan_slots(Plan95& p) {
  const FileDescription& d = *p.d;
  // A plain slot begins with a two-byte usage word, then the system data if there is any. A
  // compressed slot begins with its link, so nothing precedes it.
  p.prefix = d.compressed ? 0 : (d.system_data ? 2 + kSystemDataSize : 2);
  // A plain record of 100 bytes with a variable part takes 2 + 100 + 6 = 108 bytes, or 112 with
  // variable tails, before the pairs of the linked keys are added.
  std::size_t at = d.compressed ? kPackedSlot
                                 : p.prefix + d.record_length + (d.variable_length ? kLinkSize : 0) +
                                       (d.variable_tails ? 4 : 0);
  p.keys.assign(d.keys.size(), KeyPlan{});
  for (std::size_t k = 0; k < d.keys.size(); ++k) {
    // A key that allows duplicates gets eight bytes at the end of the slot, for the addresses of
    // the previous and next record with the same value. The offset counts from the start of the
    // slot, prefix included.
    if ((d.keys[k].flags & kKeyDuplicates) == 0) continue;
    p.keys[k].linked = true;
    p.keys[k].pair_offset = static_cast<std::uint16_t>(at);
    at += 8;
  }
  p.slot_length = at;
  // This also keeps slots_per_page at 1 or more, and the code below divides by it.
  if (p.slot_length + kSlotsAt > kPageSize) return "a record slot does not fit a page";
  // With slots of 108 bytes, 4086 / 108 gives 37 a page. The loop then finds the smallest number
  // of bits that can tell them apart, here 6, since 32 is too few and 64 is enough.
  p.slots_per_page = (kPageSize - kSlotsAt) / p.slot_length;
  while ((std::size_t{1} << p.slot_bits) < p.slots_per_page) ++p.slot_bits;
  for (std::size_t r = 0; r < p.records.size(); ++r) {
    p.slots.push_back(r);
    // With free_slot_every at 3, a free slot follows the third record, the sixth and so on. The
    // test for 0 comes first because the remainder would otherwise divide by zero.
    if (d.free_slot_every != 0 && (r + 1) % d.free_slot_every == 0) p.slots.push_back(kFreeSlot);
  }
  if (d.placement != Placement::kInsertionOrder) std::reverse(p.slots.begin(), p.slots.end());
  // Rounds up, so 75 slots at 37 a page need 3 pages. An empty file still gets one data page.
  p.data_pages = static_cast<std::uint32_t>(std::max<std::size_t>(1, (p.slots.size() + p.slots_per_page - 1) / p.slots_per_page));
  // Addresses come from the final slot order, so this has to follow the reversal above.
  p.address.assign(p.records.size(), kNone);
  for (std::size_t s = 0; s < p.slots.size(); ++s) {
    if (p.slots[s] == kFreeSlot) continue;
    const std::uint32_t page = p.data_first + static_cast<std::uint32_t>(s / p.slots_per_page);
    // With 37 slots a page and 6 bits, slot 40 is number 3 in logical page 2, and its address is 2
    // * 64 + 3 = 131.
    p.address[p.slots[s]] = page << p.slot_bits | static_cast<std::uint32_t>(s % p.slots_per_page);
  }
  return "";
}

// Variable parts, one fragment chain each, every fragment behind the link to the next.
struct Fragment95 {
  std::uint32_t page = 0;  // among the variable pages
  // Counts from 0 in its page and also picks the fragment's entry in the offset table at the
  // page's end.
  std::uint16_t number = 0;
  // An index into Plan95::stored, that is a chain, not a record number.
  std::size_t record = 0;
  // Where this piece starts within the chain's bytes; 0 marks the first piece.
  std::size_t from = 0;
  std::size_t length = 0;
};

// A variable-tail table entry: the chunk's first fragment, then the u32 length of the chunk.
std::string chunk_table(const Plan95& p, std::size_t chain) {
  // Ten bytes a chunk: a link of six and a length of four.
  std::string table(10 * p.table_chunks[chain].size(), '\0');
  for (std::size_t i = 0; i < p.table_chunks[chain].size(); ++i) {
    const std::size_t chunk = p.table_chunks[chain][i];
    // The chunk must have been packed already, or its first link would still read as none. Chunks
    // stand before their table in stored, which ensures it.
    put_link(table, 10 * i, p.first_link[chunk]);
    put_u32(table, 10 * i + 6, static_cast<std::uint32_t>(p.stored[chunk].size()));
  }
  return table;
}

// Fills the variable pages front to back and cuts a chain where a page is full. p.variable_first
// must be set, because the links recorded here hold logical page numbers. Pieces of one chain come
// out next to each other and in order, and write_variable_pages depends on that to link them.
std::vector<Fragment95> pack_fragments(Plan95& p) {
  std::vector<Fragment95> fragments;
  p.first_link.assign(p.stored.size(), kNoLink);
  std::uint32_t page = 0;
  std::size_t used = kFragmentsAt;
  std::uint16_t count = 0;
  bool started = false;
  for (std::size_t r = 0; r < p.stored.size(); ++r) {
    // The table's bytes can be made only now, when its chunks have their places. Its size is final
    // from here on, so it can be cut into fragments like other chains.
    if (!p.table_chunks[r].empty()) p.stored[r] = chunk_table(p, r);
    const std::string& bytes = p.stored[r];
    // An empty chain makes no fragment and keeps kNoLink as its first link.
    for (std::size_t from = 0; from < bytes.size();) {
      // Room for a link, a byte, this fragment's table entry and the end marker.
      const std::size_t table = kPageSize - 2 * (count + 2u);
      // Past this test at least one byte fits behind the link, so the subtraction below cannot
      // wrap and the loop moves on. The limit on count keeps fragment numbers clear of the FFFF
      // that stands for no link. After a new page the loop starts over, to work out the room with
      // count back at 0.
      if (!started || used + kLinkSize + 1 > table || count >= 0xFFF0) {
        if (started) ++page;
        started = true;
        used = kFragmentsAt;
        count = 0;
        continue;
      }
      // On a fresh page table is 4092 and used is 18, so 4092 - 18 - 6 = 4068 bytes fit. A chain
      // of 5000 bytes becomes a piece of 4068 and, on the next page, one of 932.
      const std::size_t n = std::min(bytes.size() - from, table - used - kLinkSize);
      if (from == 0) p.first_link[r] = static_cast<std::uint64_t>(count) << 32 | (p.variable_first + page);
      fragments.push_back({page, count, r, from, n});
      used += kLinkSize + n;
      ++count;
      from += n;
    }
  }
  // page is the index of the last page begun, so the count is one more, or zero if nothing was
  // packed.
  p.variable_pages = started ? page + 1 : 0;
  return fragments;
}

// Replays the packing to find where the fragments lie, since a Fragment95 holds no offset. The
// offsets must grow here exactly as in pack_fragments, by link and length, or the pages would
// overflow.
void write_variable_pages(const Plan95& p, const std::vector<Fragment95>& fragments, std::string& b,
                          FileMap& map) {
  for (std::uint32_t v = 0; v < p.variable_pages; ++v) {
    put_page_header(b, p.variable_first + v, kTypeVariable95, 1);
    put_u32(b, page_at(p.variable_first + v) + 0x0A, kNone);
    put_u16(b, page_at(p.variable_first + v) + 0x0E, 0x00FF);
    map.variable_pages.push_back(p.variable_first + v + kFirstLogicalPhysical);
  }
  map.first_fragments.assign(p.records.size(), 0);
  // The reverse of record_chain. A chunk's chain belongs to no slot directly and keeps
  // records.size() as its mark, so the map gets the first fragment of the table, not of a chunk. A
  // record without fragments stays at 0 in the map.
  std::vector<std::size_t> record_of(p.stored.size(), p.records.size());
  for (std::size_t r = 0; r < p.records.size(); ++r) record_of[p.record_chain[r]] = r;
  std::vector<std::size_t> used(p.variable_pages, kFragmentsAt);
  for (std::size_t f = 0; f < fragments.size(); ++f) {
    const Fragment95& fr = fragments[f];
    const std::uint32_t logical = p.variable_first + fr.page;
    const std::size_t base = page_at(logical);
    const std::size_t at = base + used[fr.page];
    if (fr.from == 0 && record_of[fr.record] < p.records.size()) map.first_fragments[record_of[fr.record]] = at;
    // Neighbours in the list with the same chain number are successive pieces; the last piece of a
    // chain gets the empty link.
    const bool more = f + 1 < fragments.size() && fragments[f + 1].record == fr.record;
    put_link(b, at, more ? (static_cast<std::uint64_t>(fragments[f + 1].number) << 32 |
                            (p.variable_first + fragments[f + 1].page))
                         : kNoLink);
    b.replace(at + kLinkSize, fr.length, p.stored[fr.record].substr(fr.from, fr.length));
    // Entries run down from the page's end. A first fragment of 100 bytes puts its offset 18 at
    // 4094 and the end of the data, 18 + 6 + 100 = 124, at 4092. The next fragment begins at that
    // same 124 and writes the same value there as its own offset.
    put_u16(b, base + kPageSize - 2 - 2 * std::size_t{fr.number}, static_cast<std::uint16_t>(used[fr.page]));
    used[fr.page] += kLinkSize + fr.length;
    put_u16(b, base + kPageSize - 2 - 2 * (std::size_t{fr.number} + 1), static_cast<std::uint16_t>(used[fr.page]));
    put_u16(b, base + kFragmentCountAt, static_cast<std::uint16_t>(fr.number + 1));
  }
}

// The link a slot stores: to the variable part, the packed record or the chunk table, whichever
// chain the record was given. It is kNoLink if that chain is empty.
std::uint64_t variable_link(const Plan95& p, std::size_t r) { return p.first_link[p.record_chain[r]]; }

// Needs the chains' first links, the addresses and the key groups to be final, because the slots
// store all three.
void write_data_pages(const Plan95& p, std::string& b, FileMap& map) {
  const FileDescription& d = *p.d;
  for (std::uint32_t i = 0; i < p.data_pages; ++i) {
    put_page_header(b, p.data_first + i, kTypeData95, 0x8000 | 1);
    map.data_pages.push_back(p.data_first + i + kFirstLogicalPhysical);
  }
  map.record_offsets.assign(p.records.size(), 0);
  // Runs over the room of all data pages, not just the planned slots, so that the unused end of
  // the last page is marked free as well.
  for (std::size_t s = 0; s < p.slots_per_page * p.data_pages; ++s) {
    const std::size_t at = page_at(p.data_first + static_cast<std::uint32_t>(s / p.slots_per_page)) +
                           kSlotsAt + (s % p.slots_per_page) * p.slot_length;
    // The bounds test has to come first: past the planned slots there is no entry to read.
    if (s >= p.slots.size() || p.slots[s] == kFreeSlot) {
      map.free_slots.push_back(at);  // prefix 0 and an empty link: free
      if (!d.compressed) put_u32(b, at + 2, kNone);
      continue;
    }
    const std::size_t r = p.slots[s];
    std::string system(kSystemDataSize, '\0');
    // The record number, low byte first, with each byte XORed with 5C, so no two records share a
    // value. Record 0 gives eight bytes 5C; record 1 gives 5D and then seven of 5C.
    for (std::size_t i = 0; i < kSystemDataSize; ++i) system[i] = static_cast<char>((r >> (8 * i)) ^ 0x5C);
    if (d.compressed) {
      // Link, mark, word and system data add up to 6 + 1 + 2 + 8 = 17 bytes, the kPackedSlot that
      // plan_slots reserved. The system data is written here whatever d.system_data says.
      put_link(b, at, variable_link(p, r));
      put_u8(b, at + kLinkSize, 1);
      put_u16(b, at + kLinkSize + 1, 2);
      b.replace(at + kLinkSize + 3, kSystemDataSize, system);
    } else {
      // A usage word of 1 marks the slot as taken; free slots keep the zero the file was filled
      // with.
      put_u16(b, at, 1);
      if (d.system_data) b.replace(at + 2, kSystemDataSize, system);
      b.replace(at + p.prefix, d.record_length, p.records[r].substr(0, d.record_length));
      if (d.variable_length) put_link(b, at + p.prefix + d.record_length, variable_link(p, r));
      if (d.variable_tails) {
        // The length of the whole record, fixed part included, not that of the tail.
        put_u32(b, at + p.prefix + d.record_length + kLinkSize, static_cast<std::uint32_t>(p.records[r].size()));
      }
    }
    // For a compressed record this is the start of the slot, where its link lies.
    map.record_offsets[r] = at + p.prefix;
    for (std::size_t k = 0; k < p.keys.size(); ++k) {
      if (!p.keys[k].linked) continue;
      std::uint32_t previous = kNone;
      std::uint32_t next = kNone;
      // Looks for the record in all groups of the key, so the work grows with the square of the
      // number of records. In a group of records 4, 7 and 9, record 7 gets the addresses of 4 and
      // 9, and record 4 gets none and that of 7. A record left out of the key is not found and
      // keeps none for both.
      for (const KeyGroup& g : p.keys[k].groups) {
        for (std::uint32_t i = g.begin; i < g.end; ++i) {
          if (p.keys[k].order[i] != r) continue;
          if (i > g.begin) previous = p.address[p.keys[k].order[i - 1]];
          if (i + 1 < g.end) next = p.address[p.keys[k].order[i + 1]];
        }
      }
      put_u32(b, at + p.keys[k].pair_offset, previous);
      put_u32(b, at + p.keys[k].pair_offset + 4, next);
    }
  }
}

// Joins the segments in the order of the key. write_v95_file has checked by then that every record
// reaches to the end of its segments.
std::string key_bytes(const KeyDescription& key, std::string_view record) {
  std::string out;
  for (const KeySegment& s : key.segments) out.append(record.substr(s.offset, s.length));
  return out;
}

// Node n of a key goes to the key's first page plus n, the same rule by which write_v95_file
// numbers the pages and sets their types.
void write_index_pages(const Plan95& p, std::string& b, FileMap& map) {
  map.index_pages.assign(p.keys.size(), {});
  for (std::size_t k = 0; k < p.keys.size(); ++k) {
    const KeyPlan& plan = p.keys[k];
    for (std::size_t n = 0; n < plan.nodes.size(); ++n) {
      const IndexNode& node = plan.nodes[n];
      const std::uint32_t logical = plan.first_page + static_cast<std::uint32_t>(n);
      const std::size_t at = page_at(logical);
      put_page_header(b, logical, static_cast<std::uint16_t>(kTypeIndex95 + p.trees[k]), 1);
      map.index_pages[k].push_back(logical + kFirstLogicalPhysical);
      put_u16(b, at + kIndexCountAt, static_cast<std::uint16_t>(node.entries.size()));
      // Children are node numbers within the key, so the first page is added to get a logical
      // page. A node without children is a leaf and gets none throughout.
      auto child = [&](std::size_t i) { return node.children.empty() ? kNone : plan.first_page + node.children[i]; };
      // An inner node has one child more than it has entries. This last one goes into the page
      // header, the others each in front of an entry.
      put_u32(b, at + kIndexRightAt, child(node.entries.size()));
      for (std::size_t e = 0; e < node.entries.size(); ++e) {
        const KeyGroup& g = plan.groups[node.entries[e]];
        const std::size_t entry = at + kIndexEntriesAt + e * plan.entry_length;
        put_u32(b, entry, child(e));
        // One entry serves the whole group, with the key bytes of its first record. Others in the
        // group compare equal but may differ in bytes, such as those behind the NUL of a
        // zero-terminated text.
        b.replace(entry + 4, plan.key_length, key_bytes(p.d->keys[k], p.records[plan.order[g.begin]]));
        put_u32(b, entry + 4 + plan.key_length, p.address[plan.order[g.begin]]);
        // A linked key also names the last record of the group, so the chain of duplicates can be
        // entered from either end. A group of one names the same record twice.
        if (plan.linked) put_u32(b, entry + 8 + plan.key_length, p.address[plan.order[g.end - 1]]);
      }
    }
  }
}

// Fills one 36-byte segment entry. What concerns the key as a whole goes into its first segment,
// while entry length, entries a page and pair offset are repeated in all of them.
void put_segment(const Plan95& p, std::string& b, std::size_t at, std::size_t k, std::size_t i) {
  const KeyDescription& key = p.d->keys[k];
  const KeyPlan& plan = p.keys[k];
  const KeySegment& s = key.segments[i];
  if (i == 0) {
    put_u32(b, at, plan.nodes.empty() ? kNone : plan.first_page);
    // Counts the distinct values of the key, not its records.
    put_sw32(b, at + 4, static_cast<std::uint32_t>(plan.groups.size()));
    put_u16(b, at + 0x0A, plan.key_length);
    put_u16(b, at + 0x1E, 0x0080);
  }
  std::uint16_t flags = static_cast<std::uint16_t>(key.flags | s.flags | 0x0100);
  // Set on all segments but the last, which tells a reader that the key goes on in the next entry.
  if (i + 1 < key.segments.size()) flags |= 0x0010;
  put_u16(b, at + 8, flags);
  put_u16(b, at + 0x0C, plan.entry_length);
  put_u16(b, at + 0x0E, plan.per_page);
  put_u16(b, at + 0x10, static_cast<std::uint16_t>(plan.per_page / 2));
  put_u16(b, at + 0x12, plan.linked ? plan.pair_offset : 0);
  // Segment offsets are kept from the start of the slot: offset 4 becomes 6 behind the usage word,
  // or 14 with system data too. The pair offset needs no such shift.
  put_u16(b, at + 0x14, static_cast<std::uint16_t>(s.offset + p.prefix));
  put_u16(b, at + 0x16, s.length);
  put_u8(b, at + 0x18, p.trees[k]);
  put_u8(b, at + 0x1C, static_cast<std::uint8_t>(s.type));
  put_u8(b, at + 0x1D, s.null_value);
}

// fcr is the byte offset of the copy. Both copies come from the same plan and differ just in usage
// and record count. Fields not written here rely on the file being zeroed.
void write_header_copy(const Plan95& p, std::string& b, std::size_t fcr, std::uint32_t usage,
                       std::uint32_t count) {
  const FileDescription& d = *p.d;
  // The length is given because the text holds NULs, at which a plain literal would end.
  b.replace(fcr, 4, std::string("FC\0\0", 4));
  put_u32(b, fcr + 4, 0x43);
  put_u32(b, fcr + 8, usage);
  put_u16(b, fcr + 0x14, static_cast<std::uint16_t>(d.keys.size()));
  put_u16(b, fcr + 0x16, d.compressed ? 0 : d.record_length);
  put_u16(b, fcr + 0x18, static_cast<std::uint16_t>(p.slot_length));
  put_sw32(b, fcr + 0x1A, count);
  put_sw32(b, fcr + 0x26, p.logical_pages);
  put_u8(b, fcr + 0x2B, kPageSize / 256);
  if (d.owner) {
    const std::array<std::uint8_t, 8> key = owner_key(d.owner_name);
    for (std::size_t i = 0; i < key.size(); ++i) put_u8(b, fcr + 0x2E + i, key[i]);
    put_u8(b, fcr + 0x37, d.owner_access);
  }
  if (d.variable_length || d.compressed) put_u8(b, fcr + 0x38, 0xFF);
  put_u16(b, fcr + 0x4A, d.owner ? 0xF6B0 : 0x0950);
  put_u16(b, fcr + 0x50, kPageSize);
  put_u32(b, fcr + 0x52, p.logical_pages);
  std::uint16_t linked = 0;
  std::size_t segments = 0;
  for (std::size_t k = 0; k < p.keys.size(); ++k) {
    segments += d.keys[k].segments.size();
    // The increment runs for every linked key, but only the first one finds 0 and stores its
    // offset. Afterwards linked holds their number, which goes to +74.
    if (p.keys[k].linked && linked++ == 0) put_u16(b, fcr + 0x72, p.keys[k].pair_offset);
  }
  put_u16(b, fcr + 0x74, linked);
  put_u8(b, fcr + 0x76, static_cast<std::uint8_t>(d.keys.size()));
  put_u16(b, fcr + 0x78, static_cast<std::uint16_t>(segments));
  put_u16(b, fcr + 0x7A, kKeyTableAt);
  put_u32(b, fcr + 0xA0, kNone);
  // The number of the last variable page itself, hence the minus one.
  put_u32(b, fcr + 0xA4, p.variable_pages == 0 ? kNone : p.variable_first + p.variable_pages - 1);
  for (std::size_t at = 0xA8; at < 0x15C; ++at) put_u8(b, fcr + at, 0xFF);
  put_u8(b, fcr + 0x15D, d.system_data ? 3 : 0);
  put_u8(b, fcr + 0x15E, d.variable_tails ? 0x08 : 0);
  put_u8(b, fcr + 0x15F, p.slot_bits);
  if (d.system_data) {
    // The system key: 8 bytes of unsigned binary at the slot's system data, always unique.
    put_u32(b, fcr + kSystemKeyAt, kNone);
    put_u16(b, fcr + kSystemKeyAt + 8, 0x0104);
    put_u16(b, fcr + kSystemKeyAt + 0x0A, 8);
    // The entry length, by the rule for unique keys: 8 bytes of key and 8 for child page and
    // address.
    put_u16(b, fcr + kSystemKeyAt + 0x0C, 16);
    put_u16(b, fcr + kSystemKeyAt + 0x16, 8);
    // Must agree with p.trees: the system key is either tree 0, with the user keys moved up by
    // one, or comes after the last user key.
    put_u8(b, fcr + kSystemKeyAt + 0x18, d.system_key_tree_first ? 0 : static_cast<std::uint8_t>(d.keys.size()));
    put_u8(b, fcr + kSystemKeyAt + 0x1C, 14);
  }
  std::size_t at = kKeysAt;
  for (std::size_t k = 0; k < d.keys.size(); ++k) {
    // Holds the offset of the key's first segment from the start of the header copy. If key 0 has
    // two segments, key 1 starts at 198 + 48 = 1E0, all in hex.
    put_u16(b, fcr + kKeyTableAt + 2 * k, static_cast<std::uint16_t>(at));
    for (std::size_t i = 0; i < d.keys[k].segments.size(); ++i, at += kSegmentSize) put_segment(p, b, fcr + at, k, i);
  }
}

void write_page_table(const Plan95& p, std::string& b, std::size_t at, std::uint32_t usage, bool stale) {
  b.replace(at, 5, std::string("\x01\0\0PP", 5));
  put_u32(b, at + 8, usage);
  // Page 1 has the first entry, since there is no logical page 0. Entries beyond the last page in
  // use are marked FFFFFFFE.
  for (std::uint32_t l = 1; l < 957; ++l) {
    const std::size_t entry = at + kPatEntriesAt + 8 * std::size_t{l - 1};
    if (l >= p.logical_pages) {
      put_u32(b, entry, 0xFFFFFFFE);
      continue;
    }
    // A copy from an update never finished names other pages for the data.
    const bool moved = stale && p.types[l] == kTypeData95;
    // A stale copy shifts the data pages by one physical page; variable and index pages keep their
    // true places.
    put_u32(b, entry, moved ? l + kFirstLogicalPhysical + 1 : l + kFirstLogicalPhysical);
    put_u16(b, entry + 4, p.types[l]);
    put_u16(b, entry + 6, 1);
  }
}

}  // namespace

// Plans the whole file first and writes afterwards. Every refusal returns its message before file
// is touched; an empty string means success.
std::string write_v95_file(const FileDescription& d, std::span<const std::string_view> records,
                           WrittenFile& file) {
  if (d.page_size != kPageSize) return "9.5 files are written with 4096-byte pages only";
  Plan95 p;
  p.d = &d;
  p.records = records;
  if (std::string wrong = plan_slots(p); !wrong.empty()) return wrong;
  Layout layout;  // for the key plans: page size and records
  layout.description = &d;
  layout.records = records;
  layout.page_size = kPageSize;
  for (std::size_t k = 0; k < d.keys.size(); ++k) {
    KeyPlan& plan = p.keys[k];
    plan.key_length = static_cast<std::uint16_t>(key_length(d.keys[k]));
    // The two parts beside the key are the child page and the record address, 8 bytes, plus the
    // last address for a linked key. A 4-byte key gives entries of 12 or 16 bytes, so 4080 / 12 =
    // 340 or 255 a page.
    plan.entry_length = static_cast<std::uint16_t>(plan.key_length + (plan.linked ? 12 : 8));
    plan.per_page = static_cast<std::uint16_t>((kPageSize - kIndexEntriesAt) / plan.entry_length);
    for (std::uint32_t r = 0; r < records.size(); ++r) {
      for (const KeySegment& s : d.keys[k].segments) {
        // Has to come before the key is compared or copied, as both read the segments from the
        // record.
        if (s.offset + s.length > records[r].size()) return "a record ends before its keys";
      }
      if (!key_left_out(d.keys[k], records[r])) plan.order.push_back(r);
    }
    // Stable, so records of equal value stay in the order of insertion, which becomes the order of
    // the duplicate chain.
    std::stable_sort(plan.order.begin(), plan.order.end(), [&](std::uint32_t a, std::uint32_t b) {
      return compare_keys(d, d.keys[k], records[a], records[b]) < 0;
    });
    for (std::uint32_t i = 0; i < plan.order.size(); ++i) {
      // Equal values are neighbours after the sort, so comparing with the one before is enough.
      // Values 5, 5, 8 give the groups 0 to 2 and 2 to 3, the end not included. For a key without
      // links the second 5 is refused.
      if (i > 0 && compare_keys(d, d.keys[k], records[plan.order[i - 1]], records[plan.order[i]]) == 0) {
        if (!plan.linked) return "two records have one value of a unique key";
        plan.groups.back().end = i + 1;
        continue;
      }
      plan.groups.push_back(KeyGroup{i, i + 1});
    }
    plan.nodes = shape_btree(plan.groups.size(), plan.per_page);
    p.trees.push_back(static_cast<std::uint8_t>(k + (d.system_data && d.system_key_tree_first ? 1 : 0)));
  }
  // A chunk size of 0 would keep the loop that cuts the tails from ever advancing.
  if (d.variable_tails && (!d.variable_length || d.compressed || d.tail_chunk == 0)) {
    return "variable-tail tables need variable-length records, not compressed, and a chunk size";
  }
  for (std::size_t r = 0; r < records.size(); ++r) {
    if (d.variable_tails) {
      const std::string_view tail = records[r].substr(d.record_length);
      std::vector<std::size_t> chunks;
      // A tail of 2500 bytes with chunks of 1000 becomes chains of 1000, 1000 and 500 bytes,
      // followed by a table chain of 30. An empty tail has no chunks, so its table chain stays
      // empty and the slot gets no link.
      for (std::size_t from = 0; from < tail.size(); from += d.tail_chunk) {
        chunks.push_back(p.stored.size());
        p.stored.emplace_back(tail.substr(from, d.tail_chunk));
        p.table_chunks.emplace_back();
      }
      p.table_chunks.push_back(chunks);
    } else {
      p.table_chunks.emplace_back();
    }
    // Taken before the push below, so it is the number of the chain about to be added. With
    // variable tails that chain is an empty placeholder which pack_fragments fills with the table.
    p.record_chain.push_back(p.stored.size());
    if (d.compressed) {
      p.stored.push_back(pack_record(records[r]));
    } else {
      p.stored.emplace_back(d.variable_length && !d.variable_tails ? records[r].substr(d.record_length) : std::string_view());
    }
  }
  // From here the order matters: variable pages follow the data pages, and index pages can be
  // numbered only when packing has shown how many variable pages there are.
  p.variable_first = p.data_first + p.data_pages;
  const std::vector<Fragment95> fragments = pack_fragments(p);
  std::uint32_t next = p.variable_first + p.variable_pages;
  for (KeyPlan& plan : p.keys) {
    plan.first_page = next;
    next += static_cast<std::uint32_t>(plan.nodes.size());
  }
  p.logical_pages = next;
  // logical_pages is the highest number plus one, so 957 still means pages 1 to 956, as many as
  // write_page_table has entries for.
  if (p.logical_pages > 957) return "a 9.5 file of more than 956 logical pages is not written";
  p.types.assign(next, 0);
  for (std::uint32_t l = p.data_first; l < p.variable_first; ++l) p.types[l] = kTypeData95;
  for (std::uint32_t l = p.variable_first; l < p.variable_first + p.variable_pages; ++l) p.types[l] = kTypeVariable95;
  for (std::size_t k = 0; k < p.keys.size(); ++k) {
    for (std::size_t n = 0; n < p.keys[k].nodes.size(); ++n) {
      p.types[p.keys[k].first_page + n] = static_cast<std::uint16_t>(kTypeIndex95 + p.trees[k]);
    }
  }
  // The offset of the page after the last is the size of the file. The zero fill matters, as the
  // writers skip fields and free slots that are to be zero.
  file.bytes.assign(page_at(p.logical_pages), '\0');
  file.map = FileMap{};
  file.map.page_size = kPageSize;
  write_data_pages(p, file.bytes, file.map);
  write_variable_pages(p, fragments, file.bytes, file.map);
  write_index_pages(p, file.bytes, file.map);
  const auto count = static_cast<std::uint32_t>(records.size());
  write_header_copy(p, file.bytes, 0, kCurrentUsage, count);
  // The older copy has usage 12 and one record fewer, as before the last insertion. The test for 0
  // keeps the unsigned count from wrapping.
  write_header_copy(p, file.bytes, 2 * kPageSize, kCurrentUsage - 1, count == 0 ? 0 : count - 1);
  file.map.current_fcr_page = 0;
  file.map.older_fcr_page = 2;
  write_page_table(p, file.bytes, kPatPhysical[0] * std::size_t{kPageSize}, kCurrentUsage, false);
  // The second copy is normally the older one, usage 12. With newer_page_table it gets usage 14
  // and the shifted data pages, while the map goes on naming the first copy as current.
  write_page_table(p, file.bytes, kPatPhysical[1] * std::size_t{kPageSize},
                   d.newer_page_table ? kCurrentUsage + 1 : kCurrentUsage - 1, d.newer_page_table);
  file.map.current_pat_pages = {kPatPhysical[0], kPatPhysical[0] + 1};
  file.map.older_pat_pages = {kPatPhysical[1], kPatPhysical[1] + 1};
  return "";
}

}  // namespace medrefs::writer::detail
