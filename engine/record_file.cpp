#include "engine/record_file.h"

#include <utility>
#include <vector>

#include "engine/engine_batch.h"
#include "engine/engine_index.h"
#include "engine/engine_keys.h"
#include "engine/engine_le.h"
#include "engine/engine_owner.h"
#include "engine/engine_pages.h"
#include "engine/engine_records.h"
#include "engine/engine_scan.h"
#include "engine/engine_spill.h"
#include "engine/read_ahead.h"
#include "engine/record_file_engine.h"
#include "engine/status.h"

namespace medrefs::engine {
namespace {

// A file of more records than this many windows take, stored anywhere, is put in key order
// through a temporary file: each window read straight from the file sweeps most of it, and the
// temporary file, written once and read back once, costs about as much as this many sweeps;
// as much as fewer where several threads write it.
constexpr std::uint64_t kSpillAfterWindows = 8;
constexpr std::uint64_t kSpillAfterWindowsInThreads = 6;

// A collating sequence page: page id, usage, 0xAC at +06, an 8-byte name, then the 256
// weights from +0F.
constexpr std::size_t kAcsTable = 0x0F;
constexpr std::uint32_t kPre6AcsPage = 1;

class EngineFile : public EngineRecordFile {
 public:
  EngineFile(std::unique_ptr<FileBytes> bytes, const EngineOptions& options)
      : bytes_(std::move(bytes)), options_(options) {}

  std::int16_t open(EngineOpenReport* report);
  std::int16_t read_first(std::string& record) override;
  std::int16_t read_next(std::string& record) override;
  std::int16_t read_first_in_place(std::string_view& record) override;
  std::int16_t read_next_in_place(std::string_view& record) override;
  const FileHeader& header() const override { return header_; }
  const std::string& why() const override { return why_; }
  bool order_rebuilt() const override { return rebuilt_; }
  bool reads_in_batches() const override { return batch_ != nullptr; }
  void limit_records(std::size_t most) override {
    most_ = most == RecordReader::kWhole ? most : most + 1;
  }
  std::int16_t read_on(std::string& piece, std::size_t most) override;

 private:
  std::int16_t open_steps(EngineOpenReport* report);
  std::int16_t decrypt_pages();
  std::int16_t load_collating_tables();
  std::int16_t choose_order();
  std::int16_t next_by_index(std::string& record);
  std::int16_t next_by_scan(std::string& record);
  std::int16_t next_chain_address(std::uint32_t& address);
  std::int16_t follow_chain(std::uint32_t address, const DuplicateLinks& links);
  std::int16_t stop(std::int16_t status, std::string why);
  // An index entry holds the key bytes of the oldest record with its value. Its duplicates may
  // differ from them in bytes that collate alike (letters in another case), so they need only
  // be equal in key order.
  bool carries_key(const std::uint8_t* entry_key, const std::uint8_t* record) {
    return entry_matches_record(order_, entry_key, record) || collates_alike(entry_key, record, record_key_.data());
  }
  // record_key: room for a key, of the caller's thread.
  bool collates_alike(const std::uint8_t* entry_key, const std::uint8_t* record, std::uint8_t* record_key) const;
  // From any thread: only the key order is looked at.
  static bool carries_key_of(const void* self, const std::uint8_t* entry_key, const std::uint8_t* record,
                             std::uint8_t* record_key) {
    const auto& file = *static_cast<const EngineFile*>(self);
    return entry_matches_record(file.order_, entry_key, record) || file.collates_alike(entry_key, record, record_key);
  }
  std::int16_t finish_walk();
  void start_again();
  std::int16_t next_batched(const std::uint8_t*& record);
  std::int16_t next_batch();
  void fill_batch();
  void gather_batch();
  void gather_from_scan();
  void gather_from_index();
  void end_source(std::int16_t status);
  bool start_spill();
  bool fill_from_spill();
  void leave_spill();

