// Whole runs of medrefs over data bases large enough to cross many blocks of records read
// ahead: the console and the report are the same byte for byte when every record is read in
// the caller's thread.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/run_program.h"
#include "app/system_destinations.h"
#include "db/builtin_record_manager.h"
#include "dbtool/make_database.h"
#include "tests/support/app_fake_console.h"
#include "tests/support/process.h"
#include "tests/support/record_reading.h"
#include "tests/support/worked_script.h"
#include "writer/record_writer.h"

namespace medrefs {
namespace {

constexpr std::size_t kRecords = 12000;  // some 12 blocks of 128 KB of 136-byte slots

std::string command_at(std::size_t i) {
  char text[64];
  switch (i % 5) {
    case 0: std::snprintf(text, sizeof text, "show \"p%zu.pcx\" at 1 1", i / 100); break;
    case 1: std::snprintf(text, sizeof text, "speak \"w%zu\"", i % 613); break;
    case 2: std::snprintf(text, sizeof text, "animate \"a%zu\" loop 1", i % 401); break;
    case 3: return kWorkedScript[i % kWorkedScript.size()];
    default: std::snprintf(text, sizeof text, "calc n = n + %zu", i); break;
  }
  return text;
}

// Record i's key 0: its script's name (8 bytes), then its line number (2 bytes, low byte first).
std::string record_key(std::size_t i) {
  char name[24];
  std::snprintf(name, sizeof name, "SC%06zu", i / 1000 + 1);
  std::string key = name;
  key += static_cast<char>((i % 1000 + 1) & 0xFF);
  key += static_cast<char>((i % 1000 + 1) >> 8);
  return key;
}

// A production's script data base: key 0 the script's name (8 bytes) and the line number
// (2 bytes), key 1 the name with linked duplicates; records stored as placement says.
std::string script_database(writer::Placement placement) {
  writer::FileDescription d;
  d.version = 0x0400;
  d.page_size = 4096;
  d.record_length = static_cast<std::uint16_t>(kScriptRecordLength);
  const writer::KeySegment name{0, 8, writer::KeyType::kString};
  const writer::KeySegment line{8, 2, writer::KeyType::kInteger};
  d.keys.push_back(writer::KeyDescription{{name, line}, 0});
  d.keys.push_back(writer::KeyDescription{{name}, writer::kKeyDuplicates});
  d.placement = placement;
  std::vector<std::string> records;
  for (std::size_t i = 0; i < kRecords; ++i) {
    records.push_back(script_record(record_key(i), command_at(i)));
  }
  return write_for_test(d, records).bytes;
}

// The same file with the name in record i changed, so that it no longer carries its index
// entry's key.
std::string with_wrong_key(std::string bytes, std::size_t i) {
  const std::string key = record_key(i);
  const std::size_t at =
      bytes.find(key + std::string(kScriptCommandOffset - key.size(), ' ') + command_at(i));
  if (at == std::string::npos) {
    ADD_FAILURE() << "record not found";
    return bytes;
  }
  bytes[at + 2] = 'X';
  return bytes;
}

struct RunOutcome {
  int status = 0;
  std::string console;
  std::string report;
};

RunOutcome run_medrefs(const TempDir& dir, ReadAhead read_ahead) {
  FakeConsole console;
  SystemDestinations destinations(-1);
  BuiltinRecordManager manager(true, read_ahead);
  const std::string report = read_ahead == ReadAhead::kNever ? "plain.txt" : "ahead.txt";
  RunOutcome run;
  run.status =
      run_program(dir.at("scripts") + " " + dir.at(report), console, destinations, manager);
  run.console = console.transcript();
  run.report = dir.read(report);
  return run;
}

TEST(ReadAheadRun, TheReportIsTheSameWithAndWithoutReadingAhead) {
  struct Case {
    const char* what;
    std::string bytes;
    bool whole;  // every record is read: the name only the last records give shows
  };
  const std::string in_key_order = script_database(writer::Placement::kInsertionOrder);
  const Case cases[] = {
      {"records in key order", in_key_order, true},
      {"records anywhere", script_database(writer::Placement::kRandom), true},
      // Past a full ring of blocks: the reading stops there.
      {"a record part-way without its key", with_wrong_key(in_key_order, 9500), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("scripts.dta", c.bytes);
    const RunOutcome plain = run_medrefs(dir, ReadAhead::kNever);
    const RunOutcome ahead = run_medrefs(dir, ReadAhead::kWhereItHelps);
    EXPECT_EQ(ahead.status, plain.status);
    EXPECT_EQ(ahead.console, plain.console);
    EXPECT_EQ(ahead.report, plain.report);
    EXPECT_NE(plain.report.find("p0.pcx"), std::string::npos) << plain.report.substr(0, 300);
    EXPECT_EQ(plain.report.find("p119.pcx") != std::string::npos, c.whole)
        << plain.report.substr(0, 300);
  }
}

}  // namespace
}  // namespace medrefs
