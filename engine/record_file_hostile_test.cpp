// Files made to hurt a reader: each must end with its status while the engine's own
// allocations stay within a budget, counted here by replacing the global allocation functions,
// and reading no more of the file than it needs. Time is never measured in a test; the
// hostile-file benchmark (bench/hostile.sh) measures it on full-size copies.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "engine/record_file_engine.h"
#include "engine/status.h"
#include "tests/support/hostile_files.h"
#include "writer/record_writer.h"

namespace {

std::atomic<std::size_t> live_bytes{0};
std::atomic<std::size_t> peak_bytes{0};

void* counted(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  const std::size_t now = live_bytes += malloc_usable_size(p);
  std::size_t peak = peak_bytes;
  while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
  }
  return p;
}

// Buffers that pages are read into start on a memory page.
void* counted_aligned(std::size_t n, std::align_val_t alignment) {
  void* p = nullptr;
  const std::size_t at = std::max(sizeof(void*), static_cast<std::size_t>(alignment));
  if (posix_memalign(&p, at, n == 0 ? 1 : n) != 0) throw std::bad_alloc();
  const std::size_t now = live_bytes += malloc_usable_size(p);
  std::size_t peak = peak_bytes;
  while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
  }
  return p;
}

void uncounted(void* p) {
  if (p == nullptr) return;
  live_bytes -= malloc_usable_size(p);
  std::free(p);
}

}  // namespace

