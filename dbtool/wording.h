// How medrefs-db writes values for people: counts that agree in number with what they count, and
// record bytes made safe for a terminal.
#ifndef MEDREFS_DBTOOL_WORDING_H_
#define MEDREFS_DBTOOL_WORDING_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace medrefs {

// "1 record", "0 records", "2 records": the number, a blank and one or many.
std::string counted(std::uint64_t number, std::string_view one, std::string_view many);

// The bytes as one line of printable ASCII: a tab as \t, every other byte outside 32 to 126 as
// \x and two lower-case hexadecimal digits (\x1b, \x00, \x0a); the rest as it is.
std::string escaped(std::string_view bytes);

}  // namespace medrefs

#endif  // MEDREFS_DBTOOL_WORDING_H_
