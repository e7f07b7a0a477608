// The scripts the benchmarks run: one source for the micro-benchmarks and for the listings that
// the whole-run benchmark turns into data bases, so both measure the same commands.
#ifndef MEDREFS_BENCH_SCRIPT_CORPUS_H_
#define MEDREFS_BENCH_SCRIPT_CORPUS_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace medrefs::bench {

constexpr std::size_t kCommandLength = 100;

// The line at position index (from 0) of a typical production script: scenes of about forty
// commands of every kind (assignments, quoted and variable references, display texts with fonts,
// speech lists, and commands that name no file), a few dozen variables reassigned scene after
// scene, and file names that come back every 64 scenes, so the lists fill to about half.
std::string typical_line(std::size_t index);

// The line at position index of the worst case the tables allow: 999 calc assignments fill the
// variable table and the picture list, the next commands fill the other three lists, and every
// command after that resolves the variable in the last named row and hands a name to a list that
// is already full, so each search runs over every row or slot in use.
std::string worst_case_line(std::size_t index);

// The line at position index of a script in which every command names a file no other command
// names: a picture, an animation, a font or a speech file in turn, each with its number.
std::string distinct_line(std::size_t index);

// How many leading lines of the worst case fill the tables before the repeated commands begin.
std::size_t worst_case_setup_lines();

// The name of the variable in the last row the worst case fills (row 999).
std::string worst_case_last_variable();

// A line as a record carries it: padded with blanks to 100 bytes (a longer line is cut).
std::string command_text(std::string_view line);

// count lines from index 0 of either script, each as a 100-byte command text.
std::vector<std::string> typical_commands(std::size_t count);
std::vector<std::string> worst_case_commands(std::size_t count);

}  // namespace medrefs::bench

#endif  // MEDREFS_BENCH_SCRIPT_CORPUS_H_
