#include "dbtool/make_database.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dbtool/other_case.h"
#include "dbtool/replacing_file.h"
#include "writer/numbered_file_stream.h"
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

// The records of a listing's lines, fed in pieces as they are read and handed on one at a time.
// Only the line at hand is held, and only as far as a command goes, so a long line costs no
// memory. The handler takes each record; false from it stops the listing, with its error.
class ListingRecords {
 public:
  using Handler = std::function<bool(std::string_view record, std::string& error)>;
  explicit ListingRecords(Handler handler) : handler_(std::move(handler)) {}

  // Takes the next piece of the listing. false at the first line too long, with error naming
  // it, or when the handler refuses a record.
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
    record_.assign(kScriptRecordLength, ' ');
    put_sequence(record_, 0, static_cast<std::uint32_t>(count_ + 1));
    record_.replace(kScriptCommandOffset, length, line_, 0, length);
    if (!handler_(record_, error)) return false;
    ++count_;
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

  Handler handler_;
  std::size_t count_ = 0;
  std::string record_;
  std::string line_;        // the line at hand, as far as a command goes
  std::size_t length_ = 0;  // its bytes so far
  char last_ = 0;           // its last byte
};

std::string system_error(const std::string& path, const char* doing) {
  return "medrefs-db make: " + path + ": " + doing + ": " + std::strerror(errno);
}

bool open_listing(const std::string& path, std::FILE*& file, std::string& error) {
  file = std::fopen(path.c_str(), "rb");
  if (file != nullptr) return true;
  const bool missing = errno == ENOENT;
  error = system_error(path, "cannot open the listing");
  if (missing) error = with_other_case_hint(error, path);
  return false;
}

// Reads the opened listing at path in blocks into records, and closes it; stops at the first
// line too long or the first record refused.
bool read_listing(const std::string& path, std::FILE* file, ListingRecords& records,
                  std::string& error) {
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

// The bytes of the data base that holds the records of block, one after another.
bool write_records(const std::string& block, std::string& bytes, std::string& error,
                   const MakeOptions& options) {
  const std::size_t count = block.size() / kScriptRecordLength;
  std::vector<std::string_view> views;
  views.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    views.emplace_back(block.data() + i * kScriptRecordLength, kScriptRecordLength);
  }
  WrittenFile file;
  std::string why;
  if (!writer::write_record_file(script_file_description(options), views, file, why)) {
    error = std::to_string(count) + " lines are too many for one data base (" + why + ")";
    return false;
  }
  bytes = std::move(file.bytes);
  return true;
}

std::string exists_error(const std::string& path) {
  return "medrefs-db make: " + path + ": already exists; --force replaces it";
}

// Why the stream took no more lines.
std::string limit_error(std::size_t limit, const MakeOptions& options) {
  std::string why = "a data base holds no more: its record addresses are 32 bits";
  if (options.max_lines != 0 && limit == options.max_lines) {
    why = "--max-lines allows no more";
  } else if (options.layout == ScriptLayout::kRandom &&
             limit == writer::NumberedFileStream::kRandomLimit) {
    why = "the random layout holds no more; --layout local or key hold more";
  }
  return "line " + std::to_string(limit + 1) + ": more than " + std::to_string(limit) +
         " lines; " + why;
}

// The listing's records streamed into the data base, which takes the place of out_path only
// once it is whole.
bool stream_database(const std::string& listing_path, const std::string& out_path, bool force,
                     const MakeOptions& options, std::string& error) {
  ReplacingFile out;
  const MakeOptions& o = options;
  std::FILE* listing = nullptr;
  if (!open_listing(listing_path, listing, error)) return false;
  if (!out.create(out_path)) {
    error = system_error(out_path, "cannot create the data base");
    std::fclose(listing);
    return false;
  }
  const Placement placement = script_file_description(o).placement;
  writer::NumberedFileStream stream(out, placement, o.seed, o.max_lines);
  std::string sink_error;
  ListingRecords records([&](std::string_view record, std::string& why) {
    const auto result = stream.add(record);
    if (result == writer::NumberedFileStream::Result::kFull) why = limit_error(stream.limit(), o);
    if (result == writer::NumberedFileStream::Result::kSinkFailed) {
      sink_error = system_error(out_path, "cannot write the data base");
    }
    return result == writer::NumberedFileStream::Result::kDone;
  });
  if (!read_listing(listing_path, listing, records, error)) {
    if (!sink_error.empty()) error = sink_error;
    return false;
  }
  if (stream.finish() != writer::NumberedFileStream::Result::kDone) {
    error = system_error(out_path, "cannot write the data base");
    return false;
  }
  if (!out.commit(force)) {
    error = errno == EEXIST && !force ? exists_error(out_path)
                                      : system_error(out_path, "cannot write the data base");
    return false;
  }
  return true;
}

}  // namespace

bool make_script_database(std::string_view listing, std::string& bytes, std::string& error,
                          const MakeOptions& options) {
  std::string block;
  ListingRecords records([&](std::string_view record, std::string&) {
    block.append(record);
    return true;
  });
  return records.feed(listing, error) && records.finish(error) &&
         write_records(block, bytes, error, options);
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
  // The new file takes the old one's place by a rename, which would put it where a device or a
  // folder was.
  if (stat(out_path.c_str(), &out_status) == 0 && !S_ISREG(out_status.st_mode)) {
    err << "medrefs-db make: " << out_path << ": is not a file; give the data base another name\n";
    return 1;
  }
  std::string error;
  if (!stream_database(listing_path, out_path, force, options, error)) {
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
