// Any bytes as a data base file: opening them and reading every record must end with a status,
// without a crash, a leak or a hang, and without more records than such a file can hold.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/record_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<medrefs::RecordFile> file;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  if (medrefs::open_record_bytes(bytes, file) != 0) return 0;
  // Every record takes a slot of at least one byte beyond a page header, so no sound reading
  // delivers more records than the file has bytes.
  std::size_t records = 0;
  std::string record;
  for (std::int16_t status = file->read_first(record); status == 0; status = file->read_next(record)) {
    if (++records > size) __builtin_trap();
  }
  return 0;
}
