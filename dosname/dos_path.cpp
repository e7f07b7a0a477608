#include "dosname/dos_path.h"

#include <dirent.h>

#include <string>
#include <vector>

#include "script/text.h"

namespace medrefs {
namespace {

// The entry of directory dir that stands for part: part itself when it exists, else the first,
// in byte order, of the entries equal to it ignoring the case of A to Z. Empty when none is.
std::string find_entry(const std::string& dir, const std::string& part) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return std::string();
  const std::string wanted = lower_case(part);
  std::string best;
  bool exact = false;
  while (const dirent* entry = readdir(d)) {
    const std::string name = entry->d_name;
    if (name == part) {
      exact = true;
      break;
    }
    if (lower_case(name) == wanted && (best.empty() || text_less(name, best))) best = name;
  }
  closedir(d);
  return exact ? part : best;
}

}  // namespace

std::string resolve_dos_path(std::string_view name) {
  std::string path(name);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  const bool absolute = !path.empty() && path[0] == '/';
  std::string resolved(absolute ? 1 : 0, '/');
  std::size_t start = absolute ? 1 : 0;
  bool matching = true;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    if (matching && !part.empty() && part != "." && part != "..") {
      const std::string found = find_entry(resolved, part);
      // Once a part matches nothing, what follows it cannot exist either.
      if (found.empty()) matching = false;
      else part = found;
    }
    resolved += part;
    if (end < path.size()) resolved += '/';
    start = end + 1;
  }
  return resolved;
}

}  // namespace medrefs
