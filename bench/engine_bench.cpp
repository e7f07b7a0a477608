// The engine's delivery of records, per record, for both file formats: a data base of 128-byte
// script records read from the first record to the last, in key order, held in memory or on disk.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bench/script_corpus.h"
#include "dbtool/make_database.h"
#include "engine/engine_bytes.h"
#include "engine/engine_header.h"
#include "engine/engine_index.h"
#include "engine/engine_keys.h"
#include "engine/engine_pages.h"
#include "engine/record_file.h"
#include "db/record_manager_call.h"
#include "writer/record_writer.h"

namespace medrefs::bench {
namespace {

using writer::FileDescription;
using writer::FileFormat;
using writer::KeyType;
using writer::Placement;
using writer::WrittenFile;
using writer::write_record_file;

enum Format { kPre6, kV6 };

// The pre-6 file is what `medrefs-db make` writes, its records near key order; the 6.x one has
// the same records and key (the line number, a 4-byte integer at offset 0) in 4096-byte pages,
// its slots scattered far out of key order.
std::string make_pre6(std::size_t records) {
  std::string listing;
  for (std::size_t i = 0; i < records; ++i) listing += typical_line(i) + "\n";
  std::string bytes;
  std::string error;
  if (!make_script_database(listing, bytes, error)) throw std::runtime_error(error);
  return bytes;
}

std::string make_v6(std::size_t records) {
  FileDescription description;
  description.format = FileFormat::kV6;
  description.version = 0x0600;
  description.page_size = 4096;
  description.record_length = kScriptRecordLength;
  description.keys.push_back({{{0, 4, KeyType::kInteger}}, 0});
  description.placement = Placement::kScattered;
  std::vector<std::string> texts;
  texts.reserve(records);
  for (std::size_t i = 0; i < records; ++i) {
    std::string record(kScriptRecordLength, ' ');
    const auto number = static_cast<std::uint32_t>(i + 1);
    for (std::size_t b = 0; b < 4; ++b) record[b] = static_cast<char>((number >> (8 * b)) & 0xFF);
    record.replace(kScriptCommandOffset, kScriptCommandLength, command_text(typical_line(i)));
    texts.push_back(std::move(record));
  }
  WrittenFile file;
  std::string error;
  if (!write_record_file(description, texts, file, error)) throw std::runtime_error(error);
  return std::move(file.bytes);
}

// Made once per format and size, and shared by the benchmarks that read them.
const std::string& file_bytes(Format format, std::size_t records) {
  static std::map<std::pair<Format, std::size_t>, std::string> made;
  auto [it, fresh] = made.try_emplace({format, records});
  if (fresh) it->second = format == kPre6 ? make_pre6(records) : make_v6(records);
  return it->second;
}

// Reads every record; returns how many came, or -1 when a read gave an unexpected status.
std::int64_t read_all(RecordFile& file) {
  std::string record;
  std::int64_t count = 0;
  std::int16_t status = file.read_first(record);
  while (status == kStatusSuccess) {
    ++count;
    benchmark::DoNotOptimize(record.data());
    status = file.read_next(record);
  }
  return status == kStatusEndOfFile ? count : -1;
}

void check_count(benchmark::State& state, std::int64_t count, std::int64_t expected) {
  if (count != expected) state.SkipWithError("the engine did not deliver every record");
}

// Arguments: the format (0 pre-6, 1 6.x) and the number of records. Each iteration opens the
// file held in memory and reads it through; the open is part of it, as in a run.
void BM_ReadRecordsInMemory(benchmark::State& state) {
  const auto format = static_cast<Format>(state.range(0));
  const auto records = static_cast<std::size_t>(state.range(1));
  const std::string& bytes = file_bytes(format, records);
  for (auto _ : state) {
    state.PauseTiming();
    std::string copy = bytes;  // the engine takes the bytes over
    state.ResumeTiming();
    std::unique_ptr<RecordFile> file;
    if (open_record_bytes(std::move(copy), file) != kStatusSuccess) {
      state.SkipWithError("the engine did not open the file");
      break;
    }
    check_count(state, read_all(*file), state.range(1));
  }
  state.SetItemsProcessed(state.iterations() * state.range(1));
  state.SetLabel("items: records");
}
BENCHMARK(BM_ReadRecordsInMemory)
    ->ArgNames({"v6", "records"})
    ->ArgsProduct({{kPre6, kV6}, {1000, 100000}})
    ->Unit(benchmark::kMillisecond);

// The same through open_record_file, as medrefs reads a data base: the file on disk (in the
// page cache of the system after the first pass).
void BM_ReadRecordsFromFile(benchmark::State& state) {
  const auto format = static_cast<Format>(state.range(0));
  const auto records = static_cast<std::size_t>(state.range(1));
  const std::string path = "/tmp/medrefs-engine-bench-" + std::to_string(getpid()) + "-" +
                           std::to_string(state.range(0)) + "-" + std::to_string(records) +
                           ".dta";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::string& bytes = file_bytes(format, records);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  for (auto _ : state) {
    std::unique_ptr<RecordFile> file;
    if (open_record_file(path, file) != kStatusSuccess) {
      state.SkipWithError("the engine did not open the file");
      break;
    }
    check_count(state, read_all(*file), state.range(1));
  }
  std::remove(path.c_str());
  state.SetItemsProcessed(state.iterations() * state.range(1));
  state.SetLabel("items: records");
}
BENCHMARK(BM_ReadRecordsFromFile)
    ->ArgNames({"v6", "records"})
    ->ArgsProduct({{kPre6, kV6}, {1000, 100000}})
    ->Unit(benchmark::kMillisecond);

// The check of key 0's index that an open makes, alone: in one walk (argument 0) or split into
// pieces walked at once (argument 1: as many as the processors, up to four). The page table and the header are read once;
// each iteration checks the index with a page access of its own, as an open does.
void BM_CheckIndexAtOpen(benchmark::State& state) {
  const bool in_parts = state.range(0) != 0;
  const auto records = static_cast<std::size_t>(state.range(1));
  std::unique_ptr<engine::FileBytes> bytes = engine::make_memory_bytes(file_bytes(kPre6, records));
  engine::FileHeader header;
  std::string why;
  if (engine::read_file_header(*bytes, header, why) != kStatusSuccess) {
    state.SkipWithError("the header cannot be read");
    return;
  }
  const engine::KeyOrder order = engine::make_key_order(header.keys.front());
  bool taken = false;
  for (auto _ : state) {
    engine::PageAccess pages(*bytes, header);
    engine::IndexCheckOptions options;
    options.parts_taken = &taken;
    const std::int16_t status = pages.load() != kStatusSuccess ? kStatusIoError
                                : in_parts ? engine::check_key0_index(pages, order, options)
                                         : engine::check_key0_index_in_one_walk(pages, order);
    if (status != kStatusSuccess) {
      state.SkipWithError("the index is not sound");
      break;
    }
  }
  state.SetLabel(taken ? "in parts" : "in one walk");
}
BENCHMARK(BM_CheckIndexAtOpen)
    ->ArgNames({"parts", "records"})
    ->ArgsProduct({{0, 1}, {100000}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace medrefs::bench
