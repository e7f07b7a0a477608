// Command texts kept by record number, all in one buffer: what --where and the mentioned files
// print, and nothing more.
#ifndef MEDREFS_CHECK_COMMAND_TEXTS_H_
#define MEDREFS_CHECK_COMMAND_TEXTS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace medrefs {

class CommandTexts {
 public:
  // Keeps text (trailing blanks dropped) for record. Records come in ascending order; a record
  // given again keeps its first text.
  void add(std::uint32_t record, std::string_view text);
  // The text kept for record; empty when none was.
  std::string_view find(std::uint32_t record) const;
  bool empty() const { return records_.empty(); }

 private:
  std::string bytes_;
  std::vector<std::uint32_t> records_;
  std::vector<std::size_t> ends_;  // where each record's text ends in bytes_
};

}  // namespace medrefs

#endif  // MEDREFS_CHECK_COMMAND_TEXTS_H_