void* operator new(std::size_t n) { return counted(n); }
void* operator new[](std::size_t n) { return counted(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return counted(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t& tag) noexcept { return operator new(n, tag); }
void* operator new(std::size_t n, std::align_val_t a) { return counted_aligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return counted_aligned(n, a); }
void operator delete(void* p, std::align_val_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::align_val_t) noexcept { uncounted(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { uncounted(p); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { uncounted(p); }

namespace medrefs {
namespace {

using engine::EngineOptions;
using engine::EngineRecordFile;

constexpr std::size_t kMiB = 1024 * 1024;
constexpr std::uint64_t kGiB = 1024ull * kMiB;

// What reading a file came to, and what it cost.
struct Outcome {
  std::int16_t open_status = 0;
  std::int16_t end_status = 0;
  std::string why;
  std::vector<std::string> records;  // the first 64
  std::size_t delivered = 0;
  std::size_t peak = 0;             // the most bytes the engine held at once beyond the start
  std::uint64_t bytes_read = 0;     // of a sparse file
};

// Opens the file (a sparse one when size is more than the bytes) and reads every record, with
// records cut to `limit` bytes as the scan takes them.
Outcome read_hostile(std::string bytes, std::uint64_t size, std::size_t limit,
                     const EngineOptions& options = {}) {
  Outcome outcome;
  std::unique_ptr<engine::FileBytes> file_bytes;
  if (size > bytes.size()) {
    file_bytes = std::make_unique<testing::SparseBytes>(std::move(bytes), size, &outcome.bytes_read);
  } else {
    file_bytes = engine::make_memory_bytes(std::move(bytes));
  }
  const std::size_t start = live_bytes;
  peak_bytes = start;
  {
    std::unique_ptr<EngineRecordFile> file;
    engine::EngineOpenReport report;
    outcome.open_status = engine::open_engine(std::move(file_bytes), file, &report, options);
    outcome.why = report.why;
    if (outcome.open_status == kStatusSuccess) {
      file->limit_records(limit);
      std::string record;
      std::int16_t status = file->read_first(record);
      for (; status == kStatusSuccess; status = file->read_next(record)) {
        ++outcome.delivered;
        if (outcome.records.size() < 64) outcome.records.push_back(record);
      }
      outcome.end_status = status;
      outcome.why = file->why();
    }
  }
  outcome.peak = peak_bytes - start;
  return outcome;
}

struct Case {
  const char* name;
  std::function<std::string()> make;
  std::uint64_t size;       // the file's length when it is sparse, else 0
  std::int16_t open_status;
  std::int16_t end_status;  // of the reads, when the open succeeds
  std::size_t records;      // delivered before the end
  const char* why;          // in the message, when it fails
  std::size_t budget;       // the most the engine may hold
};

TEST(HostileFile, EachEndsWithItsStatusWithinItsMemory) {
  using namespace testing;  // NOLINT(google-build-using-namespace)
  const Case cases[] = {
      {"records sharing a chain of empty fragments", [] { return shared_empty_fragment_chain(3, 4); },
       0, kStatusSuccess, kStatusIoError, 1, "runs into a fragment of another record", kMiB},
      {"a chain of empty fragments in a circle", [] { return shared_empty_fragment_chain(1, 3, true); },
       0, kStatusSuccess, kStatusIoError, 0, "runs in a circle", kMiB},
      {"records sharing one long chain", [] { return shared_long_chain(3, 2 * kMiB); }, 0,
       kStatusSuccess, kStatusIoError, 1, "runs into a fragment of another record", kMiB},
      {"a record as long as the file", [] { return long_variable_record(8 * kMiB); }, 0,
       kStatusSuccess, kStatusEndOfFile, 1, "", kMiB},
      {"a deleted-record chain from page to page", [] { return interleaved_free_chain(4000); }, 0,
       kStatusSuccess, kStatusEndOfFile, 1, "", kMiB},
      {"a deleted-record chain in a circle", [] { return interleaved_free_chain(40, true); }, 0,
       kStatusIoError, 0, 0, "the chain of deleted records runs in a circle", kMiB},
      {"a sound file sparse to 1 TB", [] { return small_file(false); }, 1024 * kGiB,
       kStatusSuccess, kStatusEndOfFile, 32, "", kMiB},
      {"a 6.x header claiming 2^28 pages", [] { return v6_claiming_pages(1u << 28); }, 1024 * kGiB,
       kStatusIoError, 0, 0, "page allocation table page", kMiB},
      {"tiny records whose header counts 2^31 - 1",
       [] { return tiny_records_broken_index(100000, 0x7FFFFFFF); }, 0, kStatusIoError, 0, 0,
       "the header counts 2147483647 records", kMiB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = read_hostile(c.make(), c.size, 128);
    EXPECT_EQ(outcome.open_status, c.open_status) << outcome.why;
    if (c.open_status == kStatusSuccess) {
      EXPECT_EQ(outcome.end_status, c.end_status) << outcome.why;
      EXPECT_EQ(outcome.records.size(), c.records);
    }
    EXPECT_NE(outcome.why.find(c.why), std::string::npos) << outcome.why;
    EXPECT_LE(outcome.peak, c.budget);
    for (const std::string& record : outcome.records) EXPECT_LE(record.size(), 129u);
  }
}

// A deleted-record chain costs a few dozen reads of the file whatever its order: link by link, a
// chain that jumps between pages reads a page for nearly every slot, some five hundred times a
// file of 4096-byte pages.
TEST(HostileFile, ADeletedRecordChainCostsAFewReadsOfTheFileWhateverItsOrder) {
  using testing::ChainEnd;
  struct ChainCase {
    const char* name;
    std::function<std::string()> make;
    std::int16_t open_status;
    std::size_t records;
    const char* why;
    std::uint64_t files_read = 128;  // the most bytes read, in lengths of the file
    std::size_t budget = kMiB;
  };
  const ChainCase cases[] = {
      {"shuffled, 512-byte pages", [] { return testing::random_free_chain(2000, 512); }, kStatusSuccess, 0, ""},
      {"shuffled, 4096-byte pages", [] { return testing::random_free_chain(250, 4096); }, kStatusSuccess, 0, ""},
      {"shuffled among records read from the data pages",
       [] { return testing::random_free_chain(250, 4096, ChainEnd::kSound, 3000); }, kStatusSuccess, 3000, "",
       // Walks from the records run into the chain: the chain is walked twice, and the order
       // rebuilt from the data pages holds the records' keys.
       256, 4 * kMiB},
      {"shuffled, into a circle", [] { return testing::random_free_chain(250, 4096, ChainEnd::kCircle); },
       kStatusIoError, 0, "the chain of deleted records runs in a circle"},
      {"shuffled, into an index page", [] { return testing::random_free_chain(250, 4096, ChainEnd::kBroken); },
       kStatusIoError, 0, "the chain of deleted records is broken"},
      {"from page to page", [] { return testing::interleaved_free_chain(4000); }, kStatusSuccess, 1, ""},
      {"from page to page, into a circle", [] { return testing::interleaved_free_chain(2000, true); },
       kStatusIoError, 0, "the chain of deleted records runs in a circle"},
  };
  for (const ChainCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = c.make();
    const std::uint64_t size = bytes.size();
    // One byte more than the file: read through reads that are counted.
    const Outcome outcome = read_hostile(std::move(bytes), size + 1, 128);
    ASSERT_EQ(outcome.open_status, c.open_status) << outcome.why;
    EXPECT_NE(outcome.why.find(c.why), std::string::npos) << outcome.why;
    if (c.open_status == kStatusSuccess) {
      EXPECT_EQ(outcome.end_status, kStatusEndOfFile) << outcome.why;
      EXPECT_EQ(outcome.delivered, c.records);
    }
    EXPECT_LE(outcome.bytes_read, c.files_read * size);
    EXPECT_LE(outcome.peak, c.budget);
  }
}

// A file sparse far past the pages its header counts: the order is rebuilt from the data pages
// without reading the zeros behind them.
TEST(HostileFile, ASparseFileWithADamagedIndexIsReadOnlyAsFarAsItsHeaderCounts) {
  const Outcome outcome = read_hostile(testing::small_file(true), kGiB, 128);
  ASSERT_EQ(outcome.open_status, kStatusSuccess) << outcome.why;
  EXPECT_EQ(outcome.end_status, kStatusEndOfFile);
  EXPECT_EQ(outcome.records.size(), 32u);
  EXPECT_LE(outcome.bytes_read, kMiB);
}

TEST(HostileFile, ALongRecordCutForTheScanIsLongerByOneByte) {
  std::string bytes = testing::long_variable_record(300);
  const Outcome cut = read_hostile(bytes, 0, 128);
  ASSERT_EQ(cut.records.size(), 1u);
  EXPECT_EQ(cut.records[0].size(), 129u);
  const Outcome exact = read_hostile(bytes, 0, 304);
  ASSERT_EQ(exact.records.size(), 1u);
  EXPECT_EQ(exact.records[0].size(), 304u);
  EXPECT_EQ(exact.records[0].substr(0, 129), cut.records[0]);
}

// The rest of a cut record comes piece by piece, as dump writes it, never held whole.
TEST(HostileFile, ALongRecordIsReadOnInPieces) {
  constexpr std::size_t kLength = 8 * kMiB;
  std::unique_ptr<EngineRecordFile> file;
  ASSERT_EQ(engine::open_engine(engine::make_memory_bytes(testing::long_variable_record(kLength)),
                                file, nullptr),
            kStatusSuccess);
  const std::size_t start = live_bytes;
  peak_bytes = start;
  file->limit_records(64 * 1024);
  std::string record;
  ASSERT_EQ(file->read_first(record), kStatusSuccess);
  std::size_t length = record.size();
  bool in_order = record.substr(4, 3) == "abc";
  std::string piece;
  while (file->read_on(piece, 64 * 1024) == kStatusSuccess && !piece.empty()) {
    in_order = in_order && piece[0] == static_cast<char>('a' + (length - 4) % 26);
    length += piece.size();
  }
  EXPECT_EQ(length, kLength + 4);
  EXPECT_TRUE(in_order);
  EXPECT_LE(peak_bytes - start, kMiB);
  EXPECT_EQ(file->read_next(record), kStatusEndOfFile);
}

// Many tiny records behind a damaged index: ordered in as many passes as the memory allowed
// for it needs, or refused when that would take too many.
TEST(HostileFile, TinyRecordsBehindADamagedIndexAreOrderedWithinTheMemoryAllowed) {
  constexpr std::size_t kRecords = 200000;
  const std::string bytes = testing::tiny_records_broken_index(kRecords);
  struct Budget {
    std::size_t order_bytes;
    std::int16_t open_status;
  };
  for (const Budget b : {Budget{kRecords * 18, kStatusSuccess}, Budget{kRecords * 10, kStatusSuccess},
                         Budget{kRecords * 16 / 3, kStatusIoError}}) {
    SCOPED_TRACE(b.order_bytes);
    EngineOptions options;
    options.order_bytes = b.order_bytes;
    std::unique_ptr<EngineRecordFile> file;
    engine::EngineOpenReport report;
    std::unique_ptr<engine::FileBytes> copy = engine::make_memory_bytes(bytes);
    const std::size_t start = live_bytes;
    peak_bytes = start;
    ASSERT_EQ(engine::open_engine(std::move(copy), file, &report, options), b.open_status);
    if (b.open_status != kStatusSuccess) {
      EXPECT_NE(report.why.find("passes"), std::string::npos) << report.why;
      continue;
    }
    std::string record;
    std::string previous;
    std::size_t count = 0;
    bool ascending = true;
    std::int16_t status = file->read_first(record);
    for (; status == kStatusSuccess; status = file->read_next(record)) {
      const std::uint32_t key = static_cast<std::uint32_t>(static_cast<std::uint8_t>(record[0])) |
                                static_cast<std::uint32_t>(static_cast<std::uint8_t>(record[1])) << 8 |
                                static_cast<std::uint32_t>(static_cast<std::uint8_t>(record[2])) << 16 |
                                static_cast<std::uint32_t>(static_cast<std::uint8_t>(record[3])) << 24;
      std::string sortable(4, '\0');
      for (int i = 0; i < 4; ++i) sortable[static_cast<std::size_t>(i)] = static_cast<char>(key >> (24 - 8 * i));
      ascending = ascending && (count == 0 || previous < sortable);
      previous = sortable;
      ++count;
    }
    EXPECT_EQ(status, kStatusEndOfFile) << file->why();
    EXPECT_EQ(count, kRecords);
    EXPECT_TRUE(ascending);
    EXPECT_LE(peak_bytes - start, b.order_bytes + 4 * kMiB);
  }
}

// Equal keys come in the order of their slots however many passes the order takes, also when
// a run of them spans two passes.
TEST(HostileFile, AnOrderRebuiltInTwoPassesIsTheOrderRebuiltInOne) {
  writer::FileDescription d;
  d.record_length = 8;
  d.keys = {{{{0, 4, writer::KeyType::kUnsignedBinary}}, writer::kKeyDuplicates}};
  d.placement = writer::Placement::kScattered;
  std::vector<std::string> records;
  for (std::uint32_t i = 0; i < 3000; ++i) {
    std::string r(8, '\0');
    r[0] = static_cast<char>(i % 7);
    r[4] = static_cast<char>(i & 0xFF);
    r[5] = static_cast<char>(i >> 8);
    records.push_back(r);
  }
  writer::WrittenFile file;
  std::string error;
  ASSERT_TRUE(writer::write_record_file(d, records, file, error)) << error;
  file.bytes[file.map.index_pages[0][0] * file.map.page_size + 6] = '\xFF';
  file.bytes[file.map.index_pages[0][0] * file.map.page_size + 7] = '\xFF';
  auto read_with = [&](std::size_t order_bytes) {
    EngineOptions options;
    options.order_bytes = order_bytes;
    std::unique_ptr<EngineRecordFile> opened;
    std::vector<std::string> got;
    EXPECT_EQ(engine::open_engine(engine::make_memory_bytes(file.bytes), opened, nullptr, options),
              kStatusSuccess);
    if (!opened) return got;
    EXPECT_TRUE(opened->order_rebuilt());
    std::string record;
    std::int16_t status = opened->read_first(record);
    for (; status == kStatusSuccess; status = opened->read_next(record)) got.push_back(record);
    EXPECT_EQ(status, kStatusEndOfFile) << opened->why();
    return got;
  };
  std::vector<std::size_t> by_slot(records.size());
  for (std::size_t i = 0; i < by_slot.size(); ++i) by_slot[i] = i;
  std::sort(by_slot.begin(), by_slot.end(), [&](std::size_t a, std::size_t b) {
    if (records[a][0] != records[b][0]) return records[a][0] < records[b][0];
    return file.map.record_offsets[a] < file.map.record_offsets[b];
  });
  std::vector<std::string> expected;
  for (std::size_t i : by_slot) expected.push_back(records[i]);
  EXPECT_EQ(read_with(engine::kDefaultOrderBytes), expected);
  EXPECT_EQ(read_with(2000 * 17), expected);
}

}  // namespace
}  // namespace medrefs
