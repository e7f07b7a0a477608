/*
 * Looks in the folder of a path that names nothing for an entry equal to its last part once both
 * are folded to lower case, and adds what it finds to a message. The folder part is used as given,
 * so a folder spelled in the wrong case gives no hint.
 */
#include "dbtool/other_case.h"

#include <dirent.h>
#include <sys/stat.h>

#include "dbtool/wording.h"

namespace medrefs {
namespace {

std::string folded(std::string name) {
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

}  // namespace

std::string name_in_other_case(const std::string& path) {
  struct stat info {};
  // lstat does not follow links, so a symbolic link whose target is gone still counts as there.
  if (path.empty() || lstat(path.c_str(), &info) == 0) return "";
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  if (last.empty() || last == "." || last == "..") return "";
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return "";
  const std::string wanted = folded(last);
  std::string best;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    // readdir gives no set order, so the smallest name is kept: OUT.DTA wins over out.dta.
    if (folded(name) == wanted && (best.empty() || name < best)) best = name;
  }
  closedir(dir);
  return best.empty() ? "" : folder + best;
}

std::string with_other_case_hint(const std::string& meaning, const std::string& path) {
  const std::string other = name_in_other_case(path);
  if (other.empty()) return meaning;
  return meaning + "; " + escaped(other) + " has that name in other letter case";
}

}  // namespace medrefs
