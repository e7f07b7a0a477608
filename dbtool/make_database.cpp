#include "dbtool/make_database.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "dbtool/other_case.h"
#include "writer/record_writer.h"

namespace medrefs {
namespace {

using writer::FileDescription;
using writer::FileFormat;
using writer::KeyDescription;
using writer::KeySegment;
using writer::KeyType;
using writer::Placement;
using writer::WrittenFile;

// Big pages keep a large data base small and its index shallow: 31 records and 340 index
// entries a page.
constexpr std::uint16_t kPageSize = 4096;
constexpr std::uint16_t kSequenceLength = 4;

FileDescription script_file_description(const MakeOptions& options) {
  FileDescription description;
  description.format = FileFormat::kPre6;
  description.version = 0x0400;
  description.page_size = kPageSize;
  description.record_length = static_cast<std::uint16_t>(kScriptRecordLength);
  KeySegment sequence;
  sequence.offset = 0;
  sequence.length = kSequenceLength;
  sequence.type = KeyType::kInteger;
  description.keys.push_back(KeyDescription{{sequence}, 0});
  switch (options.layout) {
    case ScriptLayout::kKeyOrder:
      description.placement = Placement::kInsertionOrder;
      break;
    case ScriptLayout::kLocal:
      // Slots in an order unlike the lines': a reader that ignores the index gets the script
      // wrong. The disorder stays local, as in a script's file that grew roughly in line order,
      // so the records of neighbouring lines share a page or lie a page apart.
      description.placement = Placement::kLocal;
      break;
    case ScriptLayout::kRandom:
      description.placement = Placement::kRandom;
      description.seed = options.seed;
      break;
  }
  return description;
}

// A listing line's bytes are counted on past what a command holds only this far, so that a
// line without end (/dev/zero) is refused as soon as it is too long, not once it has ended.
constexpr std::size_t kLengthCounted = 64 * 1024;

void put_sequence(std::string& records, std::size_t at, std::uint32_t number) {
  for (std::size_t i = 0; i < kSequenceLength; ++i) {
    records[at + i] = static_cast<char>((number >> (8 * i)) & 0xFF);
  }
}

// The records of a listing's lines, fed in pieces as they are read, in one block rather than a
// string each: a listing may have a million lines. Only the line at hand is held, and only as
// far as a command goes, so a long line costs no memory.
class ListingRecords {
 public:
  // Takes the next piece of the listing. false at the first line too long, with error naming it.
  bool feed(std::string_view piece, std::string& error) {
    while (!piece.empty()) {
      const std::size_t end = piece.find('\n');
      const std::string_view part = piece.substr(0, end);
      take(part);
      if (length_ > kLengthCounted) {
        return refuse(error, "more than " + std::to_string(kLengthCounted));
      }
      if (end == std::string_view::npos) return true;
      if (!end_line(true, error)) return false;
      piece.remove_prefix(end + 1);
    }
    return true;
  }
  // The end of the listing: a last line without LF counts too.
  bool finish(std::string& error) { return length_ == 0 || end_line(false, error); }
  std::size_t count() const { return count_; }
  const std::string& block() const { return block_; }

 private:
  void take(std::string_view part) {
    if (part.empty()) return;
    // One byte more than a command is kept, for a CR that the LF after it takes away.
    if (length_ <= kScriptCommandLength + 1) {
      line_.append(part.substr(0, kScriptCommandLength + 2 - length_));
    }
    length_ += part.size();
    last_ = part.back();
  }
  bool end_line(bool by_line_feed, std::string& error) {
    std::size_t length = length_;
    if (by_line_feed && length > 0 && last_ == '\r') --length;
    if (length > kScriptCommandLength) return refuse(error, std::to_string(length));
    const std::size_t at = block_.size();
    block_.append(kScriptRecordLength, ' ');
    ++count_;
    put_sequence(block_, at, static_cast<std::uint32_t>(count_));
    block_.replace(at + kScriptCommandOffset, length, line_, 0, length);
    line_.clear();
    length_ = 0;
    last_ = 0;
    return true;
  }
  bool refuse(std::string& error, const std::string& length) const {
    error = "line " + std::to_string(count_ + 1) + " has " + length +
            " bytes; a command holds at most " + std::to_string(kScriptCommandLength);
    return false;
  }

