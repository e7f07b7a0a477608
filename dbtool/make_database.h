// `medrefs-db make`: a data base of 128-byte script records from a text listing, one command a
// line, for tests and benchmarks of medrefs.
#ifndef MEDREFS_DBTOOL_MAKE_DATABASE_H_
#define MEDREFS_DBTOOL_MAKE_DATABASE_H_

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace medrefs {

// The record a listing line becomes: bytes 0-3 the line number (from 1) as a 32-bit integer,
// key 0; bytes 21-120 the command, padded with blanks; every other byte a blank.
constexpr std::size_t kScriptRecordLength = 128;
constexpr std::size_t kScriptCommandOffset = 21;
constexpr std::size_t kScriptCommandLength = 100;

// Where the records lie in the file, against the order of the lines.
enum class ScriptLayout {
  kKeyOrder,  // in line order, as a file that only ever grew at its end
  // Out of line order, so only the index gives the lines back in order, but near it: each page
  // holds the records of neighbouring lines, in reverse, and pages change places in pairs.
  kLocal,
  // Anywhere, as in a file whose records were inserted and deleted over years: a shuffle that
  // the seed decides, the same file for the same seed.
  kRandom,
};

struct MakeOptions {
  ScriptLayout layout = ScriptLayout::kLocal;
  std::uint64_t seed = 1;  // for kRandom
  // The most lines run_make_command takes, when lower than the format and the layout allow;
  // 0 for those.
  std::size_t max_lines = 0;
};

// Makes the bytes of a pre-6 data file (4096-byte pages) holding one record per line of
// listing, laid out as options say. Lines end with LF; a CR right before it is dropped, and a
// last line without LF counts too. Returns false, with `error` naming the line, when a line is
// longer than 100 bytes or the listing is too long for one file; `bytes` is then of no use.
bool make_script_database(std::string_view listing, std::string& bytes, std::string& error,
                          const MakeOptions& options = {});

// Reads the listing at listing_path a block at a time, stopping at the first line too long,
// and writes the data base record by record as the lines come, in memory that does not grow
// with the listing, to a temporary file in out_path's folder. Only that file, whole and on the
// disk, takes out_path's place: an existing out_path is replaced only when force is set, and
// never when it is the listing itself (the same file by any name or link). A listing with more
// lines than a data base holds (or than options.max_lines) is refused at the first line too
// many. Returns 0; or 1 after a message on err that names the file and what is wrong, with
// out_path left as it was and no temporary file left behind.
int run_make_command(const std::string& listing_path, const std::string& out_path,
                     std::ostream& err, bool force = false, const MakeOptions& options = {});

// The value of --layout (key, local or random) and of --seed (a decimal number from 0 to
// 2^64 - 1): true and the value set, or false for a word that is none.
bool parse_layout(std::string_view word, ScriptLayout& layout);
bool parse_seed(std::string_view word, std::uint64_t& seed);

}  // namespace medrefs

#endif  // MEDREFS_DBTOOL_MAKE_DATABASE_H_
