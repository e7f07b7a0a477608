// MANIFEST.tsv, the list a gathering leaves of what it copied and why.
#ifndef MEDREFS_CHECK_GATHER_MANIFEST_H_
#define MEDREFS_CHECK_GATHER_MANIFEST_H_

#include <string>

#include "check/gather.h"

namespace medrefs {

constexpr const char* kManifestName = "MANIFEST.tsv";

// The first line of MANIFEST.tsv: the names of its columns.
std::string manifest_head();

// The line of a copied item: its path in the destination, its size in bytes, its reason and
// what brought it, separated by tabs. A tab, a line end or a backslash in a field is written as
// \t, \n or \\.
std::string manifest_line(const GatherItem& item, unsigned long long size);

}  // namespace medrefs

#endif  // MEDREFS_CHECK_GATHER_MANIFEST_H_
