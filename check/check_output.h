// What medrefs-check prints on stdout: the check as text for a reader, or as one JSON document
// written a piece at a time.
#ifndef MEDREFS_CHECK_CHECK_OUTPUT_H_
#define MEDREFS_CHECK_CHECK_OUTPUT_H_

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "check/check_result.h"
#include "check/command_texts.h"
#include "check/references.h"

namespace medrefs {

// A data base of the check.
struct CheckedDatabase {
  std::string path;   // as opened
  std::string label;  // how a record of it is named when there are several: its path below
                      // the production folder
  std::uint32_t first_record = 1;  // its first record in the collector's numbering
  std::uint32_t records = 0;
};

struct CheckReport {
  std::vector<CheckedDatabase> databases;  // at least one
  std::vector<std::string> media;          // the media folders as given
  const ReferenceCollector& collector;
  const CheckResult& result;
  // The texts of the records that --where and the mentioned files show.
  const CommandTexts& commands;
};

// Per kind a title and one line per name (with where: the records that refer to it), then the
// mentioned files with their records, the unused files, the warnings, and a line of counts.
// Lines end with LF; every byte of a name, a path or a command that is not printable is written
// as \xNN.
void print_check_text(const CheckReport& report, bool where, std::ostream& out);

// The document: version, database (and databases when several), media, references, mentioned,
// unused, warnings, counts.
void print_check_json(const CheckReport& report, std::ostream& out);

}  // namespace medrefs

#endif  // MEDREFS_CHECK_CHECK_OUTPUT_H_
