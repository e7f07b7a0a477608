// Records stored anywhere in a file of many windows, put in key order through a temporary file:
// what comes out is what windows read straight from the file give, on sound files and on
// damaged ones, and when the temporary file cannot be made, written or read back.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/engine_bytes.h"
#include "engine/record_file_engine.h"
#include "engine/status.h"
#include "tests/support/record_reading.h"
#include "writer/record_writer.h"

namespace medrefs::writer {
namespace {

// A window of this budget holds 1000 records of 24 bytes with their 4-byte keys; the files are
// larger than one read of consecutive pages, so their records lie too far apart for one.
constexpr std::size_t kBudget = 48000;
constexpr const char* kNowhere = "/nonexistent/medrefs-spill";
// A folder on disk, wherever $TMPDIR lies: the build's.
constexpr const char* kOnDisk = MEDREFS_BINARY_DIR;

struct Shape {
  const char* name;
  FileFormat format;
  std::uint16_t version;
  std::uint16_t page_size;
  std::size_t count;
  std::size_t free_every;
  std::size_t stale;
  bool index_first = false;
};

const Shape kShapes[] = {
    {"pre-6, 60000 records", FileFormat::kPre6, 0x0400, 512, 60000, 0, 0},
    {"pre-6, 50000 records in 1024-byte pages, deletions", FileFormat::kPre6, 0x0400, 1024, 50000, 7, 0},
    {"6.0, 50000 records, stale pages, deletions", FileFormat::kV6, 0x0600, 512, 50000, 9, 3},
    {"pre-6, 50000 records, the index first", FileFormat::kPre6, 0x0400, 512, 50000, 0, 0, true},
};

std::int32_t key_value(const Shape& s, std::size_t i) {
  return (static_cast<std::int32_t>(s.count) - static_cast<std::int32_t>(i)) * 3 - 1000;
}

std::vector<std::string> make_records(const Shape& s) {
  std::vector<std::string> records;
  for (std::size_t i = 0; i < s.count; ++i) {
    std::string r(24, ' ');
    const std::int32_t v = key_value(s, i);
    const auto n = static_cast<std::uint32_t>(i);
    std::memcpy(r.data(), &v, 4);
    std::memcpy(r.data() + 4, &n, 4);
    const std::string name = "record " + std::to_string(i);
    r.replace(8, name.size(), name);
    // Records padded with blanks, with zeros, or not padded at all.
    if (i % 3 == 1) std::fill(r.begin() + 8 + static_cast<std::ptrdiff_t>(name.size()), r.end(), '\0');
    if (i % 3 == 2) r.back() = static_cast<char>('a' + i % 26);
    records.push_back(r);
  }
  return records;
}

WrittenFile write(const Shape& s) {
  FileDescription d;
  d.format = s.format;
  d.version = s.version;
  d.page_size = s.page_size;
  d.record_length = 24;
  KeyDescription key0;
  key0.segments.push_back({0, 4, KeyType::kInteger});
  d.keys = {key0};
  d.placement = Placement::kRandom;
  d.free_slot_every = s.free_every;
  d.stale_pages = s.stale;
  d.index_pages_first = s.index_first;
  SCOPED_TRACE(s.name);
  return write_for_test(d, make_records(s));
}

struct Read {
  std::int16_t open_status = -1;
  std::vector<std::string> records;
  std::int16_t end_status = -1;
  std::string why;
  bool operator==(const Read&) const = default;
};

// Reads the file through, in windows of kBudget, the temporary files in folder, written by
// threads (0: as many as the machine offers). every (when set) is called after each record with
// how many came so far.
Read read_all(std::unique_ptr<engine::FileBytes> bytes, const std::string& folder, engine::SpillUse& use,
              const std::function<void(std::size_t)>& every = {}, std::size_t threads = 0) {
  engine::EngineOptions options;
  options.batch_bytes = kBudget;
  options.spill_folder = folder;
  options.spill_threads = threads;
  options.spill_use = &use;
  Read read;
  std::unique_ptr<engine::EngineRecordFile> file;
  read.open_status = engine::open_engine(std::move(bytes), file, nullptr, options);
  if (read.open_status != kStatusSuccess) return read;
  std::string record;
  std::int16_t status = file->read_first(record);
  for (; status == kStatusSuccess; status = file->read_next(record)) {
    read.records.push_back(record);
    if (every) every(read.records.size());
  }
  read.end_status = status;
  read.why = file->why();
  return read;
}

Read read_all(const std::string& bytes, const std::string& folder, engine::SpillUse& use) {
  return read_all(engine::make_memory_bytes(bytes), folder, use);
}

std::string describe(const Read& read) {
  return "open " + std::to_string(read.open_status) + ", " + std::to_string(read.records.size()) +
         " records, then " + std::to_string(read.end_status) + " (" + read.why + ")";
}

// The file's bytes, counting how many are read (by several threads at once).
class CountingBytes : public engine::FileBytes {
 public:
  CountingBytes(std::string bytes, std::atomic<std::uint64_t>& counted) : bytes_(std::move(bytes)), counted_(counted) {}
  std::uint64_t size() const override { return bytes_.size(); }
  bool read(std::uint64_t offset, std::uint8_t* out, std::size_t count) override {
    if (offset > bytes_.size() || count > bytes_.size() - offset) return false;
    std::memcpy(out, bytes_.data() + offset, count);
    counted_ += count;
    return true;
  }
  const std::uint8_t* view(std::uint64_t, std::size_t) override { return nullptr; }
  bool reads_from_threads() const override { return true; }

