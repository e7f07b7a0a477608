// A printer port as an output channel: the report is handed to the system's print spooler.
#ifndef MEDREFS_APP_PRINTER_CHANNEL_H_
#define MEDREFS_APP_PRINTER_CHANNEL_H_

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "app/output_destination.h"

namespace medrefs {

// The path of the first executable file called program in the directories of PATH (an empty
// entry is the current directory), or the empty text when there is none.
std::string find_program_on_path(std::string_view program);

// Pipes the report, lines ending with CR LF, into spooler started with arguments (no shell),
// its standard output sent to our standard error. The spooler is started with the first text
// that goes out, so a run that prints nothing sends no job. A spooler that cannot be started
// (68), that stops reading (57) or that exits other than with 0 (25) throws SystemFailure;
// close() waits for it to finish. The process must ignore SIGPIPE.
class PrinterChannel : public Destination {
 public:
  PrinterChannel(std::string spooler, std::vector<std::string> arguments, std::string_view name);
  ~PrinterChannel() override;
  PrinterChannel(const PrinterChannel&) = delete;
  PrinterChannel& operator=(const PrinterChannel&) = delete;

  void write_text(std::string_view text) override;
  void end_line() override;
  void close() override;

 private:
  void start();
  void write_out();
  // Closes the pipe and waits for the spooler; its wait status, or -1 when none was started.
  int finish();
  [[noreturn]] void fail_writing(int error);

  std::string spooler_;
  std::vector<std::string> arguments_;
  std::string name_;
  std::string buffer_;
  pid_t pid_ = -1;
  int fd_ = -1;
};

}  // namespace medrefs

#endif  // MEDREFS_APP_PRINTER_CHANNEL_H_
