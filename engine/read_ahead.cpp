#include "engine/read_ahead.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "engine/quiet_thread.h"
#include "engine/status.h"

namespace medrefs::engine {
namespace {

constexpr std::size_t kWhole = std::numeric_limits<std::size_t>::max();

// The two threads keep what each of them writes on cache lines of its own: a line written by
// one and read by the other at every record would travel between their processors each time.
constexpr std::size_t kLine = 64;

// The records the worker read in one go, and whether the reading ended after them.
struct alignas(kLine) Block {
  std::unique_ptr<char[]> bytes;  // count records of record_length bytes, back to back
  std::size_t count = 0;
  bool last = false;
  std::int16_t status = kStatusSuccess;  // when last: what ended the reading
  std::string why;
  std::exception_ptr failure;  // when last: the exception that ended it
};

class ReadAheadFile final : public EngineRecordFile {
 public:
  ReadAheadFile(std::unique_ptr<EngineRecordFile> file, std::size_t record_length,
                const ReadAheadOptions& options);
  ~ReadAheadFile() override { halt(); }
  ReadAheadFile(const ReadAheadFile&) = delete;
  ReadAheadFile& operator=(const ReadAheadFile&) = delete;

  std::int16_t read_first(std::string& record) override;
  std::int16_t read_next(std::string& record) override;
  std::int16_t read_first_in_place(std::string_view& record) override;
  std::int16_t read_next_in_place(std::string_view& record) override;
  void limit_records(std::size_t most) override {
    cut_ = std::min(record_length_, most == kWhole ? most : most + 1);
  }
  // The file is neither written nor reopened while it is read: its header and order stay.
  const FileHeader& header() const override { return file_->header(); }
  const std::string& why() const override { return direct_ ? file_->why() : why_; }
  bool order_rebuilt() const override { return file_->order_rebuilt(); }
  bool reads_in_batches() const override { return file_->reads_in_batches(); }
  // Every record comes whole: nothing is left to read on.
  std::int16_t read_on(std::string& piece, std::size_t) override {
    piece.clear();
    return kStatusSuccess;
  }

 private:
  void start(bool first);
  void halt();
  void work(bool first);
  bool fill(Block& block, bool first);
  std::int16_t next(std::string_view& record);
  std::int16_t next_directly(std::string_view& record);
  std::int16_t ended();
  void take_block();
  std::size_t half_ring() const { return blocks_.size() / 2; }

  std::unique_ptr<EngineRecordFile> file_;
  const std::size_t record_length_;
  std::size_t per_block_;
  std::vector<Block> blocks_;

  // Shared with the worker, under mutex_.
  alignas(kLine) std::mutex mutex_;
  std::condition_variable room_;   // the worker waits here for a block to fill
  std::condition_variable ready_;  // the caller waits here for a filled block
  std::size_t filled_ = 0;         // blocks the worker has filled since the start
  std::size_t reading_ = 0;        // the block the caller reads: those before it are free again
  // Who waits, so that the other wakes it only then: a wake-up costs a call of the system. A
  // worker that waits for room is woken once half the ring is free.
  bool worker_waits_ = false;
  bool caller_waits_ = false;
  std::thread worker_;
  alignas(kLine) std::atomic<bool> halting_ = false;  // looked at by the worker at every record

