// Where the report goes: the screen, a printer port or a text file, chosen by the output name.
#ifndef MEDREFS_APP_OUTPUT_DESTINATION_H_
#define MEDREFS_APP_OUTPUT_DESTINATION_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "app/console.h"
#include "report/output_channel.h"

namespace medrefs {

// An opened output channel. close() writes out what is still held and releases the device;
// it throws SystemFailure when that fails. Destroying a channel that was not closed writes out
// what it can and reports nothing.
class Destination : public OutputChannel {
 public:
  virtual void close() = 0;
};

// The devices and the file system behind the output names. Names arrive lower-cased, as the
// user gave them otherwise ("\" and all); finding the file they stand for is the implementation's
// business. Every function throws SystemFailure when the system refuses.
class Destinations {
 public:
  virtual ~Destinations() = default;
  virtual std::unique_ptr<Destination> open_screen() = 0;
  // port: 1, 2 or 3; name: the port's name as given ("lpt1:", "lpt2" ...).
  virtual std::unique_ptr<Destination> open_printer(std::string_view name, int port) = 0;
  // The length in bytes of the file, looked at without opening it (a missing file is created,
  // empty, and gives 0).
  virtual std::uint64_t probe_file(std::string_view name) = 0;
  // Opens the file for writing: created, or emptied when it exists.
  virtual std::unique_ptr<Destination> open_file(std::string_view name) = 0;
  // True when the output file name and the data base file database_name (as the scan opens
  // it, ".dta" and all) are one file: where both exist, the same device and inode, whatever
  // names or links lead there; otherwise the same path once the name rules have found both.
  // Opens, creates and changes nothing.
  virtual bool same_file(std::string_view name, std::string_view database_name) = 0;
};

// The printer port that the lower-cased name stands for: 1 to 3 for "lpt1" to "lpt3", with or
// without a colon behind; 0 for any other name.
int printer_port(std::string_view name);

// The lower-cased name when output_name stands for a file (the probe and the replace question
// apply); empty for the screen and the printers.
std::string output_file_name(std::string_view output_name);

// Opens the destination that output_name names: the empty name and names beginning "scrn:" are
// the screen, the printer ports are printers; any other name (lpt9 and lpt_notes.txt among
// them) is a file, and one that holds data is replaced only when the answer to "File already exists, replace it (Y/N)" begins with y or Y. Returns nullptr when the
// user declines: the run ends in order, the file untouched. Throws SystemFailure and
// BreakRequested.
std::unique_ptr<Destination> open_output_destination(std::string_view output_name,
                                                     Console& console,
                                                     Destinations& destinations);

}  // namespace medrefs

#endif  // MEDREFS_APP_OUTPUT_DESTINATION_H_
