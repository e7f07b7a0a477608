#include "dbtool/scan_preview.h"

#include <algorithm>

#include "dbtool/make_database.h"
#include "dbtool/wording.h"
#include "engine/record_file_info.h"
#include "engine/status.h"

namespace medrefs {
namespace {

// The command text ends here: a record shorter than this leaves the rest of the text as the
// record before left the buffer (blanks before the first record).
constexpr std::size_t kCommandEnd = kScriptCommandOffset + kScriptCommandLength;

std::string with_meaning(std::int16_t status) {
  return "status " + std::to_string(status) + " (" + status_meaning(status) + ")";
}

}  // namespace

void ScanPreview::add(std::size_t length) {
  if (stopped_by_length_) return;
  if (length > kScriptRecordLength) {
    stopped_by_length_ = true;
    stopping_length_ = length;
    return;
  }
  shortest_ = delivered_ == 0 ? length : std::min(shortest_, length);
  longest_ = std::max(longest_, length);
  ++delivered_;
}

std::string ScanPreview::describe(bool opened, std::int16_t status) const {
  if (!opened) {
    return "nothing: the open returns " + with_meaning(status) + ", and it shows \"A file error: " +
           std::to_string(status) + "\"";
  }
  const std::string stop = stop_reason(status);
  if (delivered_ == 0) return "nothing: " + (stop.empty() ? "the file holds no record" : stop);
  std::string text = !stop.empty() && delivered_ == 1 ? "the first record"
                     : stop.empty() ? "every record"
                                    : "the first " + counted(delivered_, "record", "records");
  if (!stop.empty()) text += ": " + stop;
  const std::string shortness = short_records();
  if (!shortness.empty()) return text + "; " + shortness;
  if (stop.empty()) text += ", each with its command text whole (100 bytes at offset 21)";
  return text;
}

// Why medrefs reads no further than delivered_ records; empty when it reads them all. A read
// that fails ends its scan without a word, as the end of the file does.
std::string ScanPreview::stop_reason(std::int16_t status) const {
  const std::string record = "record " + std::to_string(delivered_ + 1);
  if (stopped_by_length_) {
    return record + " has " + std::to_string(stopping_length_) + " bytes, more than its " +
           std::to_string(kScriptRecordLength) + "-byte buffer, so " +
           (delivered_ == 0 ? "its first read" : "that read") + " returns " +
           with_meaning(kStatusBufferTooShort) + " and the scan ends there";
  }
  if (status != kStatusSuccess) {
    return "the read of " + record + " returns " + with_meaning(status) +
           " and the scan ends there";
  }
  return std::string();
}

std::string ScanPreview::short_records() const {
  if (shortest_ >= kCommandEnd) return std::string();
  const std::string end = std::to_string(kCommandEnd);
  std::string text = "records of " + std::to_string(shortest_);
  if (longest_ != shortest_) text += " to " + std::to_string(longest_);
  text += " bytes";
  text += longest_ < kCommandEnd ? " end" : ": those shorter than " + end + " end";
  return text + " before the end of the command text (100 bytes at offset 21), so the rest " +
         "of it comes from the record before";
}

}  // namespace medrefs
