// The run of medrefs-check from its options to its exit status.
#ifndef MEDREFS_CHECK_RUN_CHECK_H_
#define MEDREFS_CHECK_RUN_CHECK_H_

#include <ostream>
#include <string>
#include <vector>

#include "check/check_options.h"

namespace medrefs {

// The file that name stands for: name itself when a file (not a folder) has that name, else
// the one the DOS rules find (letters in any case, "\" a separator, ".dta" added unless the
// name ends so). Empty when none exists; tried then holds every path tried.
std::string find_database(const std::string& name, std::vector<std::string>& tried);

// The data bases name stands for: the one file find_database finds, or, for a production's
// folder, every file below it (walked as the media folders are) whose name ends in .dta in any
// letter case, in the walk's order. Empty when none exists.
std::vector<std::string> find_databases(const std::string& name, std::vector<std::string>& tried);

// Opens the data base, checks every reference against the media folders, writes the check on
// out (messages on err) and gathers when asked. Returns the exit status: 0 everything found;
// 1 something missing, ambiguous or undetermined; 2 a data base that cannot be read, a media
// folder that cannot be, a failed copy or page. progress: err is a terminal, so gathering and
// the previews show how far they are.
int run_check(const CheckOptions& options, std::ostream& out, std::ostream& err, bool progress);

}  // namespace medrefs

#endif  // MEDREFS_CHECK_RUN_CHECK_H_
