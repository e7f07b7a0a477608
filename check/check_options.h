// The command line of medrefs-check.
#ifndef MEDREFS_CHECK_CHECK_OPTIONS_H_
#define MEDREFS_CHECK_CHECK_OPTIONS_H_

#include <ostream>
#include <string>
#include <vector>

#include "check/check_result.h"

namespace medrefs {

struct CheckOptions {
  std::string database;               // a data base, or a production's folder
  std::vector<std::string> databases;  // --database: the data bases of the folder to check
  std::vector<std::string> media;  // empty: the folder holding the data base
  ExtensionLimits extensions;      // from --ext, in small letters
  bool where = false;
  bool json = false;
  std::string owner;
  std::string gather;  // empty: no gathering
  bool force = false;
  std::string html;  // empty: no page
  bool with_unused = false;  // gather every file of the media folders
};

// Reads argv into options. Returns -1 to go on; else the exit status to end with: 0 after
// --help (usage on out) or --version, 2 after a usage error (the message on err).
int parse_check_options(int argc, const char* const* argv, CheckOptions& options,
                        std::ostream& out, std::ostream& err);

}  // namespace medrefs

#endif  // MEDREFS_CHECK_CHECK_OPTIONS_H_
