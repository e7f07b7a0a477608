// medrefs-bench-script: the benchmark scripts as files.
//
//   medrefs-bench-script listing SCRIPT COUNT      COUNT lines of SCRIPT on standard output, one
//                                                  command a line, for `medrefs-db make`
//   medrefs-bench-script database SCRIPT COUNT OUT the data base `medrefs-db make` makes of that
//                                                  listing, but with its records stored in key
//                                                  order, as a file that grew by appending does
//   medrefs-bench-script named SCRIPT COUNT LAYOUT OUT
//                                                  the same lines keyed as a production's script
//                                                  data base keys them: by the script's name and
//                                                  the line number (key 0, unique), and by the
//                                                  name alone (key 1, linked duplicates); LAYOUT
//                                                  is key, local or random
//
// SCRIPT is typical, worst or distinct (bench/script_corpus.h).
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bench/script_corpus.h"
#include "dbtool/make_database.h"
#include "writer/record_writer.h"

namespace {

using medrefs::bench::typical_line;
using medrefs::bench::distinct_line;
using medrefs::bench::worst_case_line;

using LineMaker = std::string (*)(std::size_t);

int fail(const std::string& message) {
  std::fprintf(stderr, "medrefs-bench-script: %s\n", message.c_str());
  return 1;
}

int write_listing(LineMaker line_at, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    std::string line = line_at(i);
    line += '\n';
    if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size()) break;
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    return fail(std::string("cannot write the listing: ") + std::strerror(errno));
  }
  return 0;
}

int write_file(const medrefs::writer::FileDescription& description,
               const std::vector<std::string>& records, const char* path) {
  medrefs::writer::WrittenFile file;
  std::string error;
  if (!medrefs::writer::write_record_file(description, records, file, error)) return fail(error);
  std::FILE* out = std::fopen(path, "wb");
  if (out == nullptr) return fail(std::string(path) + ": " + std::strerror(errno));
  const std::size_t size = file.bytes.size();
  const bool written = std::fwrite(file.bytes.data(), 1, size, out) == size;
  if (std::fclose(out) != 0 || !written) {
    return fail(std::string(path) + ": cannot write: " + std::strerror(errno));
  }
  return 0;
}

// The records and key of `medrefs-db make`: the line number from 1 as a 4-byte integer at
// offset 0, key 0; the command at offset 21, padded with blanks; blanks elsewhere.
int write_database(LineMaker line_at, std::size_t count, const char* path) {
  medrefs::writer::FileDescription description;
  description.format = medrefs::writer::FileFormat::kPre6;
  description.version = 0x0400;
  description.page_size = 4096;
  description.record_length = static_cast<std::uint16_t>(medrefs::kScriptRecordLength);
  medrefs::writer::KeySegment sequence;
  sequence.length = 4;
  sequence.type = medrefs::writer::KeyType::kInteger;
  description.keys.push_back(medrefs::writer::KeyDescription{{sequence}, 0});
  description.placement = medrefs::writer::Placement::kInsertionOrder;
  std::vector<std::string> records;
  records.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::string record(medrefs::kScriptRecordLength, ' ');
    const auto number = static_cast<std::uint32_t>(i + 1);
    for (std::size_t b = 0; b < 4; ++b) record[b] = static_cast<char>((number >> (8 * b)) & 0xFF);
    record.replace(medrefs::kScriptCommandOffset, medrefs::kScriptCommandLength,
                   medrefs::bench::command_text(line_at(i)));
    records.push_back(std::move(record));
  }
  return write_file(description, records, path);
}

// A production's scripts, each of kLinesPerScript lines: the record holds the script's name in
// 8 bytes at offset 0 (SC000001, SC000002, ...), the line number from 1 as a 2-byte integer at
// offset 8, the command at offset 21. Key 0 is the name and the number; key 1 the name, whose
// linked duplicates make the slot 136 bytes.
constexpr std::size_t kLinesPerScript = 1000;
constexpr std::uint16_t kNameLength = 8;

int write_named_database(LineMaker line_at, std::size_t count, std::string_view layout, const char* path) {
  using medrefs::writer::KeyDescription;
  using medrefs::writer::KeySegment;
  using medrefs::writer::KeyType;
  using medrefs::writer::Placement;
  medrefs::writer::FileDescription description;
  description.format = medrefs::writer::FileFormat::kPre6;
  description.version = 0x0400;
  description.page_size = 4096;
  description.record_length = static_cast<std::uint16_t>(medrefs::kScriptRecordLength);
  const KeySegment name{0, kNameLength, KeyType::kString};
  const KeySegment line{kNameLength, 2, KeyType::kInteger};
  description.keys.push_back(KeyDescription{{name, line}, 0});
  description.keys.push_back(KeyDescription{{name}, medrefs::writer::kKeyDuplicates});
  if (layout == "key") {
    description.placement = Placement::kInsertionOrder;
  } else if (layout == "local") {
    description.placement = Placement::kLocal;
  } else if (layout == "random") {
    description.placement = Placement::kRandom;
  } else {
    return fail("unknown layout " + std::string(layout));
  }
  std::vector<std::string> records;
  records.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::string record(medrefs::kScriptRecordLength, ' ');
    char name_text[24];
    std::snprintf(name_text, sizeof name_text, "SC%06zu", i / kLinesPerScript + 1);
    record.replace(0, kNameLength, name_text, kNameLength);
    const auto number = static_cast<std::uint16_t>(i % kLinesPerScript + 1);
    record[kNameLength] = static_cast<char>(number & 0xFF);
    record[kNameLength + 1] = static_cast<char>(number >> 8);
    record.replace(medrefs::kScriptCommandOffset, medrefs::kScriptCommandLength,
                   medrefs::bench::command_text(line_at(i)));
    records.push_back(std::move(record));
  }
  return write_file(description, records, path);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view command = argc >= 2 ? argv[1] : "";
  const bool listing = command == "listing" && argc == 4;
  const bool database = command == "database" && argc == 5;
  const bool named = command == "named" && argc == 6;
  const std::string_view script = argc >= 3 ? argv[2] : "";
  char* end = nullptr;
  const unsigned long long count = argc >= 4 ? std::strtoull(argv[3], &end, 10) : 0;
  if ((!listing && !database && !named) ||
      (script != "typical" && script != "worst" && script != "distinct") || end == argv[3] ||
      *end != '\0') {
    std::fprintf(stderr,
                 "usage: medrefs-bench-script listing typical|worst|distinct COUNT\n"
                 "       medrefs-bench-script database typical|worst|distinct COUNT OUT\n"
                 "       medrefs-bench-script named typical|worst|distinct COUNT key|local|random OUT\n");
    return 2;
  }
  const LineMaker line_at = script == "typical" ? typical_line
                            : script == "worst"   ? worst_case_line
                                                  : distinct_line;
  if (listing) return write_listing(line_at, count);
  if (named) return write_named_database(line_at, count, argv[4], argv[5]);
  return write_database(line_at, count, argv[4]);
}
