// A hint for a file that is not there: the same name in other letter case, beside it.
#ifndef MEDREFS_DBTOOL_OTHER_CASE_H_
#define MEDREFS_DBTOOL_OTHER_CASE_H_

#include <string>

namespace medrefs {

// When path names nothing and its folder holds an entry whose name differs from path's last
// part only in the case of the letters A to Z: path with that entry's name for its last part
// (the first such entry in byte order). Empty otherwise. Reads only the folder.
std::string name_in_other_case(const std::string& path);

// meaning, followed by "; P has that name in other letter case" when name_in_other_case(path)
// finds P (shown escaped).
std::string with_other_case_hint(const std::string& meaning, const std::string& path);

}  // namespace medrefs

#endif  // MEDREFS_DBTOOL_OTHER_CASE_H_
