// A printer port as an output channel: the report is handed to the system's print spooler.
#ifndef MEDREFS_APP_PRINTER_CHANNEL_H_
#define MEDREFS_APP_PRINTER_CHANNEL_H_

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "app/output_destination.h"

namespace medrefs {

// The path of the first executable file called program in the directories of PATH (an empty
// entry is the current directory), or the empty text when there is none.
std::string find_program_on_path(std::string_view program);

// How long the spooler may take: to take the next piece of the report, and to finish after it.
constexpr std::chrono::milliseconds kSpoolerTimeout{60 * 1000};

// Pipes the report, lines ending with CR LF, into spooler started with arguments (no shell),
// its standard output sent to our standard error. The spooler is started with the first text
// that goes out, so a run that prints nothing sends no job. A spooler that cannot be started
// (68), that stops reading (57) or that exits other than with 0 (25) throws SystemFailure;
// close() waits for it to finish. A spooler that takes nothing for timeout, or has not
// finished timeout after the report, is ended and throws SystemFailure 24 (device timeout).
// While it runs, a signal that ends the program ends the spooler first. The process must ignore
// SIGPIPE.
class PrinterChannel : public Destination {
 public:
  PrinterChannel(std::string spooler, std::vector<std::string> arguments, std::string_view name,
                 std::chrono::milliseconds timeout = kSpoolerTimeout);
  ~PrinterChannel() override;
  PrinterChannel(const PrinterChannel&) = delete;
  PrinterChannel& operator=(const PrinterChannel&) = delete;

  void write_text(std::string_view text) override;
  void end_line() override;
  void close() override;

 private:
  void start();
  void write_out();
  // Closes the pipe and waits for the spooler, ending it when it takes longer than timeout_;
  // its wait status, kTimedOut when it had to be ended, or -1 when none was started.
  int finish();
  [[noreturn]] void fail_writing(int error);
  [[noreturn]] void fail_timed_out(const char* what);

  std::string spooler_;
  std::vector<std::string> arguments_;
  std::string name_;
  std::string buffer_;
  std::chrono::milliseconds timeout_;
  pid_t pid_ = -1;
  int fd_ = -1;
};

}  // namespace medrefs

#endif  // MEDREFS_APP_PRINTER_CHANNEL_H_
