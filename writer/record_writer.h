// A writer of the record manager's data files, in the pre-6 layout (versions 3, 4 and 5) and in
// the 6.x layout, for the tests of the engine and for `medrefs-db make`. It lays out a whole file
// in memory from a description and the records in the order they were inserted: fixed or
// variable-length records, compressed records, unique and linked-duplicate keys of one or more
// segments, B-trees of as many levels as the entries need, deleted slots on the free chain,
// pre-6 owner names with encrypted pages, and for 6.x the two control-record copies, the page
// allocation tables and stale shadow copies of data pages.
//
// The file comes back as bytes together with a map of where its parts lie, so that a test can
// damage exactly the part it means to (a record, an index page, a page allocation table).
//
// Everything here lives in medrefs::writer: the engine reading these files has key segments and
// file formats of its own under the same names.
#ifndef MEDREFS_WRITER_RECORD_WRITER_H_
#define MEDREFS_WRITER_RECORD_WRITER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace medrefs::writer {

// kV95: the 9.5 layout, 4096-byte pages only, keys without collating sequences, no
// variable-tail tables.
enum class FileFormat { kPre6, kV6, kV95 };

// The type code a key segment carries; the order of the values follows from it.
enum class KeyType : std::uint8_t {
  kString = 0,           // bytes, unsigned, left to right
  kInteger = 1,          // signed little-endian, 1 to 8 bytes
  kFloat = 2,            // IEEE, 4 or 8 bytes
  kDate = 3,             // day, month, 16-bit year
  kTime = 4,             // hundredths, seconds, minutes, hours
  kDecimal = 5,          // packed decimal, sign in the last half-byte
  kMoney = 6,            // as kDecimal
  kLogical = 7,          // unsigned, 1 or 2 bytes
  kNumeric = 8,          // ASCII digits, sign punched over the last one
  kBfloat = 9,           // Microsoft binary floating point, 4 or 8 bytes
  kLstring = 10,         // a length byte, then that many bytes
  kZstring = 11,         // bytes up to the first NUL
  kUnsignedBinary = 14,  // unsigned little-endian, any length
  kAutoincrement = 15,   // signed little-endian, 2 or 4 bytes
};

// Flags of a whole key (KeyDescription::flags): written into every segment of the key.
constexpr std::uint16_t kKeyDuplicates = 0x0001;  // equal values allowed, linked in a chain
constexpr std::uint16_t kKeyModifiable = 0x0002;
// A record whose every segment holds only its null value is left out of the index (kKeyNullAll),
// or one with any such segment (kKeyNullAny).
constexpr std::uint16_t kKeyNullAll = 0x0008;
constexpr std::uint16_t kKeyNullAny = 0x0200;
// Flags of one segment (KeySegment::flags).
constexpr std::uint16_t kSegmentAcs = 0x0020;  // collate through an ACS table
constexpr std::uint16_t kSegmentDescending = 0x0040;
constexpr std::uint16_t kSegmentCaseInsensitive = 0x0400;  // alone: a-z sort as A-Z

struct KeySegment {
  std::uint16_t offset = 0;  // from the start of the record, counted from 0
  std::uint16_t length = 0;
  KeyType type = KeyType::kString;
  std::uint16_t flags = 0;  // kSegment* bits
  std::uint8_t null_value = 0;
  std::size_t acs = 0;  // with kSegmentAcs: which of FileDescription::acs it collates by
  // Written without an extended type code, as the oldest files have them: kUnsignedBinary then
  // becomes the "binary" flag, every other type a plain string.
  bool legacy_type = false;
};

struct KeyDescription {
  std::vector<KeySegment> segments;  // at least one
  std::uint16_t flags = 0;           // kKey* bits
};

// An alternate collating sequence: table[b] is the weight byte b sorts by.
struct AlternateCollation {
  std::string name;  // at most 8 bytes; shorter names are padded with blanks
  std::array<std::uint8_t, 256> table{};
};

// The physical order of the record slots, against the order of insertion.
enum class Placement {
  kInsertionOrder,
  kReverse,    // the last record inserted in the first slot
  kScattered,  // a fixed stride through the records, so no run of them stays in order
  // As a file grown by inserting in roughly that order: each full page holds the records of
  // its own stretch of the insertion order but in reverse, and full pages change places in
  // pairs (the first with the second, the third with the fourth, ...). A partly filled last
  // page stays last.
  kLocal,
  // As a file whose records were inserted, deleted and inserted again over years, each new one
  // in whatever slot was free: a shuffle drawn from FileDescription::seed, the same for the
  // same seed.
  kRandom,
};

// How an owner's encrypted pages are XORed with the 8 key bytes K, by offset i in the page.
enum class OwnerCipher {
  kRepeatingKey,  // K[i mod 8]
  kBlockWords,    // 256-byte blocks; block j takes the key word K[2(j mod 4)], K[2(j mod 4)+1]
};

// The owner access byte: bit 0, records may be read without the name; bit 1, pages encrypted.
constexpr std::uint8_t kOwnerReadWithoutName = 0x01;
constexpr std::uint8_t kOwnerEncrypted = 0x02;

// In FileDescription::slot_order: a deleted slot, put on the free chain.
constexpr std::size_t kFreeSlot = static_cast<std::size_t>(-1);