  std::string block_;
  std::size_t count_ = 0;
  std::string line_;        // the line at hand, as far as a command goes
  std::size_t length_ = 0;  // its bytes so far
  char last_ = 0;           // its last byte
};

std::string system_error(const std::string& path, const char* doing) {
  return "medrefs-db make: " + path + ": " + doing + ": " + std::strerror(errno);
}

// Reads the listing at path in blocks into records; stops at the first line too long.
bool read_listing(const std::string& path, ListingRecords& records, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    const bool missing = errno == ENOENT;
    error = system_error(path, "cannot open the listing");
    if (missing) error = with_other_case_hint(error, path);
    return false;
  }
  std::vector<char> buffer(1 << 16);
  bool fed = true;
  std::size_t got = 0;
  while (fed && (got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) {
    fed = records.feed(std::string_view(buffer.data(), got), error);
  }
  const bool failed = fed && std::ferror(file) != 0;
  if (failed) error = system_error(path, "cannot read the listing");
  std::fclose(file);
  if (fed && !failed) fed = records.finish(error);
  if (!fed) error = "medrefs-db make: " + path + ": " + error;
  return fed && !failed;
}

// The bytes of the data base that holds records.
bool write_records(const ListingRecords& records, std::string& bytes, std::string& error,
                   const MakeOptions& options) {
  std::vector<std::string_view> views;
  views.reserve(records.count());
  for (std::size_t i = 0; i < records.count(); ++i) {
    views.emplace_back(records.block().data() + i * kScriptRecordLength, kScriptRecordLength);
  }
  WrittenFile file;
  std::string why;
  if (!writer::write_record_file(script_file_description(options), views, file, why)) {
    error = std::to_string(records.count()) + " lines are too many for one data base (" + why +
            ")";
    return false;
  }
  bytes = std::move(file.bytes);
  return true;
}

std::string exists_error(const std::string& path) {
  return "medrefs-db make: " + path + ": already exists; --force replaces it";
}

// Without force the file is created only when no file of that name is there, in one step, so
// that nothing made meanwhile is replaced.
bool write_file(const std::string& path, const std::string& contents, bool force,
                std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), force ? "wb" : "wbx");
  if (file == nullptr) {
    error = errno == EEXIST && !force ? exists_error(path)
                                      : system_error(path, "cannot create the data base");
    return false;
  }
  const bool written = std::fwrite(contents.data(), 1, contents.size(), file) == contents.size();
  if (!written) error = system_error(path, "cannot write the data base");
  if (std::fclose(file) != 0 && written) {
    error = system_error(path, "cannot write the data base");
    return false;
  }
  return written;
}

}  // namespace

bool make_script_database(std::string_view listing, std::string& bytes, std::string& error,
                          const MakeOptions& options) {
  ListingRecords records;
  return records.feed(listing, error) && records.finish(error) &&
         write_records(records, bytes, error, options);
}

int run_make_command(const std::string& listing_path, const std::string& out_path,
                     std::ostream& err, bool force, const MakeOptions& options) {
  // Refused before the listing is read: a long listing would be read for nothing.
  struct stat out_status {};
  if (stat(out_path.c_str(), &out_status) == 0 && !S_ISDIR(out_status.st_mode)) {
    struct stat listing_status {};
    if (stat(listing_path.c_str(), &listing_status) == 0 &&
        listing_status.st_dev == out_status.st_dev && listing_status.st_ino == out_status.st_ino) {
      err << "medrefs-db make: " << out_path << ": is the listing " << listing_path
          << " itself; give the data base another name\n";
      return 1;
    }
    if (!force) {
      err << exists_error(out_path) << "\n";
      return 1;
    }
  }
  std::string error;
  std::string bytes;
  {
    ListingRecords records;
    if (!read_listing(listing_path, records, error)) {
      err << error << "\n";
      return 1;
    }
    if (!write_records(records, bytes, error, options)) {
      err << "medrefs-db make: " << listing_path << ": " << error << "\n";
      return 1;
    }
  }  // the records' memory back before the file's is written
  if (!write_file(out_path, bytes, force, error)) {
    err << error << "\n";
    return 1;
  }
  return 0;
}

bool parse_layout(std::string_view word, ScriptLayout& layout) {
  static const std::pair<std::string_view, ScriptLayout> kLayouts[] = {
      {"key", ScriptLayout::kKeyOrder}, {"local", ScriptLayout::kLocal}, {"random", ScriptLayout::kRandom}};
  for (const auto& [name, value] : kLayouts) {
    if (word == name) {
      layout = value;
      return true;
    }
  }
  return false;
}

bool parse_seed(std::string_view word, std::uint64_t& seed) {
  const char* end = word.data() + word.size();
  const auto [at, fault] = std::from_chars(word.data(), end, seed);
  return !word.empty() && fault == std::errc() && at == end;
}

}  // namespace medrefs
