// The file control record of a data base file: what the engine needs of it, decoded and
// checked. Offsets of key segments are given in record bytes for both formats.
#ifndef MEDREFS_ENGINE_ENGINE_HEADER_H_
#define MEDREFS_ENGINE_ENGINE_HEADER_H_

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine_bytes.h"

namespace medrefs::engine {

enum class FileFormat { kPre6, kV6, kV95 };

// Key flags, per segment.
constexpr std::uint16_t kKeyDuplicates = 0x0001;
constexpr std::uint16_t kKeyModifiable = 0x0002;
constexpr std::uint16_t kKeyBinary = 0x0004;
constexpr std::uint16_t kKeyNullAll = 0x0008;
constexpr std::uint16_t kKeySegmented = 0x0010;
constexpr std::uint16_t kKeyAltCollating = 0x0020;
constexpr std::uint16_t kKeyDescending = 0x0040;
constexpr std::uint16_t kKeySupplemental = 0x0080;
constexpr std::uint16_t kKeyExtendedType = 0x0100;
constexpr std::uint16_t kKeyNullAny = 0x0200;
constexpr std::uint16_t kKeyNoCase = 0x0400;

// Extended key types.
enum KeyType : std::uint8_t {
  kTypeString = 0, kTypeInteger = 1, kTypeFloat = 2, kTypeDate = 3, kTypeTime = 4,
  kTypeDecimal = 5, kTypeMoney = 6, kTypeLogical = 7, kTypeNumeric = 8, kTypeBfloat = 9,
  kTypeLstring = 10, kTypeZstring = 11, kTypeUnsigned = 14, kTypeAutoincrement = 15,
};

// File flags as given at creation.
constexpr std::uint16_t kFileVariable = 0x0001;
constexpr std::uint16_t kFileBlankTruncation = 0x0002;
constexpr std::uint16_t kFilePreallocation = 0x0004;
constexpr std::uint16_t kFileCompression = 0x0008;
constexpr std::uint16_t kFileKeyOnly = 0x0010;
constexpr std::uint16_t kFileVariableTails = 0x0800;

struct KeySegment {
  std::uint16_t flags = 0;
  std::uint16_t offset = 0;  // in the record, from 0
  std::uint16_t length = 0;
  std::uint8_t type = 0;     // the extended type; for an old-style segment the one it acts as
  std::uint8_t null_value = 0;
  std::uint32_t acs_page = 0;  // 6.x: the logical page of its collating sequence, 0 for none
};

struct KeyDef {
  std::uint32_t root = 0;  // pre-6 physical page, 6.x logical page; kNoAddress when none
  std::uint8_t root_type = 0;  // 6.x: the type byte of the root reference
  std::uint32_t distinct_values = 0;
  std::uint16_t key_length = 0;
  std::uint16_t entry_length = 0;  // key length + 8, or + 12 with linked duplicates
  std::uint16_t dup_offset = 0;    // the duplicate-pointer pair in the slot (linked duplicates)
  std::uint8_t tree = 0;           // 9.5: the index tree number its index pages carry
  std::vector<KeySegment> segments;

  std::uint16_t flags() const { return segments.empty() ? 0 : segments.front().flags; }
  bool linked_duplicates() const { return entry_length == key_length + 12; }
};

// The owner's access byte: bit 0, records may be read without the owner name; bit 1, every page
// but the header is encrypted.
constexpr std::uint8_t kOwnerReadWithoutName = 0x01;
constexpr std::uint8_t kOwnerEncrypted = 0x02;
constexpr std::size_t kOwnerKeyLength = 8;

// How the pages of an encrypted file are XORed with the owner key K, by offset i in the page.
enum class PageCipher {
  kNone,
  kRepeatingKey,  // K[i mod 8]
  kBlockWords,    // 256-byte blocks, block j takes the key word K[2(j mod 4)], K[2(j mod 4)+1]
};

struct FileHeader {
  FileFormat format = FileFormat::kPre6;
  std::uint16_t version = 0;  // 0x0300, 0x0400, 0x0500; 0x0600, 0x0610
  bool owner = false;         // an owner name is set
  std::uint8_t owner_access = 0;  // pre-6 owner files: kOwner* bits
  std::array<std::uint8_t, kOwnerKeyLength> owner_key{};  // its first byte checks the name
  PageCipher cipher = PageCipher::kNone;  // set once the pages are known to decrypt so
  std::uint32_t page_size = 0;
  std::uint32_t fcr_page = 0;  // 6.x: the current of the two header copies
  std::uint32_t usage = 0;
  std::uint16_t record_length = 0;
  std::uint16_t physical_length = 0;
  std::uint32_t record_count = 0;
  std::uint32_t page_count = 0;  // pre-6: pages in the file; 6.x: logical pages in use
  std::uint8_t variable_mark = 0;
  bool variable = false;
  bool compressed = false;  // records packed whole into variable-length pages; no fixed part
  std::uint16_t file_flags = 0;
  std::uint16_t accelerated = 0;  // FCR 0x0A
  bool needs_recovery = false;
  std::uint32_t free_record_head = 0;   // pre-6
  std::uint32_t current_data_page = 0;  // pre-6
  std::uint16_t unused_tail = 0;        // pre-6: unused bytes at the end of that page
  std::string acs_name;                 // 6.x: the default collating sequence
  bool system_data = false;             // 9.5: each slot holds 8 bytes of system data
  bool variable_tails = false;          // 9.5: variable parts through allocation tables
  std::uint8_t slot_bits = 0;           // 9.5: bits of a record address that give the slot
  std::uint16_t key_count = 0;
  std::vector<KeyDef> keys;

  // The bytes of a slot before the record: 6.x a usage word; 9.5 a usage word and the system
  // data, or in a compressed slot the link, the mark, a word and the system data.
  std::uint32_t slot_prefix() const {
    if (format == FileFormat::kV95) return compressed ? 0 : system_data ? 10 : 2;
    return format == FileFormat::kV6 ? 2 : 0;
  }
  // Where the slots of a data page begin: behind a 6-byte page header, 10 bytes in 9.5.
  std::uint32_t first_slot() const { return format == FileFormat::kV95 ? 10 : 6; }
  bool paged() const { return format != FileFormat::kPre6; }  // pages named through a table
  bool encrypted() const { return owner && (owner_access & kOwnerEncrypted) != 0; }
  bool name_needed() const { return owner && (owner_access & kOwnerReadWithoutName) == 0; }
};

// Reads and decodes the header of the file in bytes. 0 with header filled; 30 when it is no
// data file this engine reads (signature, page size, version); 2 when the header is damaged.
// why says what was wrong. Features the engine refuses are not judged here (header_refusal).
std::int16_t read_file_header(FileBytes& bytes, FileHeader& header, std::string& why);

// 0 when the engine can read a file with this header, or 30 with why: compression it does not
// know, blank truncation of variable-length records, variable tails, a key-only or data-only
// file, a key-0 type it cannot order.
std::int16_t header_refusal(const FileHeader& header, std::string& why);

}  // namespace medrefs::engine

#endif  // MEDREFS_ENGINE_ENGINE_HEADER_H_