struct FileDescription {
  FileFormat format = FileFormat::kPre6;
  // Pre-6: 0x0300, 0x0400 or 0x0500. 6.x: 0x0600, 0x0610 or 0x0700. 9.5: 0x0950.
  std::uint16_t version = 0x0400;
  std::uint16_t page_size = 512;    // 512 to 4096, a multiple of 512
  std::uint16_t record_length = 0;  // the fixed part
  bool variable_length = false;     // records may be longer than record_length
  bool owner = false;  // pre-6: an owner name is set (version word negated, owner area filled)
  // With owner: the name (up to 8 bytes; the key's first byte is the sum of its blank-padded
  // bytes), the access byte, and the cipher of the pages when the access byte encrypts them.
  std::string owner_name = "MEDREFS";
  std::uint8_t owner_access = kOwnerReadWithoutName;
  OwnerCipher cipher = OwnerCipher::kRepeatingKey;
  // Every record packed with the run code and kept whole in variable-length pages: no fixed
  // part, so record_length and variable_length are not looked at. Keys may reach anywhere into
  // a record that is long enough for all of them.
  bool compressed = false;
  bool blank_truncation = false;  // sets the file flag only; no blank is cut

  // 9.5 only. Each slot carries 8 bytes of system data, indexed by a system key; with
  // system_key_tree_first that key takes index tree 0 and the user keys the trees after it.
  bool system_data = false;
  bool system_key_tree_first = false;
  // A second page table copy newer than the header, as an update that never wrote its header
  // leaves behind; it names other pages for the data.
  bool newer_page_table = false;
  // Variable parts kept in chunks of at most tail_chunk bytes, named by a table that the slot's
  // link leads to, and the record's whole length in the slot.
  bool variable_tails = false;
  std::size_t tail_chunk = 32768;
  std::vector<KeyDescription> keys;
  std::vector<AlternateCollation> acs;  // pre-6 files hold at most one

  // Where the records go. slot_order, when not empty, wins: one entry per slot, in physical
  // order, each an index into the records or kFreeSlot, every record exactly once. Otherwise
  // the records are placed as `placement` says, and after every free_slot_every-th record
  // (0: never) comes a deleted slot.
  Placement placement = Placement::kInsertionOrder;
  std::uint64_t seed = 1;  // for Placement::kRandom
  std::size_t free_slot_every = 0;
  std::vector<std::size_t> slot_order;
  bool index_pages_first = false;  // index pages before the data pages instead of after them

  // 6.x only.
  std::size_t stale_pages = 0;     // data pages that also get an older copy (at most all of them)
  bool current_fcr_first = false;  // the current control record on page 0 rather than page 1
  bool current_pat_first = false;  // the current allocation table of a pair on its first page
  bool reverse_physical_pages = false;  // logical pages laid out from the end of the file back
};

// Where the parts of a written file lie. Page numbers are physical (page n starts at byte
// n * page_size).
struct FileMap {
  std::uint16_t page_size = 0;
  std::vector<std::size_t> record_offsets;  // per record (insertion order): its fixed part
  std::vector<std::vector<std::uint32_t>> index_pages;  // per key: every index page, root first
  std::vector<std::uint32_t> data_pages;                // in slot order
  std::vector<std::uint32_t> variable_pages;            // in the order they were filled
  // Per record: the file offset of the first fragment of its variable part (a compressed
  // record's packed bytes), where its link to the next fragment begins if it has one; 0 for none.
  std::vector<std::size_t> first_fragments;
  std::vector<std::uint32_t> acs_pages;
  std::vector<std::size_t> free_slots;  // byte offset of each deleted slot
  // 6.x: the current and the older copy of the control record and of each allocation table.
  std::uint32_t current_fcr_page = 0;
  std::uint32_t older_fcr_page = 0;
  std::vector<std::uint32_t> current_pat_pages;
  std::vector<std::uint32_t> older_pat_pages;
  std::vector<std::uint32_t> stale_pages;  // the stale copies, same order as data_pages
};

struct WrittenFile {
  std::string bytes;
  FileMap map;
};

// Writes the file that `description` describes, holding `records` (each the fixed part and, in a
// variable-length file, the variable part after it), inserted in the order given. Returns true
// and fills `file`; or false, with `error` saying what the description or a record gets wrong
// (a key past the end of the record, two records with one value of a unique key, a file too big
// for 32-bit record addresses, ...), and `file` left in no particular state.
bool write_record_file(const FileDescription& description,
                       std::span<const std::string_view> records, WrittenFile& file,
                       std::string& error);
bool write_record_file(const FileDescription& description, const std::vector<std::string>& records,
                       WrittenFile& file, std::string& error);

// A record packed as a compressed file stores it: runs that take turns, a literal run first
// (u16 n, n bytes), then a repeat run (u16 n, one byte written n times), and so on; every stretch
// of at least min_repeat equal bytes becomes a repeat run.
std::string pack_record(std::string_view record, std::size_t min_repeat = 5);

// The 8-byte key an owner name gives in this writer, as the owner area at 0x2E holds it: the
// first byte is the byte sum of the blank-padded name (what a reader checks a name by); the
// others are this writer's own choice.
std::array<std::uint8_t, 8> owner_key(std::string_view name);

}  // namespace medrefs::writer

#endif  // MEDREFS_WRITER_RECORD_WRITER_H_
