/*
 * Serves pages of a file from memory, reading them when they are missing. A page is looked for in
 * the preloaded run, then in the windows; a miss refills one window, chosen by whether the page
 * continues it or else by longest disuse. Windows and run have separate buffers, so refilling a
 * window leaves the run's pages in place.
 */
#include "engine/engine_cache.h"

#include <sys/mman.h>

#include <algorithm>

namespace medrefs::engine {

void PageBuffer::resize(std::size_t size) {
  if (size > capacity_) {
    // The old block goes first, so that two large buffers are not held together.
    bytes_.reset();
    // Advice covers whole huge pages only: of a 5 MB buffer, the first 4 MB.
    const std::size_t alignment = size >= kHugePage ? kHugePage : kAlignment;
    bytes_ = std::unique_ptr<std::uint8_t[], Free>(new (std::align_val_t{alignment}) std::uint8_t[size],
                                                   Free{alignment});
    // Only a hint: without huge pages the buffer works the same.
    if (alignment == kHugePage) ::madvise(bytes_.get(), size - size % kHugePage, MADV_HUGEPAGE);
    capacity_ = size;
  }
  size_ = size;
}

PageCache::PageCache(FileBytes& bytes, std::uint32_t page_size)
    : bytes_(bytes), page_size_(std::max<std::uint32_t>(page_size, 1)) {
  const std::uint64_t pages = bytes_.size() / page_size_;
  page_count_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(pages, 0xFFFFFFFFu));
  // With pages of 4096 bytes a window grows to 16 pages and a run to 256; a page larger than the
  // limit still gets one.
  max_window_pages_ = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(kMaxWindowBytes / page_size_));
  max_run_pages_ = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(kMaxRunBytes / page_size_));
}

bool PageCache::preload(std::uint32_t first, std::uint32_t count) {
  // Emptied first, so that after a failed read page() does not take a partly overwritten buffer
  // for pages.
  run_.count = 0;
  if (first >= page_count_) return false;
  // A run may be shorter than asked and still succeed; page() reads the remainder through the
  // windows.
  count = std::min({count, max_run_pages_, page_count_ - first});
  const std::uint64_t offset = static_cast<std::uint64_t>(first) * page_size_;
  const std::size_t length = static_cast<std::size_t>(count) * page_size_;
  run_.view = bytes_.view(offset, length);
  bytes_read_ += length;
  if (run_.view == nullptr) run_.data.resize(length);
  if (run_.view == nullptr && !bytes_.read(offset, run_.data.data(), length)) return false;
  run_.first = first;
  run_.count = count;
  return true;
}

void PageCache::drop_windows() {
  for (Window& w : windows_) w = Window{};
}

const std::uint8_t* PageCache::page(std::uint32_t number) {
  if (number >= page_count_) return nullptr;
  ++clock_;
  // The lower bound is tested first because the unsigned subtraction would wrap below it.
  if (run_.count > 0 && number >= run_.first && number - run_.first < run_.count) {
    return run_.bytes() + static_cast<std::size_t>(number - run_.first) * page_size_;
  }
  for (Window& w : windows_) {
    if (w.count > 0 && number >= w.first && number - w.first < w.count) {
      w.last_use = clock_;
      return w.data.data() + static_cast<std::size_t>(number - w.first) * page_size_;
    }
  }
  std::uint32_t first = 0;
  std::uint32_t count = 0;
  Window& w = choose_window(number, first, count);
  w.data.resize(static_cast<std::size_t>(count) * page_size_);
  bytes_read_ += w.data.size();
  if (!bytes_.read(static_cast<std::uint64_t>(first) * page_size_, w.data.data(), w.data.size())) {
    // The buffer's content is now unknown, so the window must match no page.
    w.count = 0;
    return nullptr;
  }
  w.first = first;
  w.count = count;
  w.last_use = clock_;
  return w.data.data() + static_cast<std::size_t>(number - first) * page_size_;
}

PageCache::Window& PageCache::choose_window(std::uint32_t number, std::uint32_t& first,
                                            std::uint32_t& count) {
  // A miss just past a window (or just before it) continues a run through the file: the window
  // that ran out is replaced by the next stretch, twice as long.
  for (Window& w : windows_) {
    if (w.count == 0) continue;
    const std::uint32_t grown = std::min(w.count * 2, max_window_pages_);
    // After pages 10 to 13, a miss at 14 reads 14 to 21.
    if (w.first + w.count == number) {
      first = number;
      count = std::min(grown, page_count_ - number);
      return w;
    }
    // Backwards, the new stretch ends at the missed page: before pages 14 to 17, a miss at 13
    // reads 6 to 13.
    if (w.first == number + 1) {
      first = number + 1 >= grown ? number + 1 - grown : 0;
      count = number + 1 - first;
      return w;
    }
  }
  // A miss next to no window reads one page, so scattered reads stay cheap. Windows not yet used
  // have last_use 0 and are taken first, as clock_ is at least 1 by then.
  first = number;
  count = 1;
  Window* oldest = &windows_[0];
  for (Window& w : windows_) {
    if (w.last_use < oldest->last_use) oldest = &w;
  }
  return *oldest;
}

}  // namespace medrefs::engine