 private:
  std::string bytes_;
  std::atomic<std::uint64_t>& counted_;
};

TEST(SpilledOrder, GivesTheRecordsOfWindowsReadStraightFromTheFileAndReadsItAboutOnce) {
  for (const Shape& s : kShapes) {
    SCOPED_TRACE(s.name);
    const WrittenFile file = write(s);
    engine::SpillUse straight_use;
    std::atomic<std::uint64_t> straight_bytes = 0;
    const Read straight = read_all(std::make_unique<CountingBytes>(file.bytes, straight_bytes), kNowhere, straight_use);
    ASSERT_EQ(straight.end_status, kStatusEndOfFile) << describe(straight);
    ASSERT_EQ(straight.records.size(), s.count);
    EXPECT_EQ(straight_use.bytes_written, 0u);
    EXPECT_GT(straight_bytes, 10 * file.bytes.size());
    // One thread, or several that share the stretches and write files of their own.
    for (const std::size_t threads : {1, 3}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      engine::SpillUse use;
      std::atomic<std::uint64_t> spilled_bytes = 0;
      const Read spilled =
          read_all(std::make_unique<CountingBytes>(file.bytes, spilled_bytes), kOnDisk, use, {}, threads);
      EXPECT_TRUE(spilled == straight) << describe(spilled) << " against " << describe(straight);
      // Every window came from the temporary files, and the file was read about once: the index
      // is walked three times (its check, the walk, the sorting out), the data pages once.
      EXPECT_EQ(use.windows, (s.count + 999) / 1000);
      EXPECT_GT(use.bytes_written, s.count * 24);
      EXPECT_LT(spilled_bytes, 4 * file.bytes.size());
      std::vector<std::int32_t> keys;
      for (const std::string& r : spilled.records) {
        std::int32_t k = 0;
        std::memcpy(&k, r.data(), 4);
        keys.push_back(k);
      }
      EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    }
  }
}

TEST(SpilledOrder, ReadingAgainFromTheStartGivesTheSameRecords) {
  const WrittenFile file = write(kShapes[0]);
  engine::EngineOptions options;
  options.batch_bytes = kBudget;
  options.spill_folder = kOnDisk;
  engine::SpillUse use;
  options.spill_use = &use;
  std::unique_ptr<engine::EngineRecordFile> opened;
  ASSERT_EQ(engine::open_engine(engine::make_memory_bytes(file.bytes), opened, nullptr, options), kStatusSuccess);
  std::vector<std::string> passes[2];
  for (const std::size_t most : {std::size_t{30000}, std::size_t{60000}}) {
    std::vector<std::string>& pass = passes[most == 30000 ? 0 : 1];
    std::string record;
    for (std::int16_t status = opened->read_first(record); status == kStatusSuccess;
         status = opened->read_next(record)) {
      pass.push_back(record);
      if (pass.size() == most) break;
    }
  }
  ASSERT_EQ(passes[1].size(), 60000u);
  EXPECT_TRUE(std::equal(passes[0].begin(), passes[0].end(), passes[1].begin()));
  engine::SpillUse straight_use;
  EXPECT_TRUE(passes[1] == read_all(file.bytes, kNowhere, straight_use).records);
  // The temporary file was written once and read back for both passes.
  EXPECT_EQ(use.windows, 30u + 60u);
}

// The offsets in the index pages where the stored address of record `from` lies.
std::vector<std::size_t> find_address(const WrittenFile& file, std::size_t from) {
  const auto address = static_cast<std::uint32_t>(file.map.record_offsets.at(from));
  // Stored as two 16-bit words, the high one first.
  const char stored[4] = {static_cast<char>(address >> 16), static_cast<char>(address >> 24),
                          static_cast<char>(address), static_cast<char>(address >> 8)};
  std::vector<std::size_t> found;
  for (const std::uint32_t page : file.map.index_pages.at(0)) {
    const std::size_t start = std::size_t{page} * file.map.page_size;
    for (std::size_t at = start; at + 4 <= start + file.map.page_size; ++at) {
      if (std::memcmp(file.bytes.data() + at, stored, 4) == 0) found.push_back(at);
    }
  }
  return found;
}

// Where each damage stops the reading, and with what, is where windows read straight from the
// file stop, with the same status and reason.
TEST(SpilledOrder, DamageEndsTheRecordsWhereWindowsReadStraightFromTheFileEndThem) {
  struct Damage {
    const char* name;
    std::function<void(const Shape&, WrittenFile&)> spoil;
    // The reading ends with 2 before the last record, unless the file is refused at open (the
    // damage met its index or its chain of deleted slots).
    bool stops;
  };
  auto record_page = [](const WrittenFile& f, std::size_t r) { return f.map.record_offsets.at(r) / f.map.page_size; };
  const Damage damages[] = {
      {"a data page zeroed",
       [&](const Shape&, WrittenFile& f) {
         const std::size_t page = record_page(f, 2500);
         std::memset(f.bytes.data() + page * f.map.page_size, 0, f.map.page_size);
       },
       true},
      {"a data page's id spoilt",
       [&](const Shape&, WrittenFile& f) { f.bytes[record_page(f, 1200) * f.map.page_size + 3] ^= 0x01; }, true},
      {"a record's key changed",
       [&](const Shape&, WrittenFile& f) { f.bytes[f.map.record_offsets.at(4000)] ^= 0x40; }, true},
      // The index's check at open meets the addresses past the end.
      {"the file cut short amid its data pages",
       [&](const Shape&, WrittenFile& f) {
         const std::uint32_t last = *std::max_element(f.map.data_pages.begin(), f.map.data_pages.end());
         f.bytes.resize(std::size_t{last} * f.map.page_size * 2 / 3 + 100);
       },
       false},
      {"bits flipped in the data pages",
       [&](const Shape&, WrittenFile& f) {
         std::mt19937 random(5);
         for (int i = 0; i < 40; ++i) {
           const std::uint32_t page = f.map.data_pages.at(random() % f.map.data_pages.size());
           f.bytes[std::size_t{page} * f.map.page_size + random() % f.map.page_size] ^= static_cast<char>(1 << (random() % 8));
         }
       },
       false},
  };
  std::size_t stopped[std::size(damages)] = {};
  for (const Shape& s : kShapes) {
    const WrittenFile sound = write(s);
    engine::SpillUse sound_use;
    const Read whole = read_all(sound.bytes, kNowhere, sound_use);
    for (const Damage& d : damages) {
      SCOPED_TRACE(std::string(s.name) + ", " + d.name);
      WrittenFile damaged = sound;
      d.spoil(s, damaged);
      engine::SpillUse straight_use;
      engine::SpillUse use;
      const Read straight = read_all(damaged.bytes, kNowhere, straight_use);
      const Read spilled = read_all(damaged.bytes, kOnDisk, use);
      EXPECT_TRUE(spilled == straight) << describe(spilled) << " against " << describe(straight);
      if (!d.stops || straight.open_status != kStatusSuccess) continue;
      ++stopped[&d - damages];
      EXPECT_EQ(straight.end_status, kStatusIoError) << describe(straight);
      EXPECT_LT(straight.records.size(), whole.records.size());
      EXPECT_FALSE(straight.why.empty());
      // What went wrong was met while the records were put in order: none came from there.
      EXPECT_EQ(use.windows, 0u);
    }
  }
  for (const Damage& d : damages) {
    if (d.stops) {
      EXPECT_GE(stopped[&d - damages], 2u) << d.name << " stopped the reading of too few files";
    }
  }
}

// A slot freed behind the index's back, and one record's address given to another entry too.
TEST(SpilledOrder, AFreedSlotOrAnAddressNamedTwiceEndsAsWindowsReadStraightEnd) {
  {
    const Shape& s = kShapes[2];  // 6.0: a slot's usage count says whether it is in use
    WrittenFile file = write(s);
    file.bytes[file.map.record_offsets.at(3333) - 2] = 0;
    file.bytes[file.map.record_offsets.at(3333) - 1] = 0;
    engine::SpillUse straight_use;
    engine::SpillUse use;
    const Read straight = read_all(file.bytes, kNowhere, straight_use);
    EXPECT_EQ(straight.end_status, kStatusIoError) << describe(straight);
    EXPECT_NE(straight.why.find("free slot"), std::string::npos) << straight.why;
    EXPECT_TRUE(read_all(file.bytes, kOnDisk, use) == straight);
  }
  for (const Shape& s : {kShapes[0], kShapes[1]}) {
    SCOPED_TRACE(s.name);
    WrittenFile file = write(s);
    const std::vector<std::size_t> at = find_address(file, 100);
    ASSERT_EQ(at.size(), 1u);
    const std::vector<std::size_t> other = find_address(file, 200);
    ASSERT_EQ(other.size(), 1u);
    std::memcpy(file.bytes.data() + at[0], file.bytes.data() + other[0], 4);
    engine::SpillUse straight_use;
    engine::SpillUse use;
    const Read straight = read_all(file.bytes, kNowhere, straight_use);
    const Read spilled = read_all(file.bytes, kOnDisk, use);
    EXPECT_TRUE(spilled == straight) << describe(spilled) << " against " << describe(straight);
    // Record 200 comes where record 100 should: it does not carry that entry's key.
    EXPECT_EQ(straight.end_status, kStatusIoError) << describe(straight);
    EXPECT_NE(straight.why.find("key of its index entry"), std::string::npos) << straight.why;
    EXPECT_EQ(use.windows, 0u);
  }
}

TEST(SpilledOrder, AFolderWhereNoFileCanBeMadeLeavesTheWindowsToTheFile) {
  const WrittenFile file = write(kShapes[0]);
  engine::SpillUse sound_use;
  const Read expected = read_all(file.bytes, kOnDisk, sound_use);
  ASSERT_GT(sound_use.windows, 0u);
  const std::string not_a_folder = (std::filesystem::path(::testing::TempDir()) / "medrefs-spill-file").string();
  std::FILE* made = std::fopen(not_a_folder.c_str(), "w");
  ASSERT_NE(made, nullptr);
  std::fclose(made);
  for (const std::string& folder : {std::string(kNowhere), not_a_folder}) {
    SCOPED_TRACE(folder);
    engine::SpillUse use;
    EXPECT_TRUE(read_all(file.bytes, folder, use) == expected);
    EXPECT_EQ(use.bytes_written, 0u);
    EXPECT_EQ(use.windows, 0u);
  }
  std::filesystem::remove(not_a_folder);
}

// A file in memory would hold what the budget keeps out of memory.
TEST(SpilledOrder, AFolderInMemoryLeavesTheWindowsToTheFile) {
  struct statfs system {};
  if (::statfs("/dev/shm", &system) != 0 || system.f_type != TMPFS_MAGIC) GTEST_SKIP() << "no tmpfs at /dev/shm";
  const WrittenFile file = write(kShapes[0]);
  engine::SpillUse straight_use;
  const Read expected = read_all(file.bytes, kNowhere, straight_use);
  engine::SpillUse use;
  EXPECT_TRUE(read_all(file.bytes, "/dev/shm", use) == expected);
  EXPECT_EQ(use.bytes_written, 0u);
  engine::SpillUse disk_use;
  read_all(file.bytes, kOnDisk, disk_use);
  EXPECT_GT(disk_use.bytes_written, 0u);
}

// A disk that fills up as the temporary file is written, early or late: the file's own windows
// give the records.
TEST(SpilledOrder, AFullDiskLeavesTheWindowsToTheFile) {
  const WrittenFile file = write(kShapes[2]);
  engine::SpillUse sound_use;
  const Read expected = read_all(file.bytes, kNowhere, sound_use);
  engine::SpillUse whole_use;
  read_all(file.bytes, kOnDisk, whole_use);
  ASSERT_GT(whole_use.bytes_written, 0u);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  void (*was)(int) = ::signal(SIGXFSZ, SIG_IGN);
  for (const rlim_t most : {rlim_t{1000}, static_cast<rlim_t>(whole_use.bytes_written / 2)}) {
    SCOPED_TRACE("files of at most " + std::to_string(most) + " bytes");
    rlimit limited = saved;
    limited.rlim_cur = most;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    engine::SpillUse use;
    const Read read = read_all(file.bytes, kOnDisk, use);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_TRUE(read == expected) << describe(read);
    EXPECT_GT(use.bytes_written, 0u);
    EXPECT_LT(use.bytes_written, whole_use.bytes_written);
    EXPECT_EQ(use.windows, 0u);
  }
  ::signal(SIGXFSZ, was);
}

// The temporary file lost part-way through the records: the rest come from the file's own
// windows, from where the temporary file left off.
// Bytes in memory that may not be read from two threads at once.
class OneThreadBytes : public engine::FileBytes {
 public:
  explicit OneThreadBytes(std::string bytes) : bytes_(engine::make_memory_bytes(std::move(bytes))) {}
  std::uint64_t size() const override { return bytes_->size(); }
  bool read(std::uint64_t offset, std::uint8_t* out, std::size_t count) override {
    return bytes_->read(offset, out, count);
  }
  const std::uint8_t* view(std::uint64_t offset, std::size_t count) override { return bytes_->view(offset, count); }

