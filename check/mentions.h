// The files a production's records mention, whatever the DOS rules make of the commands: every
// double-quoted text and every word of a command (split at blanks, tabs, commas, "=" and
// quotes), each folder part of it too, that is a media file's name, with or without its
// extension, in any letter case.
#ifndef MEDREFS_CHECK_MENTIONS_H_
#define MEDREFS_CHECK_MENTIONS_H_

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "check/name_match.h"

namespace medrefs {

// Every token of a command text that could name a file, in order (a token may come twice).
std::vector<std::string_view> file_tokens(std::string_view command_text);

class Mentions {
 public:
  // matcher must outlive this.
  explicit Mentions(const NameMatcher& matcher) : matcher_(matcher) {}

  // Notes the files that record's command text mentions. Records come in ascending order.
  void read_command(std::uint32_t record, std::string_view command_text);

  // The records that mention file (an index into MediaFiles::files), ascending. Call after the
  // last read_command.
  std::span<const std::uint32_t> records_of(std::uint32_t file) const;

 private:
  const NameMatcher& matcher_;
  // (file, record), sorted once the reading is over.
  mutable std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs_;
  mutable std::vector<std::uint32_t> records_;
  mutable std::vector<std::uint32_t> starts_;  // per file with a mention: (file, start)
  mutable std::vector<std::uint32_t> files_;
  mutable bool sorted_ = false;
  void sort() const;
};

}  // namespace medrefs

#endif  // MEDREFS_CHECK_MENTIONS_H_
