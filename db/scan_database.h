// The middle stage of a run: open the data base, hand the command text of every record to the
// analysis in ascending key-0 order, close it.
#ifndef MEDREFS_DB_SCAN_DATABASE_H_
#define MEDREFS_DB_SCAN_DATABASE_H_

#include <functional>
#include <string>
#include <string_view>

#include "db/record_manager_call.h"

namespace medrefs {

// Where the scan's messages go: the console.
class ScanConsole {
 public:
  virtual ~ScanConsole() = default;
  virtual void show_line(std::string_view text) = 0;
};

// The data base name as the record manager gets it: blanks dropped at both ends, A to Z
// lower-cased, ".dta" appended unless the name already ends so.
std::string normalise_database_name(std::string_view database_name);

// Opens the data base named database_name (as the user gave it) through record_manager, shows
// "Scanning...", calls read_command with the 100-byte command text of every record before the
// next read, and closes the data base. Returns false when the Open failed: the lines saying why
// have been shown and the run ends.
bool scan_database(std::string_view database_name, RecordManagerCall& record_manager,
                   ScanConsole& console,
                   const std::function<void(std::string_view command_text)>& read_command);

}  // namespace medrefs

#endif  // MEDREFS_DB_SCAN_DATABASE_H_
