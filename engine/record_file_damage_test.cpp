// Copies of the real samples cut short, with bytes flipped and with pages swapped: the engine
// must always end with a status, never deliver a record twice, and never deliver more records
// than the file holds. Where the damage only takes records away (a cut, a swap), what it
// delivers is the start of the sound file's records.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/status.h"
#include "tests/support/db_samples.h"

namespace medrefs {
namespace {

using testing::ReadOutcome;

const std::string kSamples = std::string(MEDREFS_SOURCE_DIR) + "/tests/data/samples/";

struct Sample {
  const char* name;
  std::size_t page_size;
};
const Sample kAll[] = {{"MBBSEMU.DAT", 512}, {"VARIABLE.DAT", 512}, {"GALTELA.DAT", 4096}};

void expect_sound_outcome(const std::string& damaged, const std::vector<std::string>& good,
                          bool prefix, const std::string& what) {
  ASSERT_TRUE(testing::damaged_read_is_sound(damaged, good, prefix)) << what;
}

std::vector<std::string> sound_records(const std::string& bytes) {
  const ReadOutcome read = testing::read_all_records(bytes, 1u << 20);
  EXPECT_EQ(read.end_status, kStatusEndOfFile);
  return read.records;
}

TEST(DamagedFile, CutShortAtManyLengths) {
  for (const Sample& s : kAll) {
    const std::string bytes = testing::read_whole_file(kSamples + s.name);
    const std::vector<std::string> good = sound_records(bytes);
    const std::size_t pages = bytes.size() / s.page_size;
    const std::size_t stride = std::max<std::size_t>(1, pages / 60);
    for (std::size_t page = 0; page <= pages; page += stride) {
      for (std::size_t extra : {std::size_t{0}, std::size_t{1}, s.page_size / 2}) {
        const std::size_t length = std::min(bytes.size(), page * s.page_size + extra);
        expect_sound_outcome(bytes.substr(0, length), good, true,
                             std::string(s.name) + " cut at " + std::to_string(length));
      }
    }
  }
}

TEST(DamagedFile, PagesSwapped) {
  std::mt19937 random(4);
  for (const Sample& s : kAll) {
    const std::string bytes = testing::read_whole_file(kSamples + s.name);
    const std::vector<std::string> good = sound_records(bytes);
    const std::size_t pages = bytes.size() / s.page_size;
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    if (pages <= 40) {
      for (std::size_t a = 0; a < pages; ++a) {
        for (std::size_t b = a + 1; b < pages; ++b) pairs.emplace_back(a, b);
      }
    } else {
      for (int i = 0; i < 300; ++i) pairs.emplace_back(random() % pages, random() % pages);
    }
    for (auto [a, b] : pairs) {
      if (a == b) continue;
      std::string damaged = bytes;
      std::swap_ranges(damaged.begin() + static_cast<std::ptrdiff_t>(a * s.page_size),
                       damaged.begin() + static_cast<std::ptrdiff_t>((a + 1) * s.page_size),
                       damaged.begin() + static_cast<std::ptrdiff_t>(b * s.page_size));
      expect_sound_outcome(damaged, good, true,
                           std::string(s.name) + " pages " + std::to_string(a) + " and " +
                               std::to_string(b) + " swapped");
    }
  }
}

// Every byte of the small sample, and of the parts of the others where a wrong byte misleads
// most (the header, the page table, the key-0 index), then bytes anywhere.
TEST(DamagedFile, BytesFlipped) {
  struct Region {
    const char* file;
    std::size_t from;
    std::size_t to;
  };
  const Region regions[] = {
      {"MBBSEMU.DAT", 0, 3072},
      {"VARIABLE.DAT", 0, 0x60},         // the header's fields
      {"VARIABLE.DAT", 0x110, 0x14C},    // its keys
      {"VARIABLE.DAT", 0x1000, 0x1040},  // key 0's root
      {"GALTELA.DAT", 0x1000, 0x1200},   // the current header
      {"GALTELA.DAT", 0x1F10, 0x1F18},   // its key table
      {"GALTELA.DAT", 0x3000, 0x3080},   // the current page table
      {"GALTELA.DAT", 0x1D000, 0x1D100}, // key 0's index
  };
  for (const Region& r : regions) {
    const std::string bytes = testing::read_whole_file(kSamples + r.file);
    const std::vector<std::string> good = sound_records(bytes);
    for (std::size_t at = r.from; at < r.to; ++at) {
      for (int mask : {0xFF, 0x01}) {
        std::string damaged = bytes;
        damaged[at] = static_cast<char>(damaged[at] ^ mask);
        expect_sound_outcome(damaged, good, false,
                             std::string(r.file) + " byte " + std::to_string(at) + " ^ " +
                                 std::to_string(mask));
      }
    }
  }
  std::mt19937 random(7);
  for (const Sample& s : kAll) {
    const std::string bytes = testing::read_whole_file(kSamples + s.name);
    const std::vector<std::string> good = sound_records(bytes);
    for (int i = 0; i < 400; ++i) {
      std::string damaged = bytes;
      const std::size_t at = random() % bytes.size();
      damaged[at] = static_cast<char>(random() & 0xFF);
      expect_sound_outcome(damaged, good, false,
                           std::string(s.name) + " byte " + std::to_string(at) + " set to " +
                               std::to_string(static_cast<unsigned char>(damaged[at])));
    }
  }
}

}  // namespace
}  // namespace medrefs