  std::unique_ptr<FileBytes> bytes_;
  EngineOptions options_;
  FileHeader header_;
  std::unique_ptr<PageAccess> pages_;
  std::unique_ptr<RecordReader> reader_;
  std::unique_ptr<IndexCursor> cursor_;
  KeyOrder order_;
  bool rebuilt_ = false;
  std::unique_ptr<ScanOrder> scan_;  // the rebuilt order
  std::vector<std::uint8_t> entry_key_;
  std::vector<std::uint8_t> record_key_;
  bool in_chain_ = false;
  std::uint32_t chain_next_ = 0;
  std::uint32_t chain_last_ = 0;
  std::uint32_t chain_previous_ = 0;
  std::uint64_t delivered_ = 0;
  std::int16_t stopped_ = kStatusSuccess;  // once a read ends, every later one ends alike
  std::size_t most_ = RecordReader::kWhole;  // the longest record delivered whole
  // Fixed-length records not chained as duplicates are read a batch at a time.
  std::unique_ptr<RecordBatch> batch_;
  std::size_t batch_at_ = 0;
  std::size_t batch_good_ = 0;  // the records of the batch before the first that failed
  std::string batch_why_;
  bool source_ended_ = false;   // the index walk or the rebuilt order has no more addresses
  std::int16_t source_status_ = kStatusEndOfFile;
  std::string source_why_;
  // The records in key order through a temporary file, once tried and made.
  std::unique_ptr<SpilledOrder> spill_;
  bool spill_tried_ = false;
  std::string why_;
  std::string held_;  // a record read in place that no batch holds
};

std::int16_t EngineFile::stop(std::int16_t status, std::string why) {
  stopped_ = status;
  why_ = std::move(why);
  return status;
}

std::int16_t EngineFile::open(EngineOpenReport* report) {
  const std::int16_t status = open_steps(report);
  if (report != nullptr) {
    report->status = status;
    report->why = why_;
  }
  return status;
}

std::int16_t EngineFile::open_steps(EngineOpenReport* report) {
  std::int16_t status = read_file_header(*bytes_, header_, why_);
  if (status != kStatusSuccess) return status;
  status = decrypt_pages();
  if (report != nullptr) {
    report->header_read = true;
    report->header = header_;
  }
  if (status != kStatusSuccess) return status;
  status = owner_refusal(header_, options_.owner_name, why_);
  if (status != kStatusSuccess) return status;
  status = header_refusal(header_, why_);
  if (status != kStatusSuccess) return status;
  pages_ = std::make_unique<PageAccess>(*bytes_, header_);
  reader_ = std::make_unique<RecordReader>(*pages_);
  order_ = make_key_order(header_.keys.front());
  if (pages_->load() != kStatusSuccess || load_collating_tables() != kStatusSuccess) {
    why_ = pages_->why();
    return kStatusIoError;
  }
  status = choose_order();
  if (status != kStatusSuccess) return status;
  if (header_.owner && !rebuilt_) {
    // Encrypted data shows at the first record: its key bytes differ from its index entry's.
    std::string first;
    status = read_first(first);
    if (status == kStatusEncrypted) return status;
  }
  why_.clear();
  return kStatusSuccess;
}

// An owner's encrypted pages are read through the key stream that makes each of them begin with
// its own number; from here on nothing else sees the stored bytes.
std::int16_t EngineFile::decrypt_pages() {
  // Encrypted 9.5 files are refused with the header's other refusals.
  if (!header_.encrypted() || header_.format != FileFormat::kPre6) return kStatusSuccess;
  const std::int16_t status = choose_page_cipher(*bytes_, header_, header_.cipher, why_);
  if (status != kStatusSuccess) return status;
  bytes_ = make_decrypted_bytes(std::move(bytes_), header_);
  return kStatusSuccess;
}

std::int16_t EngineFile::load_collating_tables() {
  std::vector<std::uint32_t> loaded;
  for (std::size_t i = 0; i < order_.segments.size(); ++i) {
    const KeySegment& k = header_.keys.front().segments[i];
    if (!(k.flags & kKeyAltCollating)) continue;
    const std::uint32_t number = header_.format == FileFormat::kV6 ? k.acs_page : kPre6AcsPage;
    std::size_t t = 0;
    while (t < loaded.size() && loaded[t] != number) ++t;
    if (t == loaded.size()) {
      const std::uint8_t* page = pages_->acs_page(number);
      if (page == nullptr) return kStatusIoError;
      CollatingTable table;
      std::copy(page + kAcsTable, page + kAcsTable + table.size(), table.begin());
      order_.tables.push_back(table);
      loaded.push_back(number);
    }
    order_.segments[i].table = static_cast<int>(t);
  }
  return kStatusSuccess;
}

std::int16_t EngineFile::choose_order() {
  cursor_ = std::make_unique<IndexCursor>(*pages_, header_.keys.front(), header_.keys.front().tree);
  entry_key_.resize(order_.key_length);
  record_key_.resize(order_.key_length);
  if (check_key0_index(*pages_, order_) == kStatusSuccess) {
    if (!header_.variable && !header_.compressed && !header_.keys.front().linked_duplicates()) {
      batch_ = std::make_unique<RecordBatch>(*pages_, order_.key_length, header_.record_count,
                                             options_.batch_bytes);
    }
    return kStatusSuccess;
  }
  const std::string index_why = pages_->why();
  if (header_.owner) {
    // Without a sound index nothing shows whether owner-protected data is encrypted.
    why_ = index_why + "; the data is owner-protected and cannot be checked";
    return kStatusIoError;
  }
  scan_ = std::make_unique<ScanOrder>(*pages_, order_, options_.order_bytes);
  if (scan_->start() != kStatusSuccess) {
    why_ = index_why + "; " + pages_->why();
    return kStatusIoError;
  }
  rebuilt_ = true;
  if (!header_.variable && !header_.compressed) {
    // The rebuilt order holds memory of its own while it is read: its windows take a quarter.
    batch_ = std::make_unique<RecordBatch>(*pages_, 0, header_.record_count, options_.batch_bytes / 4);
  }
  return kStatusSuccess;
}

void EngineFile::fill_batch() {
  batch_->clear();
  batch_at_ = 0;
  if (spill_) {
    if (fill_from_spill()) return;
    leave_spill();
  }
  gather_batch();
  // Records that lie spread out are read in a window, gathered on at once; in a large file,
  // all of them are put in key order first.
  if (batch_->widen()) {
    if (start_spill()) {
      fill_batch();
      return;
    }
    gather_batch();
  }
  batch_good_ = batch_->load();
  if (batch_good_ < batch_->size()) batch_why_ = pages_->why();
}

void EngineFile::gather_batch() {
  if (rebuilt_) {
    gather_from_scan();
  } else {
    gather_from_index();
  }
}

void EngineFile::gather_from_scan() {
  while (!batch_->full() && !source_ended_) {
    std::uint32_t address = 0;
    const std::int16_t status = scan_->next(address);
    if (status == kStatusSuccess) {
      batch_->add(address);
    } else {
      end_source(status);
    }
  }
}

void EngineFile::gather_from_index() {
  IndexEntry entry;
  while (!batch_->full() && !source_ended_) {
    // The entries of a leaf are taken where its page holds them, one after another.
    const std::uint8_t* leaf = nullptr;
    const std::size_t count = cursor_->take_leaf(leaf, batch_->room());
    for (std::size_t i = 0; i < count; ++i) {
      cursor_->entry_at(leaf + i * cursor_->entry_length(), entry);
      batch_->add(entry.first, entry.key);
    }
    if (count > 0) continue;
    const std::int16_t status = cursor_->next(entry);
    if (status == kStatusSuccess) {
      batch_->add(entry.first, entry.key);
    } else {
      end_source(status);
    }
  }
}

// Only the index's order is put in key order through a temporary file, and only once, from the
// start: everything it meets that is not sound leaves the reading to the windows, which say
// what they meet at the record where they meet it.
bool EngineFile::start_spill() {
  if (spill_tried_ || delivered_ > 0 || rebuilt_ || source_ended_) return false;
  spill_tried_ = true;
  const std::size_t window = batch_->window_capacity();
  const std::size_t threads = bytes_->reads_from_threads() ? spill_threads(options_.spill_threads) : 1;
  const std::uint64_t after = threads > 1 ? kSpillAfterWindowsInThreads : kSpillAfterWindows;
  if (header_.record_count <= after * window) return false;
  auto spill = std::make_unique<SpilledOrder>(*pages_, header_.keys.front(), order_.key_length,
                                              &EngineFile::carries_key_of, this, window, options_.batch_bytes,
                                              threads, options_.spill_use);
  if (!spill->prepare(options_.spill_folder)) return false;
  spill_ = std::move(spill);
  return true;
}

bool EngineFile::fill_from_spill() {
  bool ok = false;
  batch_good_ = batch_->load_spilled(*spill_, ok);
  if (!ok) return false;
  if (batch_good_ == 0) end_source(kStatusEndOfFile);
  return true;
}

// The temporary file could not be read back: the index is walked on past the records handed
// out, and the windows are read straight from the file from there.
void EngineFile::leave_spill() {
  spill_.reset();
  batch_->clear();
  cursor_->reset();
  for (std::uint64_t left = delivered_; left > 0;) {
    const std::uint8_t* leaf = nullptr;
    const std::size_t count = cursor_->take_leaf(leaf, static_cast<std::size_t>(left));
    left -= count;
    if (count > 0) continue;
    IndexEntry entry;
    const std::int16_t status = cursor_->next(entry);
    if (status != kStatusSuccess) return end_source(status);
    --left;
  }
}

void EngineFile::end_source(std::int16_t status) {
  source_ended_ = true;
  source_status_ = status;
  source_why_ = pages_->why();
}

// The batch is through: the next one, or what ends the reading.
std::int16_t EngineFile::next_batch() {
  if (batch_good_ < batch_->size()) return stop(kStatusIoError, batch_why_);
  if (!source_ended_) fill_batch();
  if (batch_at_ == batch_good_) {
    if (batch_good_ < batch_->size()) return stop(kStatusIoError, batch_why_);
    if (source_status_ != kStatusEndOfFile) return stop(source_status_, source_why_);
    return rebuilt_ ? stop(kStatusEndOfFile, "") : finish_walk();
  }
  return kStatusSuccess;
}

// The next record of the batch, where the batch holds it (record_length bytes).
std::int16_t EngineFile::next_batched(const std::uint8_t*& record) {
  if (batch_at_ == batch_good_) {
    const std::int16_t status = next_batch();
    if (status != kStatusSuccess) return status;
  }
  const std::size_t i = batch_at_++;
  if (++delivered_ > header_.record_count) {
    return stop(kStatusIoError, "the index reaches more records than the header counts");
  }
  record = batch_->record(i);
  // Records from the temporary file were found to carry their keys on their way there.
  if (!rebuilt_ && !spill_ && !carries_key(batch_->key(i), record)) {
    if (header_.owner) return stop(kStatusEncrypted, "the records are encrypted");
    return stop(kStatusIoError, "a record does not carry the key of its index entry");
  }
  return kStatusSuccess;
}

void EngineFile::start_again() {
  cursor_->reset();
  if (scan_) scan_->rewind();
  if (spill_) spill_->rewind();
  if (batch_) batch_->clear();
  batch_at_ = 0;
  batch_good_ = 0;
  source_ended_ = false;
  source_status_ = kStatusEndOfFile;
  in_chain_ = false;
  delivered_ = 0;
  stopped_ = kStatusSuccess;
  why_.clear();
  reader_->start_again();
}

std::int16_t EngineFile::read_first(std::string& record) {
  if (!pages_) return kStatusFileNotOpen;
  start_again();
  return read_next(record);
}

std::int16_t EngineFile::read_next(std::string& record) {
  if (!pages_) return kStatusFileNotOpen;
  if (stopped_ != kStatusSuccess) return stopped_;
  if (batch_) {
    const std::uint8_t* bytes = nullptr;
    const std::int16_t status = next_batched(bytes);
    if (status == kStatusSuccess) {
      record.assign(reinterpret_cast<const char*>(bytes), std::min<std::size_t>(header_.record_length, most_));
    }
    return status;
  }
  return rebuilt_ ? next_by_scan(record) : next_by_index(record);
}

std::int16_t EngineFile::read_first_in_place(std::string_view& record) {
  if (!pages_) return kStatusFileNotOpen;
  start_again();
  return read_next_in_place(record);
}

// Records of a batch are shown where the batch holds them; any other is read into a record of
// the engine's own.
std::int16_t EngineFile::read_next_in_place(std::string_view& record) {
  if (!pages_) return kStatusFileNotOpen;
  if (stopped_ != kStatusSuccess) return stopped_;
  if (!batch_) {
    const std::int16_t status = read_next(held_);
    if (status == kStatusSuccess) record = held_;
    return status;
  }
  const std::uint8_t* bytes = nullptr;
  const std::int16_t status = next_batched(bytes);
  if (status == kStatusSuccess) {
    record = std::string_view(reinterpret_cast<const char*>(bytes),
                              std::min<std::size_t>(header_.record_length, most_));
  }
  return status;
}

std::int16_t EngineFile::next_by_scan(std::string& record) {
  std::uint32_t address = 0;
  const std::int16_t status = scan_->next(address);
  if (status == kStatusEndOfFile) return stop(kStatusEndOfFile, "");
  if (status != kStatusSuccess) return stop(status, pages_->why());
  if (reader_->read(address, record, nullptr, most_) != kStatusSuccess) {
    return stop(kStatusIoError, pages_->why());
  }
  if (record.size() > most_) record.resize(most_);
  return kStatusSuccess;
}

std::int16_t EngineFile::read_on(std::string& piece, std::size_t most) {
  piece.clear();
  if (!pages_) return kStatusFileNotOpen;
  if (stopped_ != kStatusSuccess || batch_) return kStatusSuccess;
  if (reader_->read_on(piece, most) != kStatusSuccess) return stop(kStatusIoError, pages_->why());
  return kStatusSuccess;
}

// The walk of the index is over: it must have reached every record the header counts, but for
// those the record manager leaves out of the index.
std::int16_t EngineFile::finish_walk() {
  const bool may_skip = order_.null_all || order_.null_any;
  if (!may_skip && delivered_ != header_.record_count) {
    return stop(kStatusIoError, "the index reaches " + std::to_string(delivered_) + " of " +
                                    std::to_string(header_.record_count) + " records");
  }
  return stop(kStatusEndOfFile, "");
}

// The next record address along key 0: the next duplicate of the current entry, or the first
// record of the next entry.
std::int16_t EngineFile::next_chain_address(std::uint32_t& address) {
  if (in_chain_) {
    address = chain_next_;
    return kStatusSuccess;
  }
  IndexEntry entry;
  const std::int16_t status = cursor_->next(entry);
  if (status == kStatusEndOfFile) return finish_walk();
  if (status != kStatusSuccess) return stop(status, pages_->why());
  std::copy(entry.key, entry.key + order_.key_length, entry_key_.begin());
  address = entry.first;
  chain_last_ = entry.last;
  chain_previous_ = kNoAddress;
  in_chain_ = header_.keys.front().linked_duplicates();
  return kStatusSuccess;
}

// Each duplicate names the one before it; holding the chain to that keeps it from coming back
// to a record it has passed.
std::int16_t EngineFile::follow_chain(std::uint32_t address, const DuplicateLinks& links) {
  if (links.previous != chain_previous_) return stop(kStatusIoError, "a chain of duplicates is broken");
  if (address == chain_last_) {
    in_chain_ = false;
    return kStatusSuccess;
  }
  if (links.next == kNoAddress) return stop(kStatusIoError, "a chain of duplicates ends early");
  chain_previous_ = address;
  chain_next_ = links.next;
  return kStatusSuccess;
}

bool EngineFile::collates_alike(const std::uint8_t* entry_key, const std::uint8_t* bytes,
                                std::uint8_t* record_key) const {
  extract_key(order_, bytes, record_key);
  return compare_keys(order_, entry_key, record_key) == 0;
}

std::int16_t EngineFile::next_by_index(std::string& record) {
  std::uint32_t address = 0;
  std::int16_t status = next_chain_address(address);
  if (status != kStatusSuccess) return status;
  if (++delivered_ > header_.record_count) {
    return stop(kStatusIoError, "the index reaches more records than the header counts");
  }
  const bool linked = header_.keys.front().linked_duplicates();
  DuplicateLinks links;
  if (reader_->read(address, record, linked ? &links : nullptr, most_) != kStatusSuccess) {
    return stop(kStatusIoError, pages_->why());
  }
  // A compressed record may be delivered cut short; its key is judged on the whole of it.
  const std::string& whole = header_.compressed ? reader_->unpacked_record() : record;
  if (!carries_key(entry_key_.data(), reinterpret_cast<const std::uint8_t*>(whole.data()))) {
    if (header_.owner) return stop(kStatusEncrypted, "the records are encrypted");
    return stop(kStatusIoError, "a record does not carry the key of its index entry");
  }
  if (record.size() > most_) record.resize(most_);
  if (linked) return follow_chain(address, links);
  return kStatusSuccess;
}

}  // namespace

std::int16_t open_engine(std::unique_ptr<FileBytes> bytes, std::unique_ptr<EngineRecordFile>& file,
                         EngineOpenReport* report, const EngineOptions& options) {
  file.reset();
  auto engine = std::make_unique<EngineFile>(std::move(bytes), options);
  const std::int16_t status = engine->open(report);
  if (status == kStatusSuccess) file = std::move(engine);
  return status;
}

}  // namespace medrefs::engine

