// Records read ahead in a worker: against a file in memory whose records and end are known, and
// read directly the same way for what is expected.
#include "engine/read_ahead.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "engine/status.h"

namespace medrefs::engine {
namespace {

constexpr std::size_t kLength = 12;
constexpr std::size_t kWhole = std::numeric_limits<std::size_t>::max();

// What the file holds: records of kLength bytes, then what ends the reading.
struct Contents {
  std::size_t records = 0;
  std::int16_t end_status = kStatusEndOfFile;
  std::string end_why;
  bool throws = false;   // the read after the last record throws std::bad_alloc
  bool endless = false;  // records without end
};

Contents holding(std::size_t records, std::int16_t end_status = kStatusEndOfFile,
                  std::string end_why = "") {
  Contents c;
  c.records = records;
  c.end_status = end_status;
  c.end_why = std::move(end_why);
  return c;
}

std::string record_bytes(std::size_t i) {
  std::string r = "r" + std::to_string(i) + ":";
  r.resize(kLength, static_cast<char>('a' + i % 26));
  return r;
}

// Reads like the engine: a limit gives the first most + 1 bytes, and once a read ends every
// later one ends alike until read_first.
class FakeFile : public EngineRecordFile {
 public:
  explicit FakeFile(Contents contents) : contents_(std::move(contents)) {}
  std::int16_t read_first(std::string& record) override {
    std::string_view view;
    const std::int16_t status = read_first_in_place(view);
    if (status == kStatusSuccess) record.assign(view);
    return status;
  }
  std::int16_t read_next(std::string& record) override {
    std::string_view view;
    const std::int16_t status = read_next_in_place(view);
    if (status == kStatusSuccess) record.assign(view);
    return status;
  }
  std::int16_t read_first_in_place(std::string_view& record) override {
    at_ = 0;
    stopped_ = kStatusSuccess;
    why_.clear();
    return read_next_in_place(record);
  }
  std::int16_t read_next_in_place(std::string_view& record) override {
    reader_ = std::this_thread::get_id();
    pthread_sigmask(SIG_BLOCK, nullptr, &mask_);
    if (stopped_ != kStatusSuccess) return stopped_;
    if (contents_.endless || at_ < contents_.records) {
      held_ = record_bytes(at_++);
      record = std::string_view(held_).substr(0, most_);
      ++reads;
      return kStatusSuccess;
    }
    if (contents_.throws) throw std::bad_alloc();
    stopped_ = contents_.end_status;
    why_ = contents_.end_why;
    return stopped_;
  }
  void limit_records(std::size_t most) override { most_ = most == kWhole ? most : most + 1; }
  const FileHeader& header() const override { return header_; }
  const std::string& why() const override { return why_; }
  bool order_rebuilt() const override { return false; }
  bool reads_in_batches() const override { return true; }
  std::int16_t read_on(std::string& piece, std::size_t) override {
    piece.clear();
    return kStatusSuccess;
  }

  std::atomic<std::size_t> reads = 0;  // records delivered
  std::thread::id reader_;             // the thread of the last read
  sigset_t mask_{};                    // its blocked signals then

