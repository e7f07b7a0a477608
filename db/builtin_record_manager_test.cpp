/*
 * Drives BuiltinRecordManager through its single call, with sample data bases from the source
 * tree. A Caller keeps the position block, buffers and status from one call to the next, because
 * the Open writes a handle into the block that later reads and the Close are looked up by. The
 * tests cover the statuses for calls that cannot be served, the record bytes and lengths
 * delivered, and two files open at once.
 */
#include "db/builtin_record_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace medrefs {
namespace {

std::string sample(const char* name) {
  return std::string(MEDREFS_SOURCE_DIR) + "/tests/data/samples/" + name;
}

// One caller of the record manager: its own position block, record buffer and key buffer.
struct Caller {
  // The block starts as blanks, which do not match the tag of an open file. A smaller block_size
  // is there to provoke status 23.
  explicit Caller(RecordManagerCall& manager, std::size_t block_size = kPositionBlockSize)
      : manager_(manager), block(block_size, ' ') {}
  std::int16_t call(std::int16_t operation, std::uint16_t length = 128) {
    // Set anew each time, since the manager overwrites the length with the bytes it transferred.
    data_length = length;
    manager_.call(operation, status, block, buffer, data_length, key, 0);
    return status;
  }
  std::int16_t open(const std::string& path) {
    key = path;
    // Padded to the 40 bytes of a key buffer but never cut: a longer path goes through whole, and
    // the Open drops the trailing blanks.
    if (key.size() < kKeyBufferSize) key.resize(kKeyBufferSize, ' ');
    return call(kOpOpen);
  }
  RecordManagerCall& manager_;
  std::vector<std::uint8_t> block;
  std::array<std::uint8_t, 128> buffer{};
  std::string key = std::string(kKeyBufferSize, ' ');
  std::int16_t status = -1;
  std::uint16_t data_length = 0;
};

TEST(BuiltinRecordManager, WithoutTheEngineEveryCallGives20) {
  BuiltinRecordManager manager(/*loaded=*/false);
  Caller caller(manager);
  for (std::int16_t op : {kOpOpen, kOpGetFirst, kOpGetNext, kOpClose}) {
    // Without this, a 20 left by the round before would pass even if the Open set no status.
    caller.status = -1;
    EXPECT_EQ(caller.open(sample("MBBSEMU.DAT")), kStatusNotLoaded) << op;
    EXPECT_EQ(caller.call(op), kStatusNotLoaded) << op;
  }
}

TEST(BuiltinRecordManager, AShortPositionBlockGives23) {
  BuiltinRecordManager manager;
  // At 127 bytes the block is one short, and the size is tested before the operation, so the file
  // is not opened.
  Caller caller(manager, kPositionBlockSize - 1);
  EXPECT_EQ(caller.open(sample("MBBSEMU.DAT")), kStatusBadPositionBlock);
}

TEST(BuiltinRecordManager, ReadsBeforeAnOpenGive3) {
  BuiltinRecordManager manager;
  Caller caller(manager);
  // The untouched block holds no tag, so no handle is found and all three operations end in the
  // same status.
  EXPECT_EQ(caller.call(kOpGetFirst), kStatusFileNotOpen);
  EXPECT_EQ(caller.call(kOpGetNext), kStatusFileNotOpen);
  EXPECT_EQ(caller.call(kOpClose), kStatusFileNotOpen);
}

TEST(BuiltinRecordManager, DeliversRecordsAndWritesTheirLengthBack) {
  BuiltinRecordManager manager;
  Caller caller(manager);
  ASSERT_EQ(caller.open(sample("MBBSEMU.DAT")), kStatusSuccess);
  int records = 0;
  for (std::int16_t s = caller.call(kOpGetFirst); s == kStatusSuccess;
       s = caller.call(kOpGetNext)) {
    // 128 bytes were offered and the record has 74, so the length must come back smaller than it
    // went in.
    EXPECT_EQ(caller.data_length, 74u);
    EXPECT_EQ(std::string(caller.buffer.begin() + 2, caller.buffer.begin() + 7), "Sysop");
    ++records;
  }
  EXPECT_EQ(caller.status, kStatusEndOfFile);
  EXPECT_EQ(records, 4);
  EXPECT_EQ(caller.call(kOpClose), kStatusSuccess);
  // The block still carries its tag and handle after the Close; the read fails because the slot
  // behind the handle is now empty.
  EXPECT_EQ(caller.call(kOpGetNext), kStatusFileNotOpen) << "closed";
}

TEST(BuiltinRecordManager, ARecordLongerThanTheBufferGivesWhatFitsAnd22) {
  BuiltinRecordManager manager;
  Caller caller(manager);
  ASSERT_EQ(caller.open(sample("GALTELA.DAT")), kStatusSuccess);
  // Status 22 still delivers: the first 128 bytes of the record are in the buffer.
  EXPECT_EQ(caller.call(kOpGetFirst), kStatusBufferTooShort);
  EXPECT_EQ(caller.data_length, 128u);
  EXPECT_EQ(std::string(caller.buffer.begin(), caller.buffer.begin() + 5), "!List");
  // Get First starts over at the same record, now with room for 10 bytes, so the limit told to the
  // file has to drop from 128.
  EXPECT_EQ(caller.call(kOpGetFirst, 10), kStatusBufferTooShort);
  EXPECT_EQ(caller.data_length, 10u) << "the caller's length bounds the copy";
}

TEST(BuiltinRecordManager, EveryReadIsCutToTheLengthThatReadAsksFor) {
  // Records of 10 to 1000 bytes or more, read with lengths that change and stay, each read
  // against the record read whole.
  std::unique_ptr<RecordFile> whole;
  ASSERT_EQ(open_record_file(sample("GALTELA.DAT"), whole), kStatusSuccess);
  BuiltinRecordManager manager;
  Caller caller(manager);
  ASSERT_EQ(caller.open(sample("GALTELA.DAT")), kStatusSuccess);
  // Repeated lengths keep the file's limit as it is and changed ones must renew it. 0 copies
  // nothing, so a record with any bytes gives 22, and 300 is held to the buffer's 128.
  const std::uint16_t lengths[] = {5, 128, 10, 10, 128, 128, 0, 300, 128, 1, 1, 127};
  std::string record;
  std::size_t read = 0;
  // A second, uncut reading of the same file advances in step with the manager and supplies the
  // expected bytes.
  for (std::int16_t expected = whole->read_first(record); expected == kStatusSuccess;
       expected = whole->read_next(record), ++read) {
    const std::uint16_t length = lengths[read % std::size(lengths)];
    SCOPED_TRACE("read " + std::to_string(read) + " with length " + std::to_string(length));
    const std::size_t room = std::min<std::size_t>(length, caller.buffer.size());
    const std::int16_t status = caller.call(read == 0 ? kOpGetFirst : kOpGetNext, length);
    EXPECT_EQ(status, record.size() > room ? kStatusBufferTooShort : kStatusSuccess);
    // Fatal on failure, because the comparison below uses this length as a range within the
    // 128-byte buffer.
    ASSERT_EQ(caller.data_length, std::min(room, record.size()));
    EXPECT_EQ(std::string(caller.buffer.begin(), caller.buffer.begin() + caller.data_length),
              record.substr(0, caller.data_length));
  }
  // More reads than the 12 lengths means that each length was used at least once.
  EXPECT_GT(read, std::size(lengths));
  EXPECT_EQ(caller.call(kOpGetNext), kStatusEndOfFile);
}

TEST(BuiltinRecordManager, TwoPositionBlocksKeepTwoFilesApart) {
  BuiltinRecordManager manager;
  // Both callers share one manager, so only the handles in their blocks, 0 and 1, tell the files
  // apart.
  Caller first(manager), second(manager);
  ASSERT_EQ(first.open(sample("MBBSEMU.DAT")), kStatusSuccess);
  ASSERT_EQ(second.open(sample("VARIABLE.DAT")), kStatusSuccess);
  EXPECT_EQ(first.call(kOpGetFirst), kStatusSuccess);
  EXPECT_EQ(first.data_length, 74u);
  // The second file starts at its own first record although the first file has already been read.
  EXPECT_EQ(second.call(kOpGetFirst), kStatusSuccess);
  EXPECT_EQ(second.data_length, 8u) << "record 0 has no variable bytes";
  EXPECT_EQ(second.call(kOpGetNext), kStatusSuccess);
  EXPECT_EQ(second.data_length, 8u + 64u) << "then record 64, key 0 value 0 again";
}

TEST(BuiltinRecordManager, AMissingFileGives12) {
  BuiltinRecordManager manager;
  Caller caller(manager);
  EXPECT_EQ(caller.open("/nonexistent-directory/file.dta"), kStatusNoSuchFile);
  // The call went in with 128; a failed Open writes 0 back.
  EXPECT_EQ(caller.data_length, 0u);
}

}  // namespace
}  // namespace medrefs
