/*
 * Builds the lines of the manifest as text, leaving the writing to the caller.
 */
#include "check/gather_manifest.h"

namespace medrefs {
namespace {

// Backslashes are escaped too, so that a backslash followed by "t" in a name is not read back as a
// tab.
std::string field(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else if (c == '\\') out += "\\\\";
    else out += c;
  }
  return out;
}

}  // namespace

std::string manifest_head() { return "path\tsize\treason\tbrought by\n"; }

std::string manifest_line(const GatherItem& item, unsigned long long size) {
  return field(item.target) + "\t" + std::to_string(size) + "\t" + field(item.reason) + "\t" +
         field(item.brought) + "\n";
}

}  // namespace medrefs
