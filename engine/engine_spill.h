// The records of a large file whose records lie anywhere, put in key order through a temporary
// file, so that the file is read about once instead of once per window.
//
// Key 0's index is walked once; each entry (its record's address, its place in key order, its
// key) goes to the part of the temporary file that holds its stretch of pages. The stretches are
// then taken by a few threads, each stretch by one: its records are read in page order, with
// long reads, and each, once found to carry its entry's key, is written into the thread's region
// of its window of the key order, in a temporary file of the thread's own (the windows' sizes
// are known by then, so the regions lie at fixed offsets). A window is read back from its
// regions and each record put in its place. Memory stays within the budget: the stretches'
// batches share half of it, and every part and region is written through a small buffer of its
// own.
//
// The temporary files have no name and are gone when they are closed, even when the program is
// killed. None is ever a file of the user's.
#ifndef MEDREFS_ENGINE_ENGINE_SPILL_H_
#define MEDREFS_ENGINE_ENGINE_SPILL_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine_header.h"
#include "engine/engine_pages.h"
#include "engine/record_file_engine.h"

namespace medrefs::engine {

class RecordBatch;

// A file without a name, for bytes written and read back at offsets of our own.
class SpillFile {
 public:
  SpillFile() = default;
  ~SpillFile();
  SpillFile(const SpillFile&) = delete;
  SpillFile& operator=(const SpillFile&) = delete;

  // Makes the file in folder (empty: $TMPDIR, else /tmp); false when it cannot be made there,
  // or only in memory (tmpfs, ramfs).
  bool open(const std::string& folder);
  // False when not every byte could be written (a full disk) or read.
  bool write(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count);
  bool read(std::uint64_t offset, std::uint8_t* out, std::size_t count);

 private:
  int fd_ = -1;
};

// How many threads put a file in key order: asked, or when 0, as many processors as the program
// may run on, up to four.
std::size_t spill_threads(std::size_t asked);

class SpilledOrder {
 public:
  // Whether a record carries the key of its index entry (key_length bytes); room holds
  // key_length bytes of the calling thread's. Called from several threads at once.
  using Carries = bool (*)(const void* context, const std::uint8_t* key, const std::uint8_t* record,
                           std::uint8_t* room);

  // pages and key must outlive this. carries judges each record with its context; window: the
  // records handed out at a time; budget: the memory preparing them may take; threads: how many
  // read the stretches (at least one); use (may be null) counts what the temporary files took.
  SpilledOrder(PageAccess& pages, const KeyDef& key, std::size_t key_length, Carries carries,
               const void* context, std::size_t window, std::size_t budget, std::size_t threads,
               SpillUse* use);
  ~SpilledOrder();
  SpilledOrder(const SpilledOrder&) = delete;
  SpilledOrder& operator=(const SpilledOrder&) = delete;

  // Walks key 0's index from its start and writes every record it names, with its entry's key,
  // to temporary files in folder. False when anything is in the way: the file cannot be made
  // or written, the index or a record cannot be read, a slot named is free, a record does not
  // carry its entry's key, the index names more records than the header counts, the file
  // would need too many parts. Nothing is to be
  // taken from here then; the pages' why() may have changed.
  bool prepare(const std::string& folder);

  // Reads the next window of records (window records of record_length bytes) in key order, each
  // known to carry its entry's key: count is how many, 0 after the last. False when the
  // temporary files cannot be read back.
  bool next_window(std::uint8_t* records, std::size_t& count);
  // The next window is the first again.
  void rewind() { next_ = 0; }

 private:
  struct Chunk {
    std::uint64_t offset;
    std::uint32_t count;  // entries
  };
  // A thread of the second pass, and the regions it wrote.
  struct Part;
  bool sort_out_entries();
  bool sort_out(std::uint32_t address, const std::uint8_t* key);
  bool flush_stretch(std::size_t stretch);
  bool write_windows();
  bool make_parts(const std::string& folder);
  void take_stretches(Part& part);
  bool take_stretch(Part& part, std::size_t stretch);
  bool write_records(Part& part);
  static void take_record(void* context, std::size_t i, const std::uint8_t* record);
  bool flush_window(Part& part, std::size_t window);
  bool read_region(const Part& part, std::uint8_t* records, std::size_t& done);
  // The entries' writes to the first temporary file, counted in use_.
  bool write(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count);
  std::size_t window_records(std::size_t window) const;
  std::uint64_t region(const Part& part, std::size_t window) const;

  PageAccess& pages_;
  const KeyDef& key_;
  std::size_t key_length_;
  std::size_t record_length_;
  Carries carries_;
  const void* carries_context_;
  std::size_t window_;
  std::size_t budget_;
  std::size_t threads_;
  SpillUse* use_;
  SpillFile file_;
  std::uint64_t end_ = 0;  // where the next chunk of entries goes
  std::uint64_t entries_ = 0;
  std::size_t entry_bytes_;   // address, key, place in key order
  std::size_t record_bytes_;  // at most: place in key order, bytes kept, the fill, the record
  // The stretches of pages, each with its entries' chunks and its buffer.
  std::size_t stretch_pages_ = 1;
  std::size_t stretch_records_ = 1;  // what one batch of a stretch takes
  std::vector<std::vector<Chunk>> chunks_;
  std::vector<std::uint8_t> staging_;
  std::vector<std::size_t> staged_;  // per stretch its entries
  std::size_t stretch_buffer_ = 0;  // entries
  std::uint32_t last_number_ = 0;
  std::uint32_t last_physical_ = 0;
  bool any_number_ = false;
  // The windows: in each part's file a region per window, from where the first part's regions
  // begin in the first file, behind the entries.
  std::uint64_t regions_ = 0;
  std::size_t windows_ = 0;
  std::size_t window_buffer_ = 0;  // bytes, per part and window
  std::vector<std::unique_ptr<Part>> parts_;
  std::atomic<std::size_t> next_stretch_ = 0;  // the stretch the next part to ask takes
  std::atomic<bool> stopped_ = false;          // a part failed: the others stop too
  std::size_t next_ = 0;
  std::vector<std::uint8_t> buffer_;  // the reading back
};

}  // namespace medrefs::engine

#endif  // MEDREFS_ENGINE_ENGINE_SPILL_H_
