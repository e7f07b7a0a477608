/*
 * Builds files that strain a reader of chains, indexes and headers. Each builder describes a file,
 * lets the writer produce a sound one, and then overwrites chosen bytes at places taken from the
 * map the writer returns with it. The damage must therefore come after the write, and it relies on
 * the map matching the bytes. Random choices come from a seed given by the caller. SparseBytes
 * stands apart: it serves a huge file without holding it in memory.
 */
#include "tests/support/hostile_files.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

#include "writer/record_writer.h"

namespace medrefs::testing {
namespace {

using writer::FileDescription;
using writer::WrittenFile;

constexpr std::uint32_t kNone = 0xFFFFFFFF;
constexpr std::size_t kLargePage = 4096;
constexpr std::size_t kSmallPage = 512;

void put_u16(std::string& b, std::size_t at, std::uint32_t v) {
  b.at(at) = static_cast<char>(v & 0xFF);
  b.at(at + 1) = static_cast<char>((v >> 8) & 0xFF);
}
void put_u32(std::string& b, std::size_t at, std::uint32_t v) {
  put_u16(b, at, v & 0xFFFF);
  put_u16(b, at + 2, v >> 16);
}
// Two 16-bit words, the high one first, as pre-6 counts and addresses are kept.
void put_sw32(std::string& b, std::size_t at, std::uint32_t v) {
  put_u16(b, at, v >> 16);
  put_u16(b, at + 2, v & 0xFFFF);
}
// A link to fragment f of variable page p: bits 16-23 of p, its low 16 bits, then f.
std::uint32_t fragment_link(std::uint32_t page, std::uint32_t f) {
  // Page 0x012345 with fragment 2 gives 0x02234501: the page's high byte lands lowest, its low
  // word in the middle, the fragment on top.
  return (page >> 16 & 0xFF) | (page & 0xFFFF) << 8 | f << 24;
}

WrittenFile write(const FileDescription& d, const std::vector<std::string>& records) {
  WrittenFile file;
  std::string error;
  // A description the writer refuses ends the test at once, rather than passing on an empty file
  // that would look like a result.
  if (!writer::write_record_file(d, records, file, error)) throw std::runtime_error(error);
  return file;
}

// Keeps the low 32 bits of i, low byte first, which is the order that an unsigned binary key is
// compared in.
std::string key4(std::size_t i) {
  std::string key(4, '\0');
  put_u32(key, 0, static_cast<std::uint32_t>(i));
  return key;
}

FileDescription variable_file() {
  FileDescription d;
  d.page_size = kLargePage;
  // The fixed part is just the key, so a record's link to its variable part sits 4 bytes into its
  // slot. point_all_records_at counts on this.
  d.record_length = 4;
  d.variable_length = true;
  d.keys = {{{{0, 4, writer::KeyType::kUnsignedBinary}}, 0}};
  return d;
}

// Every record's variable part starts at link.
void point_all_records_at(WrittenFile& file, std::uint32_t link) {
  for (std::size_t offset : file.map.record_offsets) put_u32(file.bytes, offset + 4, link);
}

// Key 0's root page holds more entries than a page can.
void damage_key0_index(WrittenFile& file) {
  // The map gives a page number, not an offset, so it is multiplied by the page size.
  const std::size_t root = file.map.index_pages.at(0).at(0);
  put_u16(file.bytes, root * file.map.page_size + 6, 0xFFFF);
}

}  // namespace

std::string shared_empty_fragment_chain(std::size_t records, std::size_t pages, bool circular) {
  std::vector<std::string> rows;
  for (std::size_t i = 0; i < records; ++i) {
    std::string row = key4(i);
    // The first record is long enough to need at least the wanted number of variable pages, since
    // its data alone would fill them without any headers. The other records need only some
    // variable part, as their links are replaced below.
    row.append(i == 0 ? pages * kLargePage : 1, 'v');
    rows.push_back(row);
  }
  WrittenFile file = write(variable_file(), rows);
  const std::vector<std::uint32_t>& chain = file.map.variable_pages;
  if (chain.size() < pages) throw std::runtime_error("too few variable pages");
  // 256 fragments of 4 bytes each, nothing but the link to the next one.
  constexpr std::uint32_t kFragments = 256;
  constexpr std::uint32_t kData = 0x0C;
  for (std::size_t p = 0; p < pages; ++p) {
    const std::size_t at = chain[p] * kLargePage;
    std::fill(file.bytes.begin() + static_cast<std::ptrdiff_t>(at + kData),
              file.bytes.begin() + static_cast<std::ptrdiff_t>(at + kLargePage), '\0');
    put_u16(file.bytes, at + 0x0A, kFragments);
    for (std::uint32_t f = 0; f < kFragments; ++f) {
      // Fragment f links to f + 1 on its page, and fragment 255 to fragment 0 of the next page.
      // With 3 pages a reader follows 768 links and gains no data; a circular chain then starts
      // over.
      std::uint32_t next = fragment_link(chain[p], f + 1);
      if (f + 1 == kFragments) {
        next = p + 1 < pages ? fragment_link(chain[p + 1], 0) : circular ? fragment_link(chain[0], 0) : kNone;
      }
      put_u32(file.bytes, at + kData + 4 * f, next);
      // Fragment places are listed backwards from the page's end: fragment 0 at 4094, fragment 255
      // at 3584.
      put_u16(file.bytes, at + kLargePage - 2 - 2 * f, (kData + 4 * f) | 0x8000);
    }
    // One more entry, at 3582, tells where the last fragment ends: 12 + 4 * 256 = 1036. The
    // fragments and their list stay well apart.
    put_u16(file.bytes, at + kLargePage - 2 - 2 * kFragments, kData + 4 * kFragments);
  }
  point_all_records_at(file, fragment_link(chain[0], 0));
  return file.bytes;
}

std::string long_variable_record(std::size_t bytes) {
  std::string row = key4(0);
  for (std::size_t i = 0; i < bytes; ++i) row += static_cast<char>('a' + i % 26);
  return write(variable_file(), {row}).bytes;
}

std::string shared_long_chain(std::size_t records, std::size_t bytes) {
  std::vector<std::string> rows;
  for (std::size_t i = 0; i < records; ++i) {
    std::string row = key4(i);
    row.append(i == 0 ? bytes : 0, 'w');
    rows.push_back(row);
  }
  WrittenFile file = write(variable_file(), rows);
  std::uint32_t link = 0;
  // Takes the link the writer gave the long record, to be copied into all the others. The bytes
  // are read in the machine's own order, so this needs a little-endian host.
  std::memcpy(&link, file.bytes.data() + file.map.record_offsets[0] + 4, 4);
  point_all_records_at(file, link);
  return file.bytes;
}

std::string tiny_records_broken_index(std::size_t records, std::uint32_t header_count) {
  FileDescription d;
  d.page_size = kSmallPage;
  d.record_length = 4;
  d.keys = {{{{0, 4, writer::KeyType::kUnsignedBinary}}, 0}};
  std::vector<std::string> rows;
  rows.reserve(records);
  // Multiplying by an odd number is a permutation of 32-bit values: the keys are unique and
  // stored far out of their order.
  for (std::size_t i = 0; i < records; ++i) rows.push_back(key4(i * 2654435761u));
  WrittenFile file = write(d, rows);
  damage_key0_index(file);
  if (header_count != 0) put_sw32(file.bytes, 0x1A, header_count);
  return file.bytes;
}

std::string interleaved_free_chain(std::size_t pages, bool circular) {
  FileDescription d;
  d.page_size = kSmallPage;
  d.record_length = 4;
  d.keys = {{{{0, 4, writer::KeyType::kUnsignedBinary}}, 0}};
  // A page gives 6 bytes to its header, which leaves 506 / 4 = 126 slots.
  const std::size_t per_page = (kSmallPage - 6) / 4;
  d.slot_order.assign(pages * per_page, writer::kFreeSlot);
  d.slot_order[0] = 0;
  WrittenFile file = write(d, {key4(7)});
  std::vector<std::size_t> chain = file.map.free_slots;  // a pre-6 slot's address is its offset
  // Sorting by the place within the page puts offsets 1030 and 1542 (both 6) before 1034 (10).
  // Nearly every step then lands on another page, which defeats a reader that keeps only the last
  // page. The sort is stable, so equal places keep the order of the map.
  std::stable_sort(chain.begin(), chain.end(), [](std::size_t a, std::size_t b) {
    return a % kSmallPage < b % kSmallPage;
  });
  for (std::size_t i = 0; i < chain.size(); ++i) {
    const std::size_t next = i + 1 < chain.size() ? chain[i + 1] : circular ? chain[0] : kNone;
    put_sw32(file.bytes, chain[i], static_cast<std::uint32_t>(next));
  }
  put_sw32(file.bytes, 0x10, static_cast<std::uint32_t>(chain.front()));
  return file.bytes;
}

std::string random_free_chain(std::size_t pages, std::uint16_t page_size, ChainEnd end,
                              std::size_t records, std::uint64_t seed) {
  FileDescription d;
  d.page_size = page_size;
  d.record_length = 4;
  d.keys = {{{{0, 4, writer::KeyType::kUnsignedBinary}}, 0}};
  d.slot_order.assign(pages * ((page_size - 6) / 4), writer::kFreeSlot);
  // One generator serves first the slots and then the shuffle; changing the order of the draws
  // changes the file that a seed gives.
  std::mt19937_64 random(seed);
  std::vector<std::string> rows;
  const std::size_t per_page = (page_size - 6) / 4;
  for (std::size_t i = 0; i < records; ++i) {
    // Each record looks like a link to a slot: walks from it run into the chain.
    rows.push_back(key4(page_size * (1 + i % pages) + 6 + 4 * ((i / pages) % per_page)));
    // Each record draws from a stretch of its own, so no two get the same slot. With 1260 slots
    // and 100 records, record 1 falls in 12 to 23 and record 2 in 25 to 36. More records than
    // slots would make the divisor zero.
    d.slot_order[i * d.slot_order.size() / records + random() % (d.slot_order.size() / records)] = i;
  }
  WrittenFile file = write(d, rows);
  if (records > 0) damage_key0_index(file);
  std::vector<std::size_t> chain = file.map.free_slots;
  std::shuffle(chain.begin(), chain.end(), random);
  const std::size_t middle = chain.size() / 2;
  for (std::size_t i = 0; i < chain.size(); ++i) {
    std::uint32_t next = i + 1 < chain.size() ? static_cast<std::uint32_t>(chain[i + 1]) : kNone;
    // The loop closes on the middle slot, so a walk that only watches for a return to the first
    // slot would never end.
    if (end == ChainEnd::kCircle && i + 1 == chain.size()) next = static_cast<std::uint32_t>(chain[middle]);
    // A slot's place on the index root: an address that only a look at its page tells wrong.
    if (end == ChainEnd::kBroken && i == middle) {
      next = static_cast<std::uint32_t>(file.map.index_pages[0][0] * page_size + 6);
    }
    put_sw32(file.bytes, chain[i], next);
  }
  put_sw32(file.bytes, 0x10, static_cast<std::uint32_t>(chain.front()));
  return file.bytes;
}

std::string small_file(bool damaged_index) {
  FileDescription d;
  d.page_size = kSmallPage;
  d.record_length = 8;
  d.keys = {{{{0, 4, writer::KeyType::kUnsignedBinary}}, 0}};
  std::vector<std::string> rows;
  for (std::size_t i = 0; i < 32; ++i) {
    std::string row = key4(i);
    row.append(4, static_cast<char>('A' + i));
    rows.push_back(row);
  }
  WrittenFile file = write(d, rows);
  if (damaged_index) damage_key0_index(file);
  return file.bytes;
}

std::string v6_claiming_pages(std::uint32_t pages) {
  FileDescription d;
  d.format = writer::FileFormat::kV6;
  d.version = 0x0600;
  d.page_size = kLargePage;
  d.record_length = 8;
  d.keys = {{{{0, 4, writer::KeyType::kUnsignedBinary}}, 0}};
  std::vector<std::string> rows;
  for (std::size_t i = 0; i < 32; ++i) {
    std::string row = key4(i);
    row.append(4, static_cast<char>('a' + i));
    rows.push_back(row);
  }
  WrittenFile file = write(d, rows);
  // Only the claim changes; the file keeps its real length, so a reader that sizes its tables by
  // the header asks for far more than is there.
  put_sw32(file.bytes, file.map.current_fcr_page * kLargePage + 0x26, pages);
  return file.bytes;
}

bool SparseBytes::read(std::uint64_t offset, std::uint8_t* out, std::size_t count) {
  // Testing offset first keeps the subtraction from wrapping, where offset + count could overflow.
  // A refused read is not counted.
  if (offset > size_ || count > size_ - offset) return false;
  if (bytes_read_ != nullptr) *bytes_read_ += count;
  std::memset(out, 0, count);
  // A read may straddle the end of head: with 100 bytes in it, 20 bytes from offset 90 are 10 of
  // head and 10 zeros.
  if (offset < head_.size()) {
    const std::size_t n = std::min<std::uint64_t>(count, head_.size() - offset);
    std::memcpy(out, head_.data() + offset, n);
  }
  return true;
}

}  // namespace medrefs::testing