  // The caller's side.
  alignas(kLine) bool started_ = false;
  bool direct_ = false;         // no thread could be started: the caller reads the file itself
  bool direct_first_ = false;   // and its next read is the first
  const Block* block_ = nullptr;  // the block in hand
  std::size_t at_ = 0;
  std::size_t count_ = 0;
  std::int16_t ended_ = kStatusSuccess;
  std::exception_ptr failure_;
  std::string why_;
  std::size_t cut_ = record_length_;  // the bytes of a record delivered, under the limit
};

ReadAheadFile::ReadAheadFile(std::unique_ptr<EngineRecordFile> file, std::size_t record_length,
                             const ReadAheadOptions& options)
    : file_(std::move(file)),
      record_length_(record_length),
      per_block_(std::max<std::size_t>(
          1, options.block_bytes / std::max<std::size_t>(1, record_length))),
      blocks_(std::max<std::size_t>(2, options.blocks)) {
  // Not cleared: a small file's records touch no more of the ring than they fill.
  for (Block& block : blocks_) {
    block.bytes = std::make_unique_for_overwrite<char[]>(per_block_ * record_length_);
  }
}

std::int16_t ReadAheadFile::read_first(std::string& record) {
  std::string_view view;
  const std::int16_t status = read_first_in_place(view);
  if (status == kStatusSuccess) record.assign(view);
  return status;
}

std::int16_t ReadAheadFile::read_next(std::string& record) {
  std::string_view view;
  const std::int16_t status = read_next_in_place(view);
  if (status == kStatusSuccess) record.assign(view);
  return status;
}

std::int16_t ReadAheadFile::read_first_in_place(std::string_view& record) {
  halt();
  filled_ = 0;
  reading_ = 0;
  halting_ = false;
  block_ = nullptr;
  at_ = 0;
  count_ = 0;
  ended_ = kStatusSuccess;
  failure_ = nullptr;
  why_.clear();
  start(true);
  return next(record);
}

// Mostly the next record of the block in hand. A first read that is no read_first goes on from
// where the file stands, as the file would.
std::int16_t ReadAheadFile::read_next_in_place(std::string_view& record) {
  if (at_ < count_) {
    record = std::string_view(block_->bytes.get() + at_++ * record_length_, cut_);
    return kStatusSuccess;
  }
  if (!started_) start(false);
  return next(record);
}

// The worker starts with every signal blocked, so that none is ever delivered to it.
void ReadAheadFile::start(bool first) {
  started_ = true;
  direct_ = !start_quiet_thread(worker_, [this, first] { work(first); });
  if (direct_) direct_first_ = first;
}

void ReadAheadFile::halt() {
  if (!worker_.joinable()) return;
  {
    const std::lock_guard lock(mutex_);
    halting_ = true;
  }
  room_.notify_one();
  worker_.join();
}

void ReadAheadFile::work(bool first) {
  for (std::size_t n = 0;; ++n) {
    {
      std::unique_lock lock(mutex_);
      if (n == reading_ + blocks_.size()) {
        worker_waits_ = true;
        room_.wait(lock, [&] { return halting_ || n + half_ring() <= reading_ + blocks_.size(); });
        worker_waits_ = false;
      }
      if (halting_) return;
    }
    Block& block = blocks_[n % blocks_.size()];
    if (!fill(block, first && n == 0)) return;
    bool wake = false;
    {
      const std::lock_guard lock(mutex_);
      filled_ = n + 1;
      wake = caller_waits_;
    }
    if (wake) ready_.notify_one();
    if (block.last) return;
  }
}

// False when the worker was told to stop part-way.
bool ReadAheadFile::fill(Block& block, bool first) {
  std::size_t count = 0;
  block.last = false;
  block.failure = nullptr;
  try {
    while (count < per_block_) {
      if (halting_.load(std::memory_order_relaxed)) return false;
      std::string_view record;
      const std::int16_t status =
          first ? file_->read_first_in_place(record) : file_->read_next_in_place(record);
      first = false;
      if (status != kStatusSuccess) {
        block.last = true;
        block.status = status;
        block.why = file_->why();
        break;
      }
      std::memcpy(block.bytes.get() + count * record_length_, record.data(),
                  std::min(record.size(), record_length_));
      ++count;
    }
  } catch (...) {
    block.last = true;
    block.status = kStatusIoError;
    block.failure = std::current_exception();
  }
  block.count = count;
  return true;
}

std::int16_t ReadAheadFile::next(std::string_view& record) {
  if (direct_) return next_directly(record);
  if (ended_ != kStatusSuccess) return ended();
  while (at_ == count_) {
    if (block_ != nullptr && block_->last) {
      ended_ = block_->status;
      why_ = block_->why;
      failure_ = block_->failure;
      return ended();
    }
    take_block();
  }
  record = std::string_view(block_->bytes.get() + at_++ * record_length_, cut_);
  return kStatusSuccess;
}

std::int16_t ReadAheadFile::next_directly(std::string_view& record) {
  const std::int16_t status =
      direct_first_ ? file_->read_first_in_place(record) : file_->read_next_in_place(record);
  direct_first_ = false;
  if (status == kStatusSuccess) record = record.substr(0, cut_);
  return status;
}

std::int16_t ReadAheadFile::ended() {
  if (failure_) std::rethrow_exception(failure_);
  return ended_;
}

// Hands the block in hand back to the worker and waits for the next one.
void ReadAheadFile::take_block() {
  bool wake = false;
  {
    std::unique_lock lock(mutex_);
    if (block_ != nullptr) ++reading_;
    wake = worker_waits_ && filled_ + half_ring() <= reading_ + blocks_.size();
    if (filled_ == reading_) {
      caller_waits_ = true;
      if (wake) room_.notify_one();
      wake = false;
      ready_.wait(lock, [&] { return filled_ > reading_; });
      caller_waits_ = false;
    }
  }
  if (wake) room_.notify_one();
  block_ = &blocks_[reading_ % blocks_.size()];
  at_ = 0;
  count_ = block_->count;
}

}  // namespace

std::unique_ptr<EngineRecordFile> make_read_ahead(std::unique_ptr<EngineRecordFile> file,
                                                  std::size_t record_length,
                                                  const ReadAheadOptions& options) {
  return std::make_unique<ReadAheadFile>(std::move(file), record_length, options);
}

bool read_ahead_helps() { return usable_processors() >= 2; }

}  // namespace medrefs::engine
