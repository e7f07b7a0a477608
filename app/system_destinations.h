// The destinations of this system: the standard output for the screen, the print spooler lp for
// the printer ports, and files found as DOS found them.
#ifndef MEDREFS_APP_SYSTEM_DESTINATIONS_H_
#define MEDREFS_APP_SYSTEM_DESTINATIONS_H_

#include <chrono>

#include "app/output_destination.h"
#include "app/printer_channel.h"

namespace medrefs {

// File names go through resolve_dos_path (db/dos_path.h): "\" separates directories and an
// existing file or directory is found whatever the case of its name; a new file keeps the
// lower-cased name. lpt1 goes to lp's default printer, lpt2 and lpt3 to the printers of those
// names (lp -d lpt2); no lp on PATH fails with error 68 when the printer is opened. The
// screen is screen_fd; -1 (a standard output closed at start) fails with error 52 when the
// screen is opened. The spooler may take as long as spooler_timeout (printer_channel.h).
class SystemDestinations : public Destinations {
 public:
  explicit SystemDestinations(int screen_fd,
                              std::chrono::milliseconds spooler_timeout = kSpoolerTimeout)
      : screen_fd_(screen_fd), spooler_timeout_(spooler_timeout) {}
  std::unique_ptr<Destination> open_screen() override;
  std::unique_ptr<Destination> open_printer(std::string_view name, int port) override;
  std::uint64_t probe_file(std::string_view name) override;
  std::unique_ptr<Destination> open_file(std::string_view name) override;
  bool same_file(std::string_view name, std::string_view database_name) override;

 private:
  int screen_fd_;
  std::chrono::milliseconds spooler_timeout_;
};

}  // namespace medrefs

#endif  // MEDREFS_APP_SYSTEM_DESTINATIONS_H_
