/*
 * Splits the collected text at each "\n"; empty lines are kept, but an empty unended tail adds no
 * line.
 */
#include "tests/support/report_memory_channel.h"

namespace medrefs {

std::vector<std::string> MemoryChannel::lines() const {
  std::vector<std::string> out;
  std::string current;
  for (char c : bytes_) {
    if (c == '\n') {
      out.push_back(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) out.push_back(current);
  return out;
}

}  // namespace medrefs
