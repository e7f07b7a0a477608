#include "engine/engine_spill.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "engine/engine_batch.h"
#include "engine/engine_bytes.h"
#include "engine/engine_index.h"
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
  while (count > 0) {
    const ssize_t put = ::pwrite(fd_, bytes, count, static_cast<off_t>(offset));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    const auto n = static_cast<std::size_t>(put);
    bytes += n;
    offset += n;
    count -= n;
  }
  return true;
}

bool SpillFile::read(std::uint64_t offset, std::uint8_t* out, std::size_t count) {
  return pread_fully(fd_, offset, out, count);
}

SpilledOrder::SpilledOrder(PageAccess& pages, const KeyDef& key, std::size_t key_length, Carries carries,
                           void* context, std::size_t window, std::size_t budget, SpillUse* use)
    : pages_(pages), key_(key), key_length_(key_length), record_length_(pages.header().record_length),
      carries_(carries), carries_context_(context), window_(std::max<std::size_t>(1, window)), budget_(budget),
      use_(use), entry_bytes_(kEntryKeyAt + key_length + 4), record_bytes_(kRecordAt + record_length_) {}

SpilledOrder::~SpilledOrder() = default;

bool SpilledOrder::prepare(const std::string& folder) {
  const std::uint64_t counted = pages_.header().record_count;
  if (counted > std::numeric_limits<std::uint32_t>::max() || counted / window_ >= kMostParts) return false;
  if (record_length_ > std::numeric_limits<std::uint16_t>::max()) return false;
  if (!file_.open(folder)) return false;
  if (!sort_out_entries() || !write_windows()) return false;
  release(buffer_);
  return true;
}

bool SpilledOrder::write(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count) {
  if (!file_.write(offset, bytes, count)) return false;
  if (use_ != nullptr) use_->bytes_written += count;
  return true;
}

bool SpilledOrder::read(std::uint64_t offset, std::uint8_t* out, std::size_t count) {
  if (!file_.read(offset, out, count)) return false;
  if (use_ != nullptr) use_->bytes_read += count;
  return true;
}

// The first pass: the index in key order, each entry to the chunks of its stretch of pages.
bool SpilledOrder::sort_out_entries() {
  // A batch of a stretch holds the records of its pages (more only where the index names a
  // slot twice); half the budget goes to it, a quarter to the stretches' buffers here.
  stretch_records_ = RecordBatch(pages_, key_length_ + 4, pages_.header().record_count, budget_ / 2).window_capacity();
  stretch_pages_ = std::max<std::size_t>(1, stretch_records_ / std::max<std::uint32_t>(1, pages_.slots_per_page()));
  const std::size_t stretches = pages_.physical_pages() / stretch_pages_ + 1;
  if (stretches > kMostParts) return false;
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

// The second pass: the stretches in page order, each record to the region of its window.
bool SpilledOrder::write_windows() {
  windows_ = static_cast<std::size_t>((entries_ + window_ - 1) / window_);
  if (windows_ > kMostParts) return false;
  regions_ = end_;
  written_.assign(windows_, 0);
  window_buffer_ = buffer_items(budget_ / 4, windows_, record_bytes_) * record_bytes_;
  buffer_.resize(windows_ * window_buffer_);
  staged_.assign(windows_, 0);
  counted_.assign(windows_, 0);
  batch_ = std::make_unique<RecordBatch>(pages_, key_length_ + 4, stretch_records_, budget_ / 2);
  for (std::size_t s = 0; s < chunks_.size(); ++s) {
    if (!take_stretch(s)) return false;
  }
  batch_.reset();
  for (std::size_t w = 0; w < windows_; ++w) {
    if (!flush_window(w)) return false;
    // Every place in key order was written once: a region holds exactly its window.
    if (counted_[w] != window_records(w)) return false;
  }
  chunks_.clear();
  return true;
}

bool SpilledOrder::take_stretch(std::size_t stretch) {
  std::vector<std::uint8_t> entries(stretch_buffer_ * entry_bytes_);
  batch_->clear();
  batch_->take_windows();
  for (const Chunk& chunk : chunks_[stretch]) {
    const std::size_t bytes = std::size_t{chunk.count} * entry_bytes_;
    if (!read(chunk.offset, entries.data(), bytes)) return false;
    for (std::size_t e = 0; e < chunk.count; ++e) {
      // Only where the index names a slot twice does a stretch take more than one batch.
      if (batch_->full()) {
        if (!write_records()) return false;
        batch_->clear();
        batch_->take_windows();
      }
      const std::uint8_t* at = entries.data() + e * entry_bytes_;
      batch_->add(get32(at + kAddressAt), at + kEntryKeyAt);
    }
  }
  return batch_->size() == 0 || write_records();
}

// Reads the batch's records in page order, each straight into the buffer of its window.
bool SpilledOrder::write_records() {
  failed_ = false;
  return batch_->load_each(&SpilledOrder::take_record, this) && !failed_;
}

void SpilledOrder::take_record(void* context, std::size_t i, const std::uint8_t* record) {
  auto& self = *static_cast<SpilledOrder*>(context);
  if (self.failed_) return;
  const std::uint8_t* key = self.batch_->key(i);
  if (!self.carries_(self.carries_context_, key, record)) {
    self.failed_ = true;
    return;
  }
  const std::uint32_t place = get32(key + self.key_length_);
  const std::size_t w = place / self.window_;
  std::uint8_t* at = self.buffer_.data() + w * self.window_buffer_ + self.staged_[w];
  const std::size_t kept = kept_bytes(record, self.record_length_);
  put32(at, place);
  put16(at + kKeptAt, static_cast<std::uint16_t>(kept));
  at[kFillAt] = self.record_length_ > 0 ? record[self.record_length_ - 1] : 0;
  std::memcpy(at + kRecordAt, record, kept);
  self.staged_[w] += kRecordAt + kept;
  ++self.counted_[w];
  if (self.staged_[w] + self.record_bytes_ > self.window_buffer_ && !self.flush_window(w)) self.failed_ = true;
}

bool SpilledOrder::flush_window(std::size_t window) {
  const std::size_t bytes = staged_[window];
  if (bytes == 0) return true;
  const std::uint64_t region = regions_ + std::uint64_t{window} * window_ * record_bytes_;
  if (!write(region + written_[window], buffer_.data() + window * window_buffer_, bytes)) {
    return false;
  }
  written_[window] += bytes;
  staged_[window] = 0;
  return true;
}

bool SpilledOrder::next_window(std::uint8_t* records, std::size_t& count) {
  count = 0;
  if (next_ == windows_) return true;
  const std::size_t total = window_records(next_);
  const std::uint64_t first = std::uint64_t{next_} * window_;
  buffer_.resize(std::max(kReadBack, 2 * record_bytes_));
  std::uint64_t offset = regions_ + first * record_bytes_;
  std::uint64_t left = written_[next_];
  std::size_t held = 0;  // bytes of the buffer not yet taken
  std::size_t done = 0;
  while (left > 0) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer_.size() - held));
    if (!read(offset, buffer_.data() + held, n)) return false;
    offset += n;
    left -= n;
    held += n;
    std::size_t at = 0;
    while (held - at >= kRecordAt) {
      const std::uint8_t* entry = buffer_.data() + at;
      const std::size_t kept = get16(entry + kKeptAt);
      if (held - at < kRecordAt + kept) break;
      const std::uint32_t place = get32(entry);
      // The file is ours alone, but a place out of the window must not write past it.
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
  if (held != 0 || done != total) return false;
  ++next_;
  if (use_ != nullptr) ++use_->windows;
  count = total;
  return true;
}

}  // namespace medrefs::engine
