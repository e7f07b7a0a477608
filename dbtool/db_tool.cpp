/*
 * Implements the stat, dump and list commands over the record file engine. Dump and list share
 * for_each_record, which opens the file and feeds each record to a callback in pieces, so the
 * callbacks keep their own state from one piece to the next. Stat instead takes a finished
 * description of the file and prints its header, the outcome of reading it and what medrefs would
 * get. Failures from all three go through report_failure, which writes one message and yields exit
 * status 1.
 */
#include "dbtool/db_tool.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

#include "dbtool/make_database.h"
#include "dbtool/other_case.h"
#include "dbtool/scan_preview.h"
#include "dbtool/wording.h"
#include "engine/engine_header.h"
#include "engine/engine_bytes.h"
#include "engine/record_file_engine.h"
#include "engine/record_file_info.h"
#include "engine/status.h"

namespace medrefs {
namespace {

// The engine's own names: the header fields, key types and flags that stat shows.
using namespace engine;  // NOLINT(google-build-using-namespace)

// The command text of a script record: 100 bytes from offset 21.
constexpr std::size_t kCommandOffset = kScriptCommandOffset;
constexpr std::size_t kCommandLength = kScriptCommandLength;

// False also when stat fails, so a missing path counts as no directory. Symbolic links are
// followed.
bool is_directory(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The status's meaning, but for a directory, which the record manager calls no such file.
std::string meaning_for(const std::string& path, std::int16_t status) {
  // Both tests look at the same status, so the directory test has to come first; otherwise a
  // directory would be reported as a missing file with a hint about letter case.
  if (status == kStatusNoSuchFile && is_directory(path)) return "is a directory";
  if (status == kStatusNoSuchFile) return with_other_case_hint(status_meaning(status), path);
  return status_meaning(status);
}

// Returns 1 in every case, so callers can return its result directly. An empty why leaves out the
// last colon.
int report_failure(const std::string& path, std::int16_t status, const std::string& why,
                   std::ostream& err) {
  err << "medrefs-db: " << path << ": status " << status << " (" << meaning_for(path, status)
      << ")";
  if (!why.empty()) err << ": " << why;
  err << '\n';
  return 1;
}

// Pads to at least four digits but never cuts: 0x120 gives 0x0120, and a full 32-bit value gives
// eight digits, which still fits the 16-byte buffer.
std::string hex4(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04x", v);
  return text;
}

// Returns nullptr for a type without a name; print_keys then shows the number itself, so an
// unknown type is still visible.
const char* type_name(std::uint8_t type) {
  switch (type) {
    case kTypeString: return "string";
    case kTypeInteger: return "integer";
    case kTypeFloat: return "float";
    case kTypeDate: return "date";
    case kTypeTime: return "time";
    case kTypeDecimal: return "decimal";
    case kTypeMoney: return "money";
    case kTypeLogical: return "logical";
    case kTypeNumeric: return "numeric";
    case kTypeBfloat: return "bfloat";
    case kTypeLstring: return "lstring";
    case kTypeZstring: return "zstring";
    case kTypeUnsigned: return "unsigned binary";
    case kTypeAutoincrement: return "autoincrement";
    default: return nullptr;
  }
}

// Each name brings its own leading blank, so the result can be appended straight after the
// hexadecimal value and is empty when no known bit is set. Bits without a name show only in that
// value.
std::string flag_names(std::uint16_t flags, FileFormat format) {
  static const std::pair<std::uint16_t, const char*> kNames[] = {
      {kKeyDuplicates, "duplicates"}, {kKeyModifiable, "modifiable"}, {kKeyBinary, "binary"},
      {kKeyNullAll, "null"}, {kKeySegmented, "segmented"}, {kKeyAltCollating, "alternate-collating"},
      {kKeyDescending, "descending"}, {kKeyExtendedType, "extended-type"},
      {kKeyNullAny, "manual-null"}, {kKeyNoCase, "case-insensitive"}};
  std::string names;
  for (const auto& [bit, name] : kNames) {
    if (flags & bit) names += std::string(" ") + name;
  }
  // This bit stands outside the table because its name depends on the file format.
  if (flags & kKeySupplemental) {
    names += format == FileFormat::kV6 ? " repeating-duplicates" : " supplemental";
  }
  return names;
}

std::string file_flag_names(std::uint16_t flags) {
  static const std::pair<std::uint16_t, const char*> kNames[] = {
      {kFileVariable, "variable-length"}, {kFileBlankTruncation, "blank-truncation"},
      {kFilePreallocation, "preallocation"}, {kFileCompression, "compression"},
      {kFileKeyOnly, "key-only"}, {kFileVariableTails, "variable-tail-tables"}};
  std::string names;
  for (const auto& [bit, name] : kNames) {
    if (flags & bit) names += std::string(" ") + name;
  }
  return names;
}

void print_keys(const FileHeader& h, std::ostream& out) {
  out << "keys: " << h.keys.size() << '\n';
  for (std::size_t k = 0; k < h.keys.size(); ++k) {
    const KeyDef& key = h.keys[k];
    // Linked duplicates are tested first, so a key that has them is not called repeating even when
    // its duplicates flag is set. Keys are numbered from 0, but segments from 1.
    out << "key " << k << ": length " << key.key_length << ", "
        << (key.linked_duplicates() ? "linked duplicates"
                                    : (key.flags() & kKeyDuplicates) ? "repeating duplicates" : "unique")
        << ", " << counted(key.distinct_values, "distinct value", "distinct values") << '\n';
    for (std::size_t s = 0; s < key.segments.size(); ++s) {
      const KeySegment& seg = key.segments[s];
      const char* name = type_name(seg.type);
      out << "  segment " << s + 1 << ": offset " << seg.offset << ", length " << seg.length
          << ", " << (name != nullptr ? name : "type " + std::to_string(seg.type))
          << ", flags " << hex4(seg.flags) << flag_names(seg.flags, h.format) << '\n';
    }
  }
}

// The format is tested before the owner field, so a 6.x file gives the same answer whatever that
// field holds.
std::string owner_text(const FileHeader& h) {
  if (h.format == FileFormat::kV6) return "not recorded in this format";
  if (!h.owner) return "none";
  return h.name_needed() ? "set; the owner name is needed to read the file"
                         : "set; the records may be read without the owner name";
}

// An encrypted file whose cipher was not recognised leaves the switch and gets the last text, so
// it is never reported as unencrypted.
std::string encryption_text(const FileHeader& h) {
  if (!h.encrypted()) return "none";
  switch (h.cipher) {
    case PageCipher::kRepeatingKey: return "every page but the header, the 8-byte key repeated";
    case PageCipher::kBlockWords: return "every page but the header, a 2-byte key word per 256 bytes";
    case PageCipher::kNone: break;
  }
  return "every page but the header, in a way this program does not know";
}

void print_header(const FileHeader& h, std::ostream& out) {
  // The high byte of the version is the major number and the next four bits are the minor one:
  // 0x0500 prints as 5 for a pre-6 file, and 0x0610 would print as 6.1 for a 6.x file.
  if (h.format == FileFormat::kPre6) {
    out << "format: pre-6, version " << (h.version >> 8) << '\n';
  } else if (h.format == FileFormat::kV95) {
    out << "format: 9.5\n";
  } else {
    out << "format: 6.x, version " << (h.version >> 8) << '.' << ((h.version >> 4) & 0xF) << '\n';
  }
  out << "page size: " << h.page_size << '\n'
      << "record length: " << h.record_length << '\n'
      << "physical record length: " << h.physical_length << '\n'
      << "records: " << h.record_count << '\n'
      << (h.format == FileFormat::kPre6 ? "pages: " : "logical pages: ") << h.page_count << '\n'
      << "variable-length records: " << (h.variable ? "yes" : "no") << '\n'
      << "compressed records: " << (h.compressed ? "yes" : "no") << '\n'
      << "owner: " << owner_text(h) << '\n';
  if (h.owner) out << "encryption: " << encryption_text(h) << '\n';
  if (h.format == FileFormat::kV95) {
    // A file without keys has no first key to ask, so its index tree prints as 0.
    out << "system data: " << (h.system_data ? "yes" : "no") << '\n'
        << "variable-tail tables: " << (h.variable_tails ? "yes" : "no") << '\n'
        << "slot bits of a record address: " << static_cast<int>(h.slot_bits) << '\n'
        << "key 0's index tree: " << static_cast<int>(h.keys.empty() ? 0 : h.keys.front().tree) << '\n';
  } else {
    out << "file flags: " << hex4(h.file_flags) << file_flag_names(h.file_flags) << '\n';
  }
  if (!h.acs_name.empty()) out << "collating sequence: " << h.acs_name << '\n';
  print_keys(h, out);
}

// Records are handed on in pieces of at most this many bytes beyond their fixed part, so a long
// one is never held whole.
constexpr std::size_t kPieceBytes = 64 * 1024;

// Opens path (an owner file with owner_name) and hands every record, in key-0 order, to
// each_piece: its first bytes (the fixed part whole), then the rest piece by piece, and last an
// empty piece with ends set.
int for_each_record(const std::string& path, const std::string& owner_name, std::ostream& err,
                    const std::function<void(const std::string& piece, bool ends)>& each_piece) {
  std::unique_ptr<FileBytes> bytes;
  std::int16_t status = open_file_bytes(path, bytes);
  if (status != kStatusSuccess) return report_failure(path, status, "", err);
  std::unique_ptr<EngineRecordFile> file;
  // A failed open reports its reason here. Once the file is open, the reason comes from
  // file->why() instead.
  EngineOpenReport report;
  EngineOptions options;
  options.owner_name = owner_name;
  status = open_engine(std::move(bytes), file, &report, options);
  if (status != kStatusSuccess) return report_failure(path, status, report.why, err);
  // The limit is raised to the record length when that is larger than a piece, because each_piece
  // is promised the whole fixed part in its first call.
  file->limit_records(std::max<std::size_t>(kPieceBytes, file->header().record_length));
  std::string record;
  std::string piece;
  // One status drives both loops. The outer loop moves from record to record; the inner one asks
  // for the rest of the current record until a successful read brings an empty piece, which marks
  // its end.
  for (status = file->read_first(record); status == kStatusSuccess; status = file->read_next(record)) {
    each_piece(record, false);
    while ((status = file->read_on(piece, kPieceBytes)) == kStatusSuccess && !piece.empty()) {
      each_piece(piece, false);
    }
    // Without this break the loop's read_next would overwrite the failure, and a record cut short
    // would be passed on as complete.
    if (status != kStatusSuccess) break;
    each_piece(piece, true);
  }
  // Running out of records is the normal way to finish, so a file with no records also succeeds.
  if (status == kStatusEndOfFile) return 0;
  return report_failure(path, status, file->why(), err);
}

}  // namespace

int run_stat_command(const std::string& path, std::ostream& out, std::ostream& err) {
  // Collects the length of each record while describe_record_file reads the file, so that one pass
  // serves both the check and the "medrefs gets" line.
  ScanPreview preview;
  const RecordFileInfo info = describe_record_file(
      path, [&](std::size_t length) { preview.add(length); });
  // Without a header there is nothing to describe, so out stays empty and only err gets a message.
  // Later failures still print everything that was learned.
  if (!info.header_read) return report_failure(path, info.status, info.why, err);
  out << "file: " << path << '\n';
  print_header(info.header, out);
  const std::string records = counted(info.records_read, "record", "records");
  if (info.status == kStatusSuccess) {
    out << "readable: yes, " << records
        << (info.order_rebuilt ? " (key 0's index is damaged; ordered from the data pages)" : "")
        << '\n';
  } else {
    out << "readable: no";
    // A count makes sense only if the file was opened; a refused owner name, for one, gives no
    // "stopped after".
    if (info.opened) out << ", stopped after " << records;
    out << ": status " << info.status << " (" << status_meaning(info.status) << ")";
    if (!info.why.empty()) out << ": " << info.why;
    out << '\n';
  }
  out << "medrefs gets: " << preview.describe(info.opened, info.status) << '\n';
  if (info.status == kStatusSuccess) return 0;
  // The reason is already on out as part of the description; it is repeated on err so that a
  // failure reads the same for all the commands.
  return report_failure(path, info.status, info.why, err);
}

int run_dump_command(const std::string& path, std::ostream& out, std::ostream& err) {
  return run_dump_command_with_owner(path, "", out, err);
}

int run_list_command(const std::string& path, std::ostream& out, std::ostream& err) {
  return run_list_command_with_owner(path, "", out, err);
}

int run_dump_command_with_owner(const std::string& path, const std::string& owner_name,
                                std::ostream& out, std::ostream& err) {
  static const char kDigits[] = "0123456789abcdef";
  std::string line;
  return for_each_record(path, owner_name, err, [&](const std::string& piece, bool ends) {
    // Only the current piece is held as text. The newline waits for the ending piece, so a record
    // of several pieces still forms one line.
    line.clear();
    for (const char byte : piece) {
      // A plain char may be negative, and shifting it would index before the digits; byte 0xC4
      // must give c and 4.
      const auto c = static_cast<unsigned char>(byte);
      line += kDigits[c >> 4];
      line += kDigits[c & 0x0F];
    }
    if (ends) line += '\n';
    out << line;
  });
}

int run_list_command_with_owner(const std::string& path, const std::string& owner_name,
                                std::ostream& out, std::ostream& err) {
  // Set while the next piece is the first of a record. Only that piece is searched for the command
  // text; later ones just add to the length.
  bool starts = true;
  std::size_t length = 0;
  std::size_t shortest = SIZE_MAX;
  std::size_t longest = 0;
  const int status = for_each_record(path, owner_name, err, [&](const std::string& piece, bool ends) {
    if (starts) {
      std::string_view text = piece;
      // A record of 21 bytes or fewer has no command text and gives an empty line. A longer one
      // that ends inside the text gives what it has: 74 bytes give 53 characters.
      text = text.size() > kCommandOffset ? text.substr(kCommandOffset, kCommandLength) : "";
      while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
      out << escaped(text) << '\n';
    }
    length += piece.size();
    if (ends) {
      shortest = std::min(shortest, length);
      longest = std::max(longest, length);
      length = 0;
    }
    starts = ends;
  });
  // A read failure has already been reported, so its status is passed on. A longest of 0 means
  // that no record with any bytes was completed, so there is no length to object to.
  if (status != 0 || longest == 0 ||
      (shortest == kScriptRecordLength && longest == kScriptRecordLength)) {
    return status;
  }
  // The lines are already on out by now: a file with other record lengths is still listed, but the
  // command fails. One common length prints as a single number, otherwise as a range.
  err << "medrefs-db: " << path << ": no script data base: its records are of "
      << (shortest == longest ? std::to_string(shortest)
                              : std::to_string(shortest) + " to " + std::to_string(longest))
      << " bytes, not " << kScriptRecordLength << '\n';
  return 1;
}

}  // namespace medrefs
