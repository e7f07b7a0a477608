/*
 * Reads sample files through the engine and judges what comes back. expected_records pulls one
 * sample's entry out of a JSON text by plain string search, so it depends on the order and layout
 * of the text. read_all_records opens bytes held in memory and gathers records until a status
 * stops it; damaged_read_is_sound runs it on a damaged copy and checks the outcome in steps, the
 * later ones relying on the earlier.
 */
#include "tests/support/db_samples.h"

#include <fstream>
#include <iterator>
#include <algorithm>
#include <memory>
#include <set>
#include <sstream>

namespace medrefs::testing {
namespace {

// The values of the array named key after position from, as the text between its brackets.
std::vector<std::string> array_after(const std::string& json, std::size_t from, const std::string& key) {
  std::vector<std::string> values;
  const std::size_t at = json.find("\"" + key + "\"", from);
  if (at == std::string::npos) return values;
  // Only flat lists work: the first ] ends the array, and quotes, blanks and line feeds are
  // dropped wherever they stand. An empty list gives no values.
  const std::size_t open = json.find('[', at);
  const std::size_t close = json.find(']', open);
  std::string item;
  for (std::size_t i = open + 1; i < close; ++i) {
    const char c = json[i];
    if (c == ',') {
      values.push_back(item);
      item.clear();
    } else if (c != '"' && c != ' ' && c != '\n') {
      item += c;
    }
  }
  if (!item.empty()) values.push_back(item);
  return values;
}

}  // namespace

ExpectedRecords expected_records(const std::string& json, const std::string& file) {
  ExpectedRecords expected;
  const std::size_t at = json.find("\"" + file + "\"");
  if (at == std::string::npos) return expected;
  for (const std::string& v : array_after(json, at, "crc32")) {
    expected.crc32.push_back(static_cast<std::uint32_t>(std::stoul(v, nullptr, 16)));
  }
  for (const std::string& v : array_after(json, at, "lengths")) expected.lengths.push_back(std::stoul(v));
  const std::size_t records = json.find("\"records\":", at);
  // The 10 skips the quoted key and its colon; stoul passes over blanks and stops after the
  // digits.
  expected.count = std::stoul(json.substr(records + 10));
  return expected;
}

std::string read_whole_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ReadOutcome read_all_records(const std::string& bytes, std::size_t limit) {
  ReadOutcome outcome;
  std::unique_ptr<RecordFile> file;
  outcome.open_status = open_record_bytes(bytes, file);
  if (outcome.open_status != 0) return outcome;
  std::string record;
  std::int16_t status = file->read_first(record);
  while (status == 0 && outcome.records.size() < limit) {
    outcome.records.push_back(record);
    status = file->read_next(record);
  }
  outcome.end_status = status;
  return outcome;
}

namespace {

bool open_status_allowed(std::int16_t s) { return s == 0 || s == 2 || s == 30 || s == 51; }
bool end_status_allowed(std::int16_t s) { return s == 9 || s == 2 || s == 51; }

}  // namespace

::testing::AssertionResult damaged_read_is_sound(const std::string& damaged,
                                                 const std::vector<std::string>& good,
                                                 bool prefix,
                                                 const std::vector<std::string>* rebuilt) {
  // One record beyond the sound count is let through, so that a surplus shows while a circular
  // chain still ends. With 32 good records the loop stops at 33; if the read after that also
  // succeeded, end_status is 0 and fails the check below.
  const ReadOutcome read = read_all_records(damaged, good.size() + 1);
  if (!open_status_allowed(read.open_status)) {
    return ::testing::AssertionFailure() << "open gave " << read.open_status;
  }
  if (read.open_status != 0) return ::testing::AssertionSuccess();
  if (!end_status_allowed(read.end_status)) {
    return ::testing::AssertionFailure() << "the reads ended with " << read.end_status;
  }
  if (read.records.size() > good.size()) {
    return ::testing::AssertionFailure() << "more records than the file holds";
  }
  // The records of the sound file must differ from one another, or an undamaged read would fail
  // here.
  const std::set<std::string> distinct(read.records.begin(), read.records.end());
  if (distinct.size() != read.records.size()) {
    return ::testing::AssertionFailure() << "a record came twice";
  }
  if (!prefix) return ::testing::AssertionSuccess();
  auto starts = [&](const std::vector<std::string>& order) {
    // Compares as many records as were read, so order must hold at least that many: the count
    // check above ensures it for good, the caller for rebuilt.
    return std::equal(read.records.begin(), read.records.end(), order.begin());
  };
  if (!starts(good) && (rebuilt == nullptr || !starts(*rebuilt))) {
    return ::testing::AssertionFailure() << "records that are not the sound file's first ones";
  }
  // Status 9 after 20 of 32 records fails; status 2 or 51 after the same 20 passes.
  if (read.end_status == 9 && read.records.size() != good.size()) {
    return ::testing::AssertionFailure() << "a clean end after " << read.records.size() << " of "
                                         << good.size() << " records";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace medrefs::testing
