#include "dbtool/make_database.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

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

FileDescription script_file_description() {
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
  // Slots in an order unlike the lines': a reader that ignores the index gets the script wrong.
  // The disorder stays local, as in a script's file that grew roughly in line order, so the
  // records of neighbouring lines share a page or lie a page apart.
  description.placement = Placement::kLocal;
  return description;
}

// The lines of the listing without their line ends; false at the first one that is too long.
bool split_lines(std::string_view listing, std::vector<std::string_view>& lines,
                 std::string& error) {
  std::size_t start = 0;
  while (start < listing.size()) {
    const std::size_t end = listing.find('\n', start);
    std::string_view line =
        listing.substr(start, end == std::string_view::npos ? end : end - start);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    if (line.size() > kScriptCommandLength) {
      error = "line " + std::to_string(lines.size() + 1) + " has " + std::to_string(line.size()) +
              " bytes; a command holds at most " + std::to_string(kScriptCommandLength);
      return false;
    }
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return true;
}

void put_sequence(std::string& records, std::size_t at, std::uint32_t number) {
  for (std::size_t i = 0; i < kSequenceLength; ++i) {
    records[at + i] = static_cast<char>((number >> (8 * i)) & 0xFF);
  }
}

std::string system_error(const std::string& path, const char* doing) {
  return "medrefs-db make: " + path + ": " + doing + ": " + std::strerror(errno);
}

bool read_file(const std::string& path, std::string& contents, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = system_error(path, "cannot open the listing");
    return false;
  }
  char buffer[1 << 16];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) contents.append(buffer, got);
  const bool failed = std::ferror(file) != 0;
  if (failed) error = system_error(path, "cannot read the listing");
  std::fclose(file);
  return !failed;
}

bool write_file(const std::string& path, const std::string& contents, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    error = system_error(path, "cannot create the data base");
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

bool make_script_database(std::string_view listing, std::string& bytes, std::string& error) {
  std::vector<std::string_view> lines;
  if (!split_lines(listing, lines, error)) return false;
  // One block of records rather than a string each: a listing may have a million lines.
  std::string records(lines.size() * kScriptRecordLength, ' ');
  std::vector<std::string_view> views;
  views.reserve(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::size_t at = i * kScriptRecordLength;
    put_sequence(records, at, static_cast<std::uint32_t>(i + 1));
    records.replace(at + kScriptCommandOffset, lines[i].size(), lines[i]);
    views.emplace_back(records.data() + at, kScriptRecordLength);
  }
  WrittenFile file;
  std::string why;
  if (!writer::write_record_file(script_file_description(), views, file, why)) {
    error = std::to_string(lines.size()) + " lines are too many for one data base (" + why + ")";
    return false;
  }
  bytes = std::move(file.bytes);
  return true;
}

int run_make_command(const std::string& listing_path, const std::string& out_path,
                     std::ostream& err) {
  std::string listing;
  std::string error;
  if (!read_file(listing_path, listing, error)) {
    err << error << "\n";
    return 1;
  }
  std::string bytes;
  if (!make_script_database(listing, bytes, error)) {
    err << "medrefs-db make: " << listing_path << ": " << error << "\n";
    return 1;
  }
  listing = std::string();  // the listing's memory back before the file's is written
  if (!write_file(out_path, bytes, error)) {
    err << error << "\n";
    return 1;
  }
  return 0;
}

}  // namespace medrefs
