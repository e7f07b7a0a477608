// Helpers for tests of the data base file engine: the real sample files and what they hold,
// reading every record of a file, and damaging bytes.
#ifndef MEDREFS_TESTS_SUPPORT_DB_SAMPLES_H_
#define MEDREFS_TESTS_SUPPORT_DB_SAMPLES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/record_file.h"

namespace medrefs::testing {

// What expected.json lists for one sample: its record count, and the CRC-32 and length of each
// whole record in key-0 order.
struct ExpectedRecords {
  std::size_t count = 0;
  std::vector<std::uint32_t> crc32;
  std::vector<std::size_t> lengths;
};

// The entry for file in the text of expected.json; count 0 and empty lists when it is missing.
ExpectedRecords expected_records(const std::string& json, const std::string& file);

// The whole content of the file at path; empty when it cannot be read.
std::string read_whole_file(const std::string& path);

struct ReadOutcome {
  std::vector<std::string> records;
  std::int16_t open_status = 0;
  std::int16_t end_status = 0;  // the status that ended the reads (9 at a clean end)
};

// Opens bytes with the engine and reads until a read fails, but at most limit records.
ReadOutcome read_all_records(const std::string& bytes, std::size_t limit);

// What every damaged copy of a file must give, against the records of the sound file: a status
// at the open and at the end that the engine may give, no record twice, no more records than
// the sound file holds; with prefix (damage that can only take records away, like a cut or a
// swap of pages), the first records of the sound file, all of them when the reads end cleanly.
// rebuilt, when given, is another order the records may come in: the one rebuilt from the data
// pages, where equal keys come in the order of their slots.
::testing::AssertionResult damaged_read_is_sound(const std::string& damaged,
                                                 const std::vector<std::string>& good,
                                                 bool prefix,
                                                 const std::vector<std::string>* rebuilt = nullptr);

}  // namespace medrefs::testing

#endif  // MEDREFS_TESTS_SUPPORT_DB_SAMPLES_H_
