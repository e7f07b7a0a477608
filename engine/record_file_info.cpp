/*
 * Opens a record file, reads it from the first record to the last in pieces, and tells how far
 * that came. The open's report is copied before its status is judged, so that a refused file still
 * gives its reason and whatever was learnt of its header. A record counts as soon as its first
 * piece is read, even if its rest then fails. Running into the end of the file is the good outcome
 * and is told as success; a separate function puts a status into words.
 */
#include "engine/record_file_info.h"

#include <algorithm>
#include <memory>

#include "engine/engine_bytes.h"
#include "engine/record_file_engine.h"
#include "engine/status.h"

namespace medrefs {

RecordFileInfo describe_record_file(
    const std::string& path, const std::function<void(std::size_t length)>& each_length) {
  using engine::EngineOpenReport;
  using engine::EngineRecordFile;
  using engine::FileBytes;
  RecordFileInfo info;
  std::unique_ptr<FileBytes> bytes;
  info.status = engine::open_file_bytes(path, bytes);
  if (info.status != kStatusSuccess) return info;
  std::unique_ptr<EngineRecordFile> file;
  EngineOpenReport report;
  info.status = engine::open_engine(std::move(bytes), file, &report);
  info.why = report.why;
  info.header_read = report.header_read;
  info.header = report.header;
  if (info.status != kStatusSuccess) return info;
  info.opened = true;
  info.order_rebuilt = file->order_rebuilt();
  // Every record is read through, its variable part a piece at a time.
  constexpr std::size_t kPieceBytes = 64 * 1024;
  // The larger of the two wins: a record_length of 100 gives a limit of 65536.
  file->limit_records(std::max<std::size_t>(kPieceBytes, info.header.record_length));
  std::string record;
  std::int16_t status = file->read_first(record);
  while (status == kStatusSuccess) {
    ++info.records_read;
    std::size_t length = record.size();
    // Success with an empty piece means the record is complete; any other status means its rest
    // failed. Only the first lets the outer loop go on.
    while ((status = file->read_on(record, kPieceBytes)) == kStatusSuccess && !record.empty()) {
      length += record.size();
    }
    // A record whose rest cannot be read is still as long as what came of it.
    if (each_length) each_length(length);
    if (status == kStatusSuccess) status = file->read_next(record);
  }
  info.status = status == kStatusEndOfFile ? kStatusSuccess : status;
  info.why = file->why();
  return info;
}

std::string status_meaning(std::int16_t status) {
  switch (status) {
    case kStatusSuccess: return "success";
    case kStatusInvalidOperation: return "invalid operation";
    case kStatusIoError: return "I/O error or damaged file";
    case kStatusFileNotOpen: return "file not open";
    case kStatusEndOfFile: return "end of file";
    case kStatusNoSuchFile: return "no such file";
    case kStatusNotLoaded: return "record manager not loaded";
    case kStatusBufferTooShort: return "data buffer too short";
    case kStatusBadPositionBlock: return "position block too short";
    case kStatusNotDataFile: return "not a data file this program reads";
    case kStatusEncrypted: return "the owner name is missing or wrong, or the data is encrypted";
    case kStatusPermissionDenied: return "permission denied";
    default: return "unknown status";
  }
}

}  // namespace medrefs
