// 6.x header copies: a copy of zeros is one never written, and the other copy is the header
// when it is sound; two copies of zeros, or zeros beside a damaged copy, are refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/status.h"
#include "tests/support/record_reading.h"
#include "writer/record_writer.h"

namespace medrefs::writer {
namespace {

// Each layout is written as a 6.x file in memory, has header pages overwritten, and is read back
// through the engine. The writer's map says which page holds the current header copy and which the
// older one, so the same steps serve files with the current copy on either page. One test blanks
// the older copy and expects the same records as from the intact file; the other leaves no
// acceptable pair of copies and expects a status other than success.
struct Layout {
  const char* name;
  std::uint16_t page_size;
  bool compressed;
  std::size_t count;
  bool current_first;  // the current header copy on page 0
};

const Layout kLayouts[] = {
    {"plain, 1024-byte pages, current copy first", 1024, false, 300, true},
    {"plain, 4096-byte pages, current copy second", 4096, false, 300, false},
    {"plain, 512-byte pages, empty", 512, false, 0, true},
    {"compressed, 1024-byte pages, empty", 1024, true, 0, true},
    {"compressed, 2048-byte pages, empty, current copy second", 2048, true, 0, false},
};

WrittenFile write(const Layout& l) {
  SCOPED_TRACE(l.name);
  FileDescription d;
  d.format = FileFormat::kV6;
  d.version = 0x0600;
  d.page_size = l.page_size;
  d.record_length = 16;
  d.compressed = l.compressed;
  d.current_fcr_first = l.current_first;
  KeyDescription key0;
  key0.segments.push_back({0, 4, KeyType::kUnsignedBinary});
  d.keys = {key0};
  d.placement = Placement::kScattered;
  std::vector<std::string> records;
  // Keys run downward as records are added, so delivery in key order differs from the order given
  // to the writer. They are stored low byte first: with 300 records the first key is 300, bytes 2C
  // 01 00 00.
  for (std::size_t i = 0; i < l.count; ++i) {
    std::string r(16, '.');
    const auto key = static_cast<std::uint32_t>(l.count - i);
    for (int b = 0; b < 4; ++b) r[b] = static_cast<char>(key >> (8 * b) & 0xFF);
    records.push_back(r);
  }
  return write_for_test(d, records);
}

void zero_page(std::string& bytes, std::uint32_t page, std::uint16_t page_size) {
  bytes.replace(std::size_t{page} * page_size, page_size, page_size, '\0');
}

TEST(HeaderCopies, ACopyOfZerosLeavesTheOtherCopyAsTheHeader) {
  for (const Layout& l : kLayouts) {
    SCOPED_TRACE(l.name);
    const WrittenFile file = write(l);
    // The intact read is the baseline, so a failure after zeroing can only come from the zeroed
    // page.
    const ReadBack intact = read_back(file.bytes);
    ASSERT_EQ(intact.status, kStatusSuccess);
    ASSERT_EQ(intact.records.size(), l.count);
    std::string zeroed = file.bytes;
    zero_page(zeroed, file.map.older_fcr_page, l.page_size);
    const ReadBack read = read_back(zeroed);
    EXPECT_EQ(read.status, kStatusSuccess);
    EXPECT_EQ(first_difference(intact.records, read.records), "");
  }
}

TEST(HeaderCopies, ZerosBesideNoSoundCopyAreRefused) {
  for (const Layout& l : kLayouts) {
    SCOPED_TRACE(l.name);
    const WrittenFile file = write(l);
    const std::uint32_t current = file.map.current_fcr_page;
    const std::uint32_t older = file.map.older_fcr_page;
    std::string both = file.bytes;
    zero_page(both, 0, l.page_size);
    zero_page(both, 1, l.page_size);
    EXPECT_NE(read_back(both).status, kStatusSuccess) << "both copies of zeros";
    std::string damaged = file.bytes;
    zero_page(damaged, older, l.page_size);
    damaged[std::size_t{current} * l.page_size] = 'X';  // the signature
    EXPECT_NE(read_back(damaged).status, kStatusSuccess) << "zeros beside a damaged copy";
    std::string almost = file.bytes;
    zero_page(almost, older, l.page_size);
    // A single nonzero byte at the page's end means the copy no longer counts as never written, so
    // the file is refused although its current copy is untouched. With 1024-byte pages and the
    // older copy on page 1, that byte is at 2047.
    almost[std::size_t{older} * l.page_size + l.page_size - 1] = 1;
    EXPECT_NE(read_back(almost).status, kStatusSuccess) << "a copy of zeros but its last byte";
  }
}

}  // namespace
}  // namespace medrefs::writer
