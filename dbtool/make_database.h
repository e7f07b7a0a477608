// `medrefs-db make`: a data base of 128-byte script records from a text listing, one command a
// line, for tests and benchmarks of medrefs.
#ifndef MEDREFS_DBTOOL_MAKE_DATABASE_H_
#define MEDREFS_DBTOOL_MAKE_DATABASE_H_

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

namespace medrefs {

// The record a listing line becomes: bytes 0-3 the line number (from 1) as a 32-bit integer,
// key 0; bytes 21-120 the command, padded with blanks; every other byte a blank.
constexpr std::size_t kScriptRecordLength = 128;
constexpr std::size_t kScriptCommandOffset = 21;
constexpr std::size_t kScriptCommandLength = 100;

// Makes the bytes of a pre-6 data file (4096-byte pages) holding one record per line of
// listing. Lines end with LF; a CR right before it is dropped, and a last line without LF
// counts too. Records are stored out of line order, so only the index gives the lines back in
// order, but near it: each page holds the records of neighbouring lines, in reverse, and pages
// change places in pairs. Returns false, with `error` naming the line, when a
// line is longer than 100 bytes or the listing is too long for one file; `bytes` is then
// of no use.
bool make_script_database(std::string_view listing, std::string& bytes, std::string& error);

// Reads the listing at listing_path a block at a time, stopping at the first line longer than a
// command, and writes the data base to out_path, creating it; an existing out_path is replaced
// only when force is set, and never when it is the listing itself (the same file by any name or
// link). Returns 0; or 1 after a message on err that names the file and what is wrong, with
// out_path left as it was.
int run_make_command(const std::string& listing_path, const std::string& out_path,
                     std::ostream& err, bool force = false);

}  // namespace medrefs

#endif  // MEDREFS_DBTOOL_MAKE_DATABASE_H_