namespace medrefs {
namespace {

// The caller's work on each record runs beside the engine's gathering and copying of the next.
std::int16_t with_read_ahead(std::int16_t status, std::unique_ptr<engine::EngineRecordFile> opened,
                             ReadAhead read_ahead, std::unique_ptr<RecordFile>& file) {
  if (status == kStatusSuccess && read_ahead == ReadAhead::kWhereItHelps &&
      opened->reads_in_batches() && engine::read_ahead_helps()) {
    const std::size_t record_length = opened->header().record_length;
    opened = engine::make_read_ahead(std::move(opened), record_length);
  }
  file = std::move(opened);
  return status;
}

}  // namespace

std::int16_t open_record_file(const std::string& path, std::unique_ptr<RecordFile>& file,
                              ReadAhead read_ahead) {
  file.reset();
  std::unique_ptr<engine::FileBytes> bytes;
  const std::int16_t status = engine::open_file_bytes(path, bytes);
  if (status != kStatusSuccess) return status;
  std::unique_ptr<engine::EngineRecordFile> opened_file;
  const std::int16_t opened = engine::open_engine(std::move(bytes), opened_file, nullptr);
  return with_read_ahead(opened, std::move(opened_file), read_ahead, file);
}

std::int16_t open_record_bytes(std::string bytes, std::unique_ptr<RecordFile>& file,
                               ReadAhead read_ahead) {
  file.reset();
  std::unique_ptr<engine::EngineRecordFile> opened_file;
  const std::int16_t status =
      engine::open_engine(engine::make_memory_bytes(std::move(bytes)), opened_file, nullptr);
  return with_read_ahead(status, std::move(opened_file), read_ahead, file);
}

}  // namespace medrefs
