/*
 * Helpers for tests that write record files and compare what the engine reads from them.
 * script_record builds input, write_for_test turns records into a file, read_back walks a file's
 * bytes in order, and first_difference words the first mismatch.
 */
#include "tests/support/record_reading.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "dbtool/make_database.h"
#include "engine/record_file.h"
#include "db/record_manager_call.h"

namespace medrefs {
namespace {

// Shows a record as text where it is printable, so a failure message stays readable.
std::string shown(const std::string& record) {
  std::string out;
  for (const char c : record.substr(0, 48)) {
    // Without the unsigned cast a byte such as 0xE9 could be negative and give a negative index
    // into kHex; it is shown as \xe9.
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F) {
      out += c;
    } else {
      static const char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    }
  }
  if (record.size() > 48) out += "... (" + std::to_string(record.size()) + " bytes)";
  return out;
}

}  // namespace

ReadBack read_back(std::string bytes) {
  ReadBack result;
  std::unique_ptr<RecordFile> file;
  result.status = open_record_bytes(std::move(bytes), file);
  if (result.status != kStatusSuccess) return result;
  std::string record;
  std::int16_t status = file->read_first(record);
  while (status == kStatusSuccess) {
    result.records.push_back(record);
    status = file->read_next(record);
  }
  // Reaching the end is the expected way out of the loop, so it counts as success; another status
  // is passed on with the records read before it.
  result.status = status == kStatusEndOfFile ? kStatusSuccess : status;
  return result;
}

std::string script_record(std::string_view key, std::string_view command) {
  std::string record(kScriptRecordLength, ' ');
  // Both replacements overwrite blanks in place. A key longer than 21 bytes loses its tail to the
  // command, and a command longer than 107 bytes makes the record longer than 128.
  record.replace(0, key.size(), key);
  record.replace(kScriptCommandOffset, command.size(), command);
  return record;
}

writer::WrittenFile write_for_test(const writer::FileDescription& description,
                           const std::vector<std::string>& records) {
  writer::WrittenFile file;
  std::string error;
  if (!writer::write_record_file(description, records, file, error)) {
    ADD_FAILURE() << "the writer refused: " << error;
    return writer::WrittenFile{};
  }
  return file;
}

std::string first_difference(const std::vector<std::string>& expected,
                             const std::vector<std::string>& actual) {
  // The common part is compared first, so a differing record is reported ahead of a differing
  // count.
  for (std::size_t i = 0; i < expected.size() && i < actual.size(); ++i) {
    if (expected[i] != actual[i]) {
      return "record " + std::to_string(i) + ": expected " + shown(expected[i]) + ", read " +
             shown(actual[i]);
    }
  }
  if (expected.size() != actual.size()) {
    return "expected " + std::to_string(expected.size()) + " records, read " +
           std::to_string(actual.size());
  }
  return "";
}

}  // namespace medrefs
