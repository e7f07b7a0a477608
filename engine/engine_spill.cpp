#include "engine/engine_spill.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <malloc.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>

#include "engine/engine_batch.h"
#include "engine/engine_bytes.h"
#include "engine/engine_index.h"
#include "engine/quiet_thread.h"
#include "engine/status.h"

namespace medrefs::engine {
namespace {

// An entry of a stretch: the record's address, the entry's key, then the record's place in key
// order (key and place go into a batch as one key). A record of a window: its place in key
// order, how many of its bytes are kept, the byte repeated after them to its end, then the bytes
// kept (records are mostly blank-padded fields); it was found to carry its entry's key on its
// way there. Both in our own byte order: the file lives only as long as the run.
constexpr std::size_t kAddressAt = 0;
constexpr std::size_t kEntryKeyAt = 4;
constexpr std::size_t kKeptAt = 4;
constexpr std::size_t kFillAt = 6;
constexpr std::size_t kRecordAt = 7;

// More stretches or windows than this and their buffers would be too small to be worth it: such
// a file is read in windows straight from it.
constexpr std::size_t kMostParts = 1024;
constexpr std::size_t kMostBuffer = 64 * 1024;
constexpr std::size_t kReadBack = 256 * 1024;
// Beyond this many threads the disk's page cache and the memory, not the processors, set the pace.
constexpr std::size_t kMostThreads = 4;

void put32(std::uint8_t* at, std::uint32_t value) { std::memcpy(at, &value, sizeof value); }
std::uint32_t get32(const std::uint8_t* at) {
  std::uint32_t value = 0;
  std::memcpy(&value, at, sizeof value);
  return value;
}
void put16(std::uint8_t* at, std::uint16_t value) { std::memcpy(at, &value, sizeof value); }
std::uint16_t get16(const std::uint8_t* at) {
  std::uint16_t value = 0;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// How many of the record's length bytes come before the run of its last byte that ends it.
std::size_t kept_bytes(const std::uint8_t* record, std::size_t length) {
  if (length == 0) return 0;
  const std::uint8_t fill = record[length - 1];
  const std::uint64_t fills = 0x0101010101010101u * fill;
  std::size_t n = length;
  for (std::uint64_t word = 0; n >= 8; n -= 8) {
    std::memcpy(&word, record + n - 8, 8);
    if (word != fills) break;
  }
  while (n > 0 && record[n - 1] == fill) --n;
  return n;
}

// Items of item_bytes each in a buffer of a share of the budget: at least one, at most
// kMostBuffer bytes' worth.
std::size_t buffer_items(std::size_t share, std::size_t parts, std::size_t item_bytes) {
  const std::size_t bytes = std::clamp<std::size_t>(share / std::max<std::size_t>(1, parts), item_bytes,
                                                    std::max(item_bytes, kMostBuffer));
  return std::max<std::size_t>(1, bytes / item_bytes);
}

void release(std::vector<std::uint8_t>& bytes) { std::vector<std::uint8_t>().swap(bytes); }

}  // namespace

SpillFile::~SpillFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool SpillFile::open(const std::string& folder) {
  std::string where = folder;
  if (where.empty()) {
    const char* tmpdir = std::getenv("TMPDIR");
    where = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
  }
  fd_ = ::open(where.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
  if (fd_ < 0) return false;
  // A file in memory would hold the records the budget keeps out of memory.
  struct statfs system {};
  if (::fstatfs(fd_, &system) != 0 || system.f_type == TMPFS_MAGIC || system.f_type == RAMFS_MAGIC) {
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  return true;
}

bool SpillFile::write(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count) {
  return pwrite_fully(fd_, offset, bytes, count);
}

bool SpillFile::read(std::uint64_t offset, std::uint8_t* out, std::size_t count) {
  return pread_fully(fd_, offset, out, count);
}

std::size_t spill_threads(std::size_t asked) {
  if (asked > 0) return asked;
  return std::clamp<std::size_t>(usable_processors(), 1, kMostThreads);
}

struct SpilledOrder::Part {
  SpilledOrder* order = nullptr;
  // The first part reads through the order's pages and writes behind the entries in its file.
  std::unique_ptr<PageAccess> own_pages;
  PageAccess* pages = nullptr;
  SpillFile own_file;
  SpillFile* file = nullptr;
  std::uint64_t base = 0;  // where its regions begin in its file
  std::unique_ptr<RecordBatch> batch;  // the records of a stretch, read in page order
  std::vector<std::uint8_t> entries;   // a chunk of a stretch's entries
  std::vector<std::uint8_t> room;      // a key, for judging a record
  // Per window: its buffer, the bytes in it, the bytes and records in the region.
  std::vector<std::uint8_t> buffer;
  std::vector<std::size_t> staged;
  std::vector<std::uint64_t> written;
  std::vector<std::uint64_t> counted;
  std::uint64_t bytes_written = 0;
  std::uint64_t bytes_read = 0;
  bool failed = false;
};

SpilledOrder::SpilledOrder(PageAccess& pages, const KeyDef& key, std::size_t key_length, Carries carries,
                           const void* context, std::size_t window, std::size_t budget, std::size_t threads,
                           SpillUse* use)
    : pages_(pages), key_(key), key_length_(key_length), record_length_(pages.header().record_length),
      carries_(carries), carries_context_(context), window_(std::max<std::size_t>(1, window)), budget_(budget),
      threads_(std::max<std::size_t>(1, threads)), use_(use), entry_bytes_(kEntryKeyAt + key_length + 4),
      record_bytes_(kRecordAt + record_length_) {}

SpilledOrder::~SpilledOrder() = default;

bool SpilledOrder::prepare(const std::string& folder) {
  const std::uint64_t counted = pages_.header().record_count;
  if (counted > std::numeric_limits<std::uint32_t>::max() || counted / window_ >= kMostParts) return false;
  if (record_length_ > std::numeric_limits<std::uint16_t>::max()) return false;
  if (!file_.open(folder)) return false;
  return sort_out_entries() && make_parts(folder) && write_windows();
}

bool SpilledOrder::write(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count) {
  if (!file_.write(offset, bytes, count)) return false;
  if (use_ != nullptr) use_->bytes_written += count;
  return true;
}

// The first pass: the index in key order, each entry to the chunks of its stretch of pages.
bool SpilledOrder::sort_out_entries() {
  // A batch of a stretch holds the records of its pages (more only where the index names a
  // slot twice); the threads' batches share half the budget, a quarter goes to the stretches'
  // buffers here. Fewer threads take larger stretches where there would be too many.
  std::size_t stretches = 0;
  for (;; --threads_) {
    stretch_records_ = RecordBatch(pages_, key_length_ + 4, pages_.header().record_count, budget_ / 2 / threads_)
                           .window_capacity();
    stretch_pages_ = std::max<std::size_t>(1, stretch_records_ / std::max<std::uint32_t>(1, pages_.slots_per_page()));
    stretches = pages_.physical_pages() / stretch_pages_ + 1;
    if (stretches <= kMostParts) break;
    if (threads_ == 1) return false;
  }
  chunks_.assign(stretches, {});
  stretch_buffer_ = buffer_items(budget_ / 4, stretches, entry_bytes_);
  staging_.resize(stretches * stretch_buffer_ * entry_bytes_);
  staged_.assign(stretches, 0);

  IndexCursor cursor(pages_, key_, key_.tree);
  IndexEntry entry;
  for (;;) {
    // The entries of a leaf are taken where its page holds them, one after another.
    const std::uint8_t* leaf = nullptr;
    const std::size_t count = cursor.take_leaf(leaf, std::numeric_limits<std::size_t>::max());
    for (std::size_t i = 0; i < count; ++i) {
      cursor.entry_at(leaf + i * cursor.entry_length(), entry);
      if (!sort_out(entry.first, entry.key)) return false;
    }
    if (count > 0) continue;
    const std::int16_t status = cursor.next(entry);
    if (status == kStatusEndOfFile) break;
    if (status != kStatusSuccess || !sort_out(entry.first, entry.key)) return false;
  }
  for (std::size_t s = 0; s < stretches; ++s) {
    if (!flush_stretch(s)) return false;
  }
  release(staging_);
  return true;
}

bool SpilledOrder::sort_out(std::uint32_t address, const std::uint8_t* key) {
  // The windows read straight from the file say when the index names more records than the
  // header counts.
  if (entries_ == pages_.header().record_count) return false;
  const std::uint32_t number = pages_.page_of(address);
  if (!any_number_ || number != last_number_) {
    if (!pages_.physical_page(number, kPageData, last_physical_)) return false;
    last_number_ = number;
    any_number_ = true;
  }
  const std::size_t stretch = last_physical_ / stretch_pages_;
  if (stretch >= chunks_.size()) return false;
  std::uint8_t* at = staging_.data() + (stretch * stretch_buffer_ + staged_[stretch]) * entry_bytes_;
  put32(at + kAddressAt, address);
  std::memcpy(at + kEntryKeyAt, key, key_length_);
  put32(at + kEntryKeyAt + key_length_, static_cast<std::uint32_t>(entries_));
  ++entries_;
  return ++staged_[stretch] < stretch_buffer_ || flush_stretch(stretch);
}

bool SpilledOrder::flush_stretch(std::size_t stretch) {
  const std::size_t count = staged_[stretch];
  if (count == 0) return true;
  const std::size_t bytes = count * entry_bytes_;
  if (!write(end_, staging_.data() + stretch * stretch_buffer_ * entry_bytes_, bytes)) return false;
  chunks_[stretch].push_back({end_, static_cast<std::uint32_t>(count)});
  end_ += bytes;
  staged_[stretch] = 0;
  return true;
}

std::size_t SpilledOrder::window_records(std::size_t window) const {
  const std::uint64_t from = std::uint64_t{window} * window_;
  return static_cast<std::size_t>(std::min<std::uint64_t>(window_, entries_ - from));
}

std::uint64_t SpilledOrder::region(const Part& part, std::size_t window) const {
  return part.base + std::uint64_t{window} * window_ * record_bytes_;
}

// The parts of the second pass, each but the first with pages and a temporary file of its own:
// a part whose file cannot be made is left out.
bool SpilledOrder::make_parts(const std::string& folder) {
  windows_ = static_cast<std::size_t>((entries_ + window_ - 1) / window_);
  if (windows_ > kMostParts) return false;
  regions_ = end_;
  window_buffer_ = buffer_items(budget_ / 4 / threads_, windows_, record_bytes_) * record_bytes_;
  for (std::size_t p = 0; p < threads_; ++p) {
    auto part = std::make_unique<Part>();
    part->order = this;
    if (p == 0) {
      part->pages = &pages_;
      part->file = &file_;
      part->base = regions_;
    } else {
      if (!part->own_file.open(folder)) break;
      part->own_pages = std::make_unique<PageAccess>(pages_);
      part->pages = part->own_pages.get();
      part->file = &part->own_file;
    }
    part->batch = std::make_unique<RecordBatch>(*part->pages, key_length_ + 4, stretch_records_, budget_ / 2 / threads_);
    part->entries.resize(stretch_buffer_ * entry_bytes_);
    part->room.resize(key_length_);
    part->buffer.resize(windows_ * window_buffer_);
    part->staged.assign(windows_, 0);
    part->written.assign(windows_, 0);
    part->counted.assign(windows_, 0);
    parts_.push_back(std::move(part));
  }
  return true;
}

// The second pass: the stretches in page order, taken by the parts, each record to its part's
// region of its window.
bool SpilledOrder::write_windows() {
  std::vector<std::thread> threads;
  for (std::size_t p = 1; p < parts_.size(); ++p) {
    std::thread thread;
    // The stretches go to the parts that run.
    if (!start_quiet_thread(thread, [this, part = parts_[p].get()] { take_stretches(*part); })) break;
    threads.push_back(std::move(thread));
  }
  take_stretches(*parts_.front());
  for (std::thread& thread : threads) thread.join();
  parts_.resize(threads.size() + 1);
  chunks_.clear();
  // What the threads took is free again but stays in their own heaps unless given back: the
  // windows read back must find it, not take more.
  malloc_trim(0);
  bool good = true;
  for (const auto& part : parts_) {
    good = good && !part->failed;
    if (use_ != nullptr) {
      use_->bytes_written += part->bytes_written;
      use_->bytes_read += part->bytes_read;
    }
  }
  if (!good) return false;
  // Every place in key order was written once: the regions of a window hold exactly it.
  for (std::size_t w = 0; w < windows_; ++w) {
    std::uint64_t counted = 0;
    for (const auto& part : parts_) counted += part->counted[w];
    if (counted != window_records(w)) return false;
  }
  return true;
}

// A part takes the next stretch nobody took until none is left or a part failed; then it writes
// what its windows' buffers hold and gives up its memory.
void SpilledOrder::take_stretches(Part& part) {
  try {
    while (!stopped_.load(std::memory_order_relaxed)) {
      const std::size_t s = next_stretch_.fetch_add(1, std::memory_order_relaxed);
      if (s >= chunks_.size()) break;
      if (!take_stretch(part, s)) {
        part.failed = true;
        break;
      }
    }
    for (std::size_t w = 0; w < windows_ && !part.failed; ++w) part.failed = !flush_window(part, w);
  } catch (...) {
    // Out of memory in a thread: the windows read straight from the file instead.
    part.failed = true;
  }
  if (part.failed) stopped_.store(true, std::memory_order_relaxed);
  part.batch.reset();
  release(part.buffer);
  release(part.entries);
  part.own_pages.reset();
}

bool SpilledOrder::take_stretch(Part& part, std::size_t stretch) {
  RecordBatch& batch = *part.batch;
  batch.clear();
  batch.take_windows();
  for (const Chunk& chunk : chunks_[stretch]) {
    const std::size_t bytes = std::size_t{chunk.count} * entry_bytes_;
    if (!file_.read(chunk.offset, part.entries.data(), bytes)) return false;
    part.bytes_read += bytes;
    for (std::size_t e = 0; e < chunk.count; ++e) {
      // Only where the index names a slot twice does a stretch take more than one batch.
      if (batch.full()) {
        if (!write_records(part)) return false;
        batch.clear();
        batch.take_windows();
      }
      const std::uint8_t* at = part.entries.data() + e * entry_bytes_;
      batch.add(get32(at + kAddressAt), at + kEntryKeyAt);
    }
  }
  return batch.size() == 0 || write_records(part);
}

// Reads the batch's records in page order, each straight into the buffer of its window.
bool SpilledOrder::write_records(Part& part) {
  return part.batch->load_each(&SpilledOrder::take_record, &part) && !part.failed;
}

void SpilledOrder::take_record(void* context, std::size_t i, const std::uint8_t* record) {
  Part& part = *static_cast<Part*>(context);
  if (part.failed) return;
  const SpilledOrder& self = *part.order;
  const std::uint8_t* key = part.batch->key(i);
  if (!self.carries_(self.carries_context_, key, record, part.room.data())) {
    part.failed = true;
    return;
  }
  const std::uint32_t place = get32(key + self.key_length_);
  const std::size_t w = place / self.window_;
  std::uint8_t* at = part.buffer.data() + w * self.window_buffer_ + part.staged[w];
  const std::size_t kept = kept_bytes(record, self.record_length_);
  put32(at, place);
  put16(at + kKeptAt, static_cast<std::uint16_t>(kept));
  at[kFillAt] = self.record_length_ > 0 ? record[self.record_length_ - 1] : 0;
  std::memcpy(at + kRecordAt, record, kept);
  part.staged[w] += kRecordAt + kept;
  ++part.counted[w];
  if (part.staged[w] + self.record_bytes_ > self.window_buffer_ && !part.order->flush_window(part, w)) {
    part.failed = true;
  }
}

bool SpilledOrder::flush_window(Part& part, std::size_t window) {
  const std::size_t bytes = part.staged[window];
  if (bytes == 0) return true;
  if (!part.file->write(region(part, window) + part.written[window], part.buffer.data() + window * window_buffer_,
                        bytes)) {
    return false;
  }
  part.bytes_written += bytes;
  part.written[window] += bytes;
  part.staged[window] = 0;
  return true;
}

bool SpilledOrder::next_window(std::uint8_t* records, std::size_t& count) {
  count = 0;
  if (next_ == windows_) return true;
  buffer_.resize(std::max(kReadBack, 2 * record_bytes_));
  std::size_t done = 0;
  for (const auto& part : parts_) {
    if (!read_region(*part, records, done)) return false;
  }
  const std::size_t total = window_records(next_);
  if (done != total) return false;
  ++next_;
  if (use_ != nullptr) ++use_->windows;
  count = total;
  return true;
}

// Puts the records of a part's region of the next window in their places; done counts them.
bool SpilledOrder::read_region(const Part& part, std::uint8_t* records, std::size_t& done) {
  const std::size_t total = window_records(next_);
  const std::uint64_t first = std::uint64_t{next_} * window_;
  std::uint64_t offset = region(part, next_);
  std::uint64_t left = part.written[next_];
  std::size_t held = 0;  // bytes of the buffer not yet taken
  while (left > 0) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer_.size() - held));
    if (!part.file->read(offset, buffer_.data() + held, n)) return false;
    if (use_ != nullptr) use_->bytes_read += n;
    offset += n;
    left -= n;
    held += n;
    std::size_t at = 0;
    while (held - at >= kRecordAt) {
      const std::uint8_t* entry = buffer_.data() + at;
      const std::size_t kept = get16(entry + kKeptAt);
      if (held - at < kRecordAt + kept) break;
      const std::uint32_t place = get32(entry);
      // The files are ours alone, but a place out of the window must not write past it.
      if (place < first || place - first >= total || kept > record_length_) return false;
      std::uint8_t* record = records + static_cast<std::size_t>(place - first) * record_length_;
      std::memcpy(record, entry + kRecordAt, kept);
      std::memset(record + kept, entry[kFillAt], record_length_ - kept);
      at += kRecordAt + kept;
      ++done;
    }
    std::memmove(buffer_.data(), buffer_.data() + at, held - at);
    held -= at;
  }
  return held == 0;
}

}  // namespace medrefs::engine