 private:
  std::unique_ptr<engine::FileBytes> bytes_;
};

TEST(SpilledOrder, ATemporaryFileThatCannotBeReadBackLeavesTheRestToTheFile) {
  // Three threads asked for write a file each, unless the bytes may be read by one only.
  struct Case {
    const char* name;
    bool one_thread;
    std::size_t files;
  };
  for (const Case c : {Case{"three threads", false, 3}, Case{"bytes for one thread", true, 1}}) {
    for (const Shape& s : kShapes) {
      SCOPED_TRACE(std::string(c.name) + ", " + s.name);
      const WrittenFile file = write(s);
      engine::SpillUse sound_use;
      const Read expected = read_all(file.bytes, kNowhere, sound_use);
      std::string folder = (std::filesystem::path(kOnDisk) / "medrefs-spill-XXXXXX").string();
      ASSERT_NE(::mkdtemp(folder.data()), nullptr);
      std::size_t cut = 0;
      auto cut_short = [&](std::size_t delivered) {
        if (delivered != 12345) return;
        // The files have no name: they are found among the open files, in their folder.
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
          std::error_code error;
          const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
          if (error || target.rfind(folder + "/", 0) != 0) continue;
          if (::ftruncate(std::stoi(entry.path().filename().string()), 0) == 0) ++cut;
        }
      };
      engine::SpillUse use;
      std::unique_ptr<engine::FileBytes> bytes = c.one_thread ? std::make_unique<OneThreadBytes>(file.bytes)
                                                              : engine::make_memory_bytes(file.bytes);
      const Read read = read_all(std::move(bytes), folder, use, cut_short, 3);
      std::filesystem::remove_all(folder);
      ASSERT_EQ(cut, c.files);
      EXPECT_TRUE(read == expected) << describe(read) << " against " << describe(expected);
      // The windows up to the 12345th record came from the temporary files.
      EXPECT_EQ(use.windows, 13u);
    }
  }
}

}  // namespace
}  // namespace medrefs::writer
