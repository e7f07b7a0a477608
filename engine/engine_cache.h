// Pages of a data base file read on demand through a few windows of consecutive pages, so
// that memory stays small however large the file is. A window that is read through from its
// end (or its start) is followed by a larger one, so a file read in page order costs few reads.
#ifndef MEDREFS_ENGINE_ENGINE_CACHE_H_
#define MEDREFS_ENGINE_ENGINE_CACHE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "engine/engine_bytes.h"

namespace medrefs::engine {

// Bytes that pages of the file are read into, starting at a boundary of the memory's own pages.
// The kernel copies a file's pages into a buffer that begins 16 bytes into a memory page (where
// malloc puts a large block) at a fifth of the speed. A buffer of 2 MB or more asks for huge
// pages: records written all over a window then meet few misses of the address cache.
class PageBuffer {
 public:
  std::uint8_t* data() { return bytes_.get(); }
  const std::uint8_t* data() const { return bytes_.get(); }
  std::size_t size() const { return size_; }
  // Makes room for size bytes; what the buffer held is of no use afterwards.
  void resize(std::size_t size);

 private:
  static constexpr std::size_t kAlignment = 4096;
  static constexpr std::size_t kHugePage = 2 * 1024 * 1024;
  struct Free {
    std::size_t alignment;
    void operator()(std::uint8_t* p) const { ::operator delete[](p, std::align_val_t{alignment}); }
  };
  std::unique_ptr<std::uint8_t[], Free> bytes_{nullptr, Free{kAlignment}};
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

class PageCache {
 public:
  // bytes must outlive the cache. page_size is at least 1.
  PageCache(FileBytes& bytes, std::uint32_t page_size);

  std::uint32_t page_size() const { return page_size_; }
  // Whole pages in the file; a partial page at its end does not count.
  std::uint32_t page_count() const { return page_count_; }

  // The page_size bytes of physical page number, or nullptr when the page lies outside the file
  // or cannot be read. The pointer is valid until the next call of page().
  const std::uint8_t* page(std::uint32_t number);

  // Reads pages [first, first + count) in one go, at most max_run_pages() of them, for a caller
  // that is about to visit them; page() then finds them, at the same place, until the next
  // preload. False when the read failed and page() reads them one by one instead.
  bool preload(std::uint32_t first, std::uint32_t count);
  std::uint32_t max_run_pages() const { return max_run_pages_; }
  // Gives up the room of the windows (pages read since are read again when asked for).
  void drop_windows();
  // Bytes read from the file so far.
  std::uint64_t bytes_read() const { return bytes_read_; }
  FileBytes& bytes() const { return bytes_; }

 private:
  struct Window {
    std::uint32_t first = 0;
    std::uint32_t count = 0;  // 0: empty
    std::uint64_t last_use = 0;
    PageBuffer data;
    const std::uint8_t* view = nullptr;  // the run's bytes in place, when the file offers them
    const std::uint8_t* bytes() const { return view != nullptr ? view : data.data(); }
  };
  static constexpr std::size_t kWindows = 8;
  static constexpr std::size_t kMaxWindowBytes = 64 * 1024;
  static constexpr std::size_t kMaxRunBytes = 1024 * 1024;

  Window& choose_window(std::uint32_t number, std::uint32_t& first, std::uint32_t& count);

  FileBytes& bytes_;
  std::uint32_t page_size_;
  std::uint32_t page_count_;
  std::uint32_t max_window_pages_;
  std::uint32_t max_run_pages_;
  Window run_;
  std::uint64_t clock_ = 0;
  std::uint64_t bytes_read_ = 0;
  std::array<Window, kWindows> windows_;
};

}  // namespace medrefs::engine

#endif  // MEDREFS_ENGINE_ENGINE_CACHE_H_
