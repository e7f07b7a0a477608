// What medrefs-check prints on stdout: the check as text for a reader, or as one JSON document.
#ifndef MEDREFS_CHECK_CHECK_OUTPUT_H_
#define MEDREFS_CHECK_CHECK_OUTPUT_H_

#include <ostream>
#include <string>
#include <vector>

#include "check/check_result.h"
#include "check/references.h"

namespace medrefs {

struct CheckReport {
  std::string database;             // the data base's path as opened
  std::vector<std::string> media;   // the media folders as given
  const ReferenceCollector& collector;
  const CheckResult& result;
};

// Per kind a title and one line per name (with where: the records that refer to it), then the
// unused files, the warnings, and a line of counts. Lines end with LF; every byte of a name, a
// path or a command that is not printable is written as \xNN.
void print_check_text(const CheckReport& report, bool where, std::ostream& out);

// The document: version, database, media, references, unused, warnings, counts.
void print_check_json(const CheckReport& report, std::ostream& out);

}  // namespace medrefs

#endif  // MEDREFS_CHECK_CHECK_OUTPUT_H_
