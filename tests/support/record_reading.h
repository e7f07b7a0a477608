// Writing a data file in a test and reading it back through the engine.
#ifndef MEDREFS_TESTS_SUPPORT_RECORD_READING_H_
#define MEDREFS_TESTS_SUPPORT_RECORD_READING_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "writer/record_writer.h"

namespace medrefs {

struct ReadBack {
  // 0 when the file opened and every record was read up to the end; else the status of the
  // open, or of the first read that gave neither a record nor the end of the file.
  std::int16_t status = 0;
  std::vector<std::string> records;  // in key-0 order, as far as they were read
};

// Opens bytes with open_record_bytes and reads every record, first to last.
ReadBack read_back(std::string bytes);

// The file the description and records make; a failure of the writer is added to the test's
// failures (with the writer's message) and gives an empty file.
writer::WrittenFile write_for_test(const writer::FileDescription& description,
                           const std::vector<std::string>& records);

// A 128-byte script record: key at offset 0, the command text at 21, blanks everywhere else.
std::string script_record(std::string_view key, std::string_view command);

// Empty when the two lists are equal; else where they first differ, for a failure message.
std::string first_difference(const std::vector<std::string>& expected,
                             const std::vector<std::string>& actual);

}  // namespace medrefs

#endif  // MEDREFS_TESTS_SUPPORT_RECORD_READING_H_
