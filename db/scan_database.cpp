#include "db/scan_database.h"

#include <array>
#include <cstdint>
#include <string>

#include "dosname/dos_path.h"
#include "script/text.h"

namespace medrefs {
namespace {

constexpr std::size_t kRecordSize = 128;
constexpr std::size_t kCommandOffset = 21;
constexpr std::size_t kCommandLength = 100;
constexpr std::string_view kDefaultExtension = ".dta";

void show_open_failure(std::int16_t status, const std::string& name, ScanConsole& console) {
  if (status == kStatusNoSuchFile) {
    console.show_line("\"" + name + "\" does not exist.");
  } else if (status == kStatusNotLoaded) {
    console.show_line("You must Load Btrieve first");
    console.show_line("type BT at the dos prompt and try again.");
  } else {
    console.show_line("A file error:" + format_number(status));
    console.show_line("Was returned, unable to process.");
  }
}

}  // namespace

std::string normalise_database_name(std::string_view database_name) {
  std::string name = lower_case(trim_blanks(database_name));
  if (name.size() < kDefaultExtension.size() ||
      !text_equal(std::string_view(name).substr(name.size() - kDefaultExtension.size()),
                  kDefaultExtension)) {
    name += kDefaultExtension;
  }
  return name;
}

bool scan_database(std::string_view database_name, RecordManagerCall& record_manager,
                   ScanConsole& console,
                   const std::function<void(std::string_view command_text)>& read_command) {
  std::array<std::uint8_t, kPositionBlockSize> position_block;
  position_block.fill(static_cast<std::uint8_t>(kBlank));
  // The record buffer is never cleared between reads: a short record leaves the bytes of the
  // one before it behind, and the command text is always taken at its full width.
  std::array<std::uint8_t, kRecordSize> record;
  record.fill(static_cast<std::uint8_t>(kBlank));

  const std::string name = normalise_database_name(database_name);
  // The whole name goes to the record manager, however long and whatever blanks it holds; the
  // key buffer is never shorter than its 40 bytes.
  std::string key_buffer = resolve_dos_path(name);
  if (key_buffer.size() < kKeyBufferSize) key_buffer.resize(kKeyBufferSize, kBlank);

  std::int16_t status = 0;
  std::uint16_t data_length = kRecordSize;
  record_manager.call(kOpOpen, status, position_block, record, data_length, key_buffer, 0);
  if (status != kStatusSuccess) {
    show_open_failure(status, name, console);
    return false;
  }
  console.show_line("Scanning...");

  data_length = kRecordSize;
  record_manager.call(kOpGetFirst, status, position_block, record, data_length, key_buffer, 0);
  while (status == kStatusSuccess) {
    read_command(std::string_view(reinterpret_cast<const char*>(record.data()) + kCommandOffset,
                                  kCommandLength));
    data_length = kRecordSize;
    record_manager.call(kOpGetNext, status, position_block, record, data_length, key_buffer, 0);
  }
  data_length = kRecordSize;
  record_manager.call(kOpClose, status, position_block, record, data_length, key_buffer, 0);
  return true;
}

}  // namespace medrefs
