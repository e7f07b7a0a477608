// Names as DOS saw them, on a file system whose names are case-sensitive.
#ifndef MEDREFS_DOSNAME_DOS_PATH_H_
#define MEDREFS_DOSNAME_DOS_PATH_H_

#include <string>
#include <string_view>

namespace medrefs {

// The path to use for name: "\" counts as a directory separator as "/" does, and each part of
// the path that exists is matched whatever the case of its letters A to Z (an exact match wins;
// among several others, the first in byte order). Parts from the first one that matches nothing
// onward stay as given. Nothing is created or opened.
std::string resolve_dos_path(std::string_view name);

}  // namespace medrefs

#endif  // MEDREFS_DOSNAME_DOS_PATH_H_
