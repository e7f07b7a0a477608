/*
 * Checks word for word the sentences that ScanPreview builds. Each case feeds its record lengths
 * to add and then hands describe the status that ended the reading. The lengths lie around two
 * borders: 121 bytes, where the command text ends (21 + 100), and 128, the size of the buffer.
 */
#include "dbtool/scan_preview.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/status.h"

namespace medrefs {
namespace {

TEST(ScanPreview, SaysWhatMedrefsGetsOfTheRecords) {
  const std::string whole =
      "every record, each with its command text whole (100 bytes at offset 21)";
  const std::string rest = " before the end of the command text (100 bytes at offset 21), so the "
                           "rest of it comes from the record before";
  // The status is the one that ended the reading, so it stays at success even where a record is
  // too long; the 22 in those sentences comes from the length alone. With 20, 30 and 200 the third
  // record is not counted, which is why the range said is 20 to 30.
  struct Case {
    const char* name;
    std::vector<std::size_t> lengths;
    std::int16_t status;
    std::string said;
  } cases[] = {
      {"script records", {128, 128, 128}, kStatusSuccess, whole},
      {"records long enough for the command text", {121, 125}, kStatusSuccess, whole},
      {"no record", {}, kStatusSuccess, "nothing: the file holds no record"},
      {"short records", {74, 74}, kStatusSuccess, "every record; records of 74 bytes end" + rest},
      {"records of every length", {8, 128, 60}, kStatusSuccess,
       "every record; records of 8 to 128 bytes: those shorter than 121 end" + rest},
      {"too long at once", {300, 300}, kStatusSuccess,
       "nothing: record 1 has 300 bytes, more than its 128-byte buffer, so its first read "
       "returns status 22 (data buffer too short) and the scan ends there"},
      {"one too long later", {128, 129, 128}, kStatusSuccess,
       "the first record: record 2 has 129 bytes, more than its 128-byte buffer, so that "
       "read returns status 22 (data buffer too short) and the scan ends there"},
      {"too long after short ones", {20, 30, 200}, kStatusSuccess,
       "the first 2 records: record 3 has 200 bytes, more than its 128-byte buffer, so that "
       "read returns status 22 (data buffer too short) and the scan ends there; records of 20 "
       "to 30 bytes end" + rest},
      {"damaged midway", {128, 128}, kStatusIoError,
       "the first 2 records: the read of record 3 returns status 2 (I/O error or damaged "
       "file) and the scan ends there"},
  };
  for (const Case& c : cases) {
    // Each case needs its own preview: the counts are never reset, and after one length over 128
    // every later one is ignored.
    ScanPreview preview;
    for (std::size_t length : c.lengths) preview.add(length);
    EXPECT_EQ(preview.describe(true, c.status), c.said) << c.name;
  }
}

TEST(ScanPreview, AFileThatDoesNotOpenGivesAFileError) {
  ScanPreview preview;
  // With opened false the status is the reason for the refusal, and its number shows up twice in
  // the sentence.
  EXPECT_EQ(preview.describe(false, kStatusNotDataFile),
            "nothing: the open returns status 30 (not a data file this program reads), and it "
            "shows \"A file error: 30\"");
}

}  // namespace
}  // namespace medrefs