 private:
  Contents contents_;
  std::size_t at_ = 0;
  std::int16_t stopped_ = kStatusSuccess;
  std::string why_;
  std::string held_;
  std::size_t most_ = kWhole;
  FileHeader header_;
};

struct Outcome {
  std::vector<std::string> records;
  std::int16_t status = kStatusSuccess;
  std::string why;
  std::vector<std::int16_t> later;  // two more reads after the end
  std::string later_why;
};

// Reads from the first record to the end, with limits[i] (when there is one) set before read i.
Outcome read_through(EngineRecordFile& file, const std::vector<std::size_t>& limits = {}) {
  Outcome o;
  std::string record;
  for (std::size_t i = 0;; ++i) {
    if (i < limits.size()) file.limit_records(limits[i]);
    o.status = i == 0 ? file.read_first(record) : file.read_next(record);
    if (o.status != kStatusSuccess) break;
    o.records.push_back(record);
  }
  o.why = file.why();
  std::string_view view;
  o.later.push_back(file.read_next(record));
  o.later.push_back(file.read_next_in_place(view));
  o.later_why = file.why();
  return o;
}

void expect_same(const Outcome& expected, const Outcome& actual) {
  EXPECT_EQ(actual.records, expected.records);
  EXPECT_EQ(actual.status, expected.status);
  EXPECT_EQ(actual.why, expected.why);
  EXPECT_EQ(actual.later, expected.later);
  EXPECT_EQ(actual.later_why, expected.later_why);
}

std::unique_ptr<EngineRecordFile> ahead(FakeFile*& fake, const Contents& contents,
                                        std::size_t per_block, std::size_t blocks) {
  auto file = std::make_unique<FakeFile>(contents);
  fake = file.get();
  return make_read_ahead(std::move(file), kLength, ReadAheadOptions{per_block * kLength, blocks});
}

TEST(ReadAhead, GivesTheRecordsThenWhatEndedTheReadingAsTheFileDoes) {
  struct Case {
    const char* what;
    Contents contents;
    std::size_t per_block;
    std::size_t blocks;
  };
  const std::string kWhy = "a record does not carry the key of its index entry";
  const Case cases[] = {
      {"no record", holding(0), 4, 4},
      {"the end inside a block", holding(5), 2, 4},
      {"the end in a block of its own", holding(4), 2, 4},
      {"damage part-way, the ring full", holding(7, kStatusIoError, kWhy), 3, 2},
      {"damage after many blocks", holding(1000, kStatusIoError, kWhy), 1, 2},
      {"encrypted at the first record",
       holding(0, kStatusEncrypted, "the records are encrypted"), 4, 4},
      {"a block as large as the file", holding(300), 1000, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeFile direct(c.contents);
    const Outcome expected = read_through(direct);
    FakeFile* fake = nullptr;
    const auto file = ahead(fake, c.contents, c.per_block, c.blocks);
    expect_same(expected, read_through(*file));
    EXPECT_EQ(expected.records.size(), c.contents.records);
  }
}

TEST(ReadAhead, ALimitCutsEachLaterRecordAsTheFileWould) {
  // Records read ahead whole are cut on the way out: the limit of each read counts, also for
  // records read before it was set.
  const std::vector<std::size_t> limits = {5, kWhole, 0, kLength, kLength - 1, 3, kLength + 4, 1};
  FakeFile direct(holding(20));
  const Outcome expected = read_through(direct, limits);
  ASSERT_EQ(expected.records.size(), 20u);
  EXPECT_EQ(expected.records[0], record_bytes(0).substr(0, 6));
  FakeFile* fake = nullptr;
  const auto file = ahead(fake, holding(20), 2, 3);
  expect_same(expected, read_through(*file, limits));
}

TEST(ReadAhead, ReadFirstStartsAgainFromTheFirstRecord) {
  FakeFile* fake = nullptr;
  const auto file = ahead(fake, holding(10, kStatusIoError, "broken"), 1, 2);
  std::string record;
  ASSERT_EQ(file->read_first(record), kStatusSuccess);
  ASSERT_EQ(file->read_next(record), kStatusSuccess);
  ASSERT_EQ(file->read_next(record), kStatusSuccess);
  EXPECT_EQ(record, record_bytes(2));
  // Again while the worker is ahead, and again after the end.
  FakeFile direct(holding(10, kStatusIoError, "broken"));
  const Outcome expected = read_through(direct);
  expect_same(expected, read_through(*file));
  expect_same(expected, read_through(*file));
}

TEST(ReadAhead, AFirstReadThatIsNoReadFirstGoesOnFromTheStart) {
  FakeFile* fake = nullptr;
  const auto file = ahead(fake, holding(3), 1, 2);
  std::string record;
  std::vector<std::string> records;
  while (file->read_next(record) == kStatusSuccess) records.push_back(record);
  EXPECT_EQ(records, (std::vector<std::string>{record_bytes(0), record_bytes(1), record_bytes(2)}));
}

TEST(ReadAhead, AnExceptionInTheWorkerIsThrownAtTheReadThatMeetsIt) {
  FakeFile* fake = nullptr;
  Contents contents = holding(5);
  contents.throws = true;
  const auto file = ahead(fake, contents, 2, 2);
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    std::string record;
    ASSERT_EQ(file->read_first(record), kStatusSuccess);
    for (std::size_t i = 1; i < 5; ++i) {
      ASSERT_EQ(file->read_next(record), kStatusSuccess);
      EXPECT_EQ(record, record_bytes(i));
    }
    EXPECT_THROW(file->read_next(record), std::bad_alloc);
    EXPECT_THROW(file->read_next(record), std::bad_alloc) << "every later read ends alike";
  }
}

// Waits, a bounded while, until the worker has read count records.
bool reaches(const FakeFile& fake, std::size_t count) {
  for (int i = 0; i < 5000 && fake.reads < count; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return fake.reads == count;
}

TEST(ReadAhead, TheWorkerStopsAtAFullRingAndTheEndOfItStopsItThere) {
  FakeFile* fake = nullptr;
  Contents contents = holding(0);
  contents.endless = true;
  auto file = ahead(fake, contents, 3, 2);
  std::string record;
  ASSERT_EQ(file->read_first(record), kStatusSuccess);
  // The caller holds the first block; the worker fills the second and waits for room.
  ASSERT_TRUE(reaches(*fake, 6));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(fake->reads, 6u) << "the ring holds two blocks of three";
  // Taking the second block frees the first for three more.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(file->read_next(record), kStatusSuccess);
  EXPECT_EQ(record, record_bytes(3));
  ASSERT_TRUE(reaches(*fake, 9));
  file.reset();  // joins the waiting worker, or the test never ends
}

TEST(ReadAhead, TheWorkerReadsInAThreadOfItsOwnWithEverySignalBlocked) {
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, nullptr, &before);
  FakeFile* fake = nullptr;
  // The one record and the end in one block: the worker is through when the caller has it.
  const auto file = ahead(fake, holding(1), 2, 2);
  std::string record;
  ASSERT_EQ(file->read_first(record), kStatusSuccess);
  ASSERT_NE(fake->reader_, std::this_thread::get_id());
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCHLD, SIGWINCH}) {
    EXPECT_EQ(sigismember(&fake->mask_, signal), 1) << signal;
  }
  sigset_t after;
  pthread_sigmask(SIG_BLOCK, nullptr, &after);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    EXPECT_EQ(sigismember(&after, signal), sigismember(&before, signal)) << signal;
  }
}

}  // namespace
}  // namespace medrefs::engine
