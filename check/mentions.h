// The files a production's records mention, whatever the DOS rules make of the commands: every
// double-quoted text and every word of a command (split at blanks, tabs, commas, "=" and
// quotes), each folder part of it too, that is a media file's name, with or without its
// extension, in any letter case.
//
// Memory: one entry per distinct word that names a file, and one number per record and such
// word; never a number per record and file, so that many files of one name cost no more.
#ifndef MEDREFS_CHECK_MENTIONS_H_
#define MEDREFS_CHECK_MENTIONS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "check/name_match.h"

namespace medrefs {

// Every token of a command text that could name a file, in order (a token may come twice).
std::vector<std::string_view> file_tokens(std::string_view command_text);

class Mentions {
 public:
  // matcher and media must outlive this.
  Mentions(const NameMatcher& matcher, const MediaFiles& media)
      : matcher_(matcher), media_(media) {}

  // Notes the files that record's command text mentions. Records come in ascending order.
  void read_command(std::uint32_t record, std::string_view command_text);

  // The records that mention file (an index into MediaFiles::files), ascending, each once. Call
  // after the last read_command.
  std::vector<std::uint32_t> records_of(std::uint32_t file) const;

 private:
  const std::vector<std::uint32_t>* records_of_word(const std::string& word) const;

  const NameMatcher& matcher_;
  const MediaFiles& media_;
  // Every word (in small letters) that names a file, with the records that hold it.
  std::unordered_map<std::string, std::vector<std::uint32_t>> words_;
};

}  // namespace medrefs

#endif  // MEDREFS_CHECK_MENTIONS_H_
