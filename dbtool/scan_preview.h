// What medrefs gets from a data base file, told before it is run: medrefs reads the records in
// key-0 order, with Get First and Get Next, into one 128-byte buffer that it never clears, and
// takes the 100 bytes at offset 21 of that buffer as the command text.
#ifndef MEDREFS_DBTOOL_SCAN_PREVIEW_H_
#define MEDREFS_DBTOOL_SCAN_PREVIEW_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace medrefs {

class ScanPreview {
 public:
  // Each record that the engine reads, in key-0 order: its length in bytes.
  void add(std::size_t length);

  // What medrefs gets, as one sentence ("every record, each with its command text whole ...").
  // opened: whether the engine opened the file; status: what ended the reading of the records
  // (0 at the end of the file), or what refused the open.
  std::string describe(bool opened, std::int16_t status) const;

 private:
  std::string stop_reason(std::int16_t status) const;
  std::string short_records() const;

  std::uint64_t delivered_ = 0;   // records before the first one that does not fit
  std::size_t shortest_ = 0;      // of those records
  std::size_t longest_ = 0;
  bool stopped_by_length_ = false;
  std::size_t stopping_length_ = 0;
};

}  // namespace medrefs

#endif  // MEDREFS_DBTOOL_SCAN_PREVIEW_H_
