// The console as the run sees it: the screen and the keyboard, or the standard streams when they
// are redirected. Every prompt and message of the program goes through it; the report does not.
#ifndef MEDREFS_APP_CONSOLE_H_
#define MEDREFS_APP_CONSOLE_H_

#include <string>
#include <string_view>
#include <vector>

#include "db/scan_database.h"

namespace medrefs {

class Console : public ScanConsole {
 public:
  // Blanks the screen and puts the cursor in its top-left corner.
  virtual void clear_screen() = 0;
  // Writes text and ends the line (from ScanConsole).
  void show_line(std::string_view text) override = 0;
  // Writes text where the cursor stands, reads one typed line of at most 255 characters and
  // returns it; the console then stands at the start of the next line. Throws BreakRequested
  // when Ctrl-C is typed while it waits.
  virtual std::string read_line(std::string_view text) = 0;
  // When the user sits at a terminal (neither stream redirected): shows "Hit any key to return
  // to system" and waits for one key. Otherwise does nothing.
  virtual void hold_for_key() = 0;
  // Shows the lines of the failure report, each as show_line would. The console of a real run
  // also sees to it that the user can read them when its own output fails.
  virtual void show_failure(const std::vector<std::string>& lines);

  // Writes prompt and "? ", reads a line and returns the answer in it; a rejected line brings
  // "Redo from start" and the whole question again, as often as it takes. Throws BreakRequested.
  std::string ask_answer(std::string_view prompt);
};

}  // namespace medrefs

#endif  // MEDREFS_APP_CONSOLE_H_
