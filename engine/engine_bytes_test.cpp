/*
 * Cuts a data file to half its length while it is open, and checks that reading on ends with an
 * I/O error status. The file is built in memory, written to a temporary directory and opened
 * before the cut.
 */
#include "engine/engine_bytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/record_file.h"
#include "engine/status.h"
#include "writer/record_writer.h"
#include "tests/support/process.h"

namespace medrefs {
namespace {

// A file whose index pages come first, so that cutting it leaves the index whole and takes
// data pages that the reads reach later.
std::string file_of_records(std::size_t count) {
  writer::FileDescription d;
  d.page_size = 4096;
  d.record_length = 128;
  writer::KeySegment sequence;
  sequence.length = 4;
  sequence.type = writer::KeyType::kInteger;
  d.keys.push_back(writer::KeyDescription{{sequence}, 0});
  d.placement = writer::Placement::kLocal;
  d.index_pages_first = true;
  std::vector<std::string> records;
  for (std::size_t i = 0; i < count; ++i) {
    std::string r(128, ' ');
    const auto key = static_cast<std::uint32_t>(i);
    std::memcpy(r.data(), &key, sizeof key);
    records.push_back(r);
  }
  writer::WrittenFile file;
  std::string error;
  // An ASSERT would not compile here, since the function returns a value.
  EXPECT_TRUE(writer::write_record_file(d, records, file, error)) << error;
  return file.bytes;
}

TEST(FileBytes, AFileCutShortWhileItIsReadEndsTheReadsWithAStatus) {
  // 40000 records of 128 bytes are 5,120,000 bytes, so the cut takes at least half of that.
  const std::size_t count = 40000;
  const std::string bytes = file_of_records(count);
  TempDir dir;
  dir.write("cut.dta", bytes);

  std::unique_ptr<RecordFile> file;
  ASSERT_EQ(open_record_file(dir.at("cut.dta"), file), kStatusSuccess);
  std::string record;
  ASSERT_EQ(file->read_first(record), kStatusSuccess);
  // This shortens the same file on disk, so a descriptor already open meets the new end.
  std::filesystem::resize_file(dir.at("cut.dta"), bytes.size() / 2);

  // Starts at 1 for the record read_first delivered.
  std::size_t records = 1;
  std::int16_t status = kStatusSuccess;
  while ((status = file->read_next(record)) == kStatusSuccess) ++records;
  EXPECT_EQ(status, kStatusIoError);
  EXPECT_GT(records, 1000u) << "the index and the first pages were read before the cut";
  EXPECT_LT(records, count);
}

}  // namespace
}  // namespace medrefs
