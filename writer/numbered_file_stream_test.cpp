// The streamed file against the file the whole-file writer makes of the same records: the same
// bytes, for every placement, at the sizes where pages fill, pair up and the index grows a level.
#include "writer/numbered_file_stream.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "writer/record_writer.h"

namespace medrefs::writer {
namespace {

class MemorySink : public FileSink {
 public:
  bool write_at(std::uint64_t offset, std::string_view bytes) override {
    if (writes_left == 0) {
      errno = ENOSPC;
      return false;
    }
    if (writes_left > 0) --writes_left;
    if (bytes_.size() < offset + bytes.size()) bytes_.resize(offset + bytes.size(), '\0');
    bytes_.replace(offset, bytes.size(), bytes);
    return true;
  }
  bool read_at(std::uint64_t offset, std::span<char> bytes) override {
    if (offset + bytes.size() > bytes_.size()) return false;
    std::memcpy(bytes.data(), bytes_.data() + offset, bytes.size());
    return true;
  }
  const std::string& bytes() const { return bytes_; }
  long writes_left = -1;  // -1: no end

 private:
  std::string bytes_;
};

// Record n (from 0): its number in bytes 0-3, then text that tells it from every other.
std::string numbered_record(std::size_t n) {
  std::string record(NumberedFileStream::kRecordLength, ' ');
  const auto number = static_cast<std::uint32_t>(n + 1);
  for (std::size_t b = 0; b < 4; ++b) record[b] = static_cast<char>((number >> (8 * b)) & 0xFF);
  const std::string text = "show \"" + std::to_string(n) + ".pcx\"";
  record.replace(21, text.size(), text);
  record[127] = static_cast<char>(n % 251);
  return record;
}

std::string whole_file(std::size_t count, Placement placement, std::uint64_t seed) {
  FileDescription d;
  d.format = FileFormat::kPre6;
  d.version = 0x0400;
  d.page_size = NumberedFileStream::kPageSize;
  d.record_length = NumberedFileStream::kRecordLength;
  KeySegment number;
  number.offset = 0;
  number.length = 4;
  number.type = KeyType::kInteger;
  d.keys.push_back(KeyDescription{{number}, 0});
  d.placement = placement;
  d.seed = seed;
  std::vector<std::string> records;
  for (std::size_t n = 0; n < count; ++n) records.push_back(numbered_record(n));
  WrittenFile file;
  std::string error;
  EXPECT_TRUE(write_record_file(d, records, file, error)) << error;
  return file.bytes;
}

TEST(NumberedFileStream, WritesTheBytesOfTheWholeFileWriter) {
  const Placement placements[] = {Placement::kInsertionOrder, Placement::kLocal,
                                  Placement::kRandom};
  // Empty; one page, full, and one more; a pair of pages, and past it; an index of two levels,
  // and of three (340 entries a page).
  const std::size_t counts[] = {0, 1, 30, 31, 32, 61, 62, 63, 93, 124, 340, 341, 5000, 116281};
  for (const Placement placement : placements) {
    for (const std::size_t count : counts) {
      SCOPED_TRACE("placement " + std::to_string(static_cast<int>(placement)) + ", " +
                   std::to_string(count) + " records");
      MemorySink sink;
      NumberedFileStream stream(sink, placement, 7);
      for (std::size_t n = 0; n < count; ++n) {
        std::string record = numbered_record(n);
        record.replace(0, 4, "xxxx");  // the stream numbers the records itself
        ASSERT_EQ(stream.add(record), NumberedFileStream::Result::kDone);
      }
      ASSERT_EQ(stream.finish(), NumberedFileStream::Result::kDone);
      const std::string expected = whole_file(count, placement, 7);
      ASSERT_EQ(sink.bytes().size(), expected.size());
      std::size_t first_difference = 0;
      while (first_difference < expected.size() &&
             sink.bytes()[first_difference] == expected[first_difference]) {
        ++first_difference;
      }
      EXPECT_EQ(first_difference, expected.size()) << "the first byte that differs";
    }
  }
}

TEST(NumberedFileStream, RefusesTheRecordPastItsLimit) {
  struct Case {
    Placement placement;
    std::size_t max_records;
    std::size_t limit;
  } cases[] = {
      {Placement::kLocal, 5, 5},
      {Placement::kInsertionOrder, 0, NumberedFileStream::format_limit()},
      {Placement::kRandom, 0, NumberedFileStream::kRandomLimit},
      {Placement::kRandom, 3, 3},
  };
  for (const Case& c : cases) {
    MemorySink sink;
    NumberedFileStream stream(sink, c.placement, 1, c.max_records);
    EXPECT_EQ(stream.limit(), c.limit);
    if (c.limit > 5) continue;
    for (std::size_t n = 0; n < c.limit; ++n) {
      ASSERT_EQ(stream.add(numbered_record(n)), NumberedFileStream::Result::kDone);
    }
    EXPECT_EQ(stream.add(numbered_record(c.limit)), NumberedFileStream::Result::kFull);
    EXPECT_EQ(stream.count(), c.limit);
  }
  // 32-bit record addresses: the most records is near 4 GB of 128-byte records in 4096-byte
  // pages of 31, with an index entry of 12 bytes each.
  EXPECT_GT(NumberedFileStream::format_limit(), 29'000'000u);
  EXPECT_LT(NumberedFileStream::format_limit(), 31u * (0xFFFFFFFFu / 4096));
}

TEST(NumberedFileStream, ASinkThatRefusesIsReportedWhereverItHappens) {
  for (const Placement placement : {Placement::kInsertionOrder, Placement::kLocal,
                                    Placement::kRandom}) {
    // 200 records take 9 writes or more.
    for (long writes : {0L, 1L, 3L, 8L}) {
      SCOPED_TRACE(std::to_string(writes) + " writes");
      MemorySink sink;
      sink.writes_left = writes;
      NumberedFileStream stream(sink, placement, 1);
      bool failed = false;
      for (std::size_t n = 0; n < 200 && !failed; ++n) {
        failed = stream.add(numbered_record(n)) == NumberedFileStream::Result::kSinkFailed;
      }
      if (!failed) failed = stream.finish() == NumberedFileStream::Result::kSinkFailed;
      EXPECT_TRUE(failed);
      EXPECT_EQ(errno, ENOSPC);
    }
  }
}

}  // namespace
}  // namespace medrefs::writer
