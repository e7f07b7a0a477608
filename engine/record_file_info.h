// What a data base file is, as a user needs to know it: its header, its keys, and whether the
// engine reads it to the end, and if not, why.
#ifndef MEDREFS_ENGINE_RECORD_FILE_INFO_H_
#define MEDREFS_ENGINE_RECORD_FILE_INFO_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/engine_header.h"

namespace medrefs {

struct RecordFileInfo {
  // 0 when every record could be read; else the status that stopped the open or a read.
  std::int16_t status = 0;
  std::string why;            // what stopped it, in words
  bool header_read = false;   // header holds the file's header
  engine::FileHeader header;
  bool opened = false;        // the engine opened the file
  bool order_rebuilt = false; // key 0's index is damaged; the order comes from the data pages
  std::uint64_t records_read = 0;
};

// Opens the file at path (as given) and reads every record, handing the length in bytes of each,
// in key-0 order, to each_length when one is given (for a record whose rest cannot be read, the
// length of what was read of it).
RecordFileInfo describe_record_file(
    const std::string& path, const std::function<void(std::size_t length)>& each_length = {});

// The record manager's words for a status: "no such file", "end of file", ...
std::string status_meaning(std::int16_t status);

}  // namespace medrefs

#endif  // MEDREFS_ENGINE_RECORD_FILE_INFO_H_
