// medrefs: reports the media files that the scripts of a data base use.
#include <signal.h>
#include <unistd.h>

#include <span>

#include "app/command_tail.h"
#include "app/posix_io.h"
#include "app/run_program.h"
#include "app/standard_console.h"
#include "app/system_destinations.h"
#include "db/builtin_record_manager.h"

int main(int argc, char** argv) {
  // A reader that goes away (a closed pipe, the spooler) fails the write instead of ending us.
  signal(SIGPIPE, SIG_IGN);
  const medrefs::ClosedStreams closed = medrefs::ensure_standard_streams();
  // A standard output closed at start takes nothing: the screen cannot be opened, and the
  // failure report that says so goes to the standard error.
  const int out_fd = closed.output ? -1 : STDOUT_FILENO;
  medrefs::StandardConsole console(STDIN_FILENO, out_fd, closed.error ? -1 : STDERR_FILENO);
  medrefs::SystemDestinations destinations(out_fd);
  medrefs::BuiltinRecordManager record_manager;
  const std::span<const char* const> arguments(argv + (argc > 0 ? 1 : 0),
                                               static_cast<std::size_t>(argc > 1 ? argc - 1 : 0));
  return medrefs::run_program(medrefs::command_tail_from_arguments(arguments), console,
                              destinations, record_manager);
}
