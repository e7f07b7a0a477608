/*
 * Cuts command texts into tokens and keeps, for each token in small letters that names a media
 * file, the records that hold it. read_command asks the matcher only about words not yet stored;
 * records_of later looks up a file's name and its stem in the same map and joins the two lists.
 * The lists are sorted and free of repeats because records arrive in ascending order, and both the
 * repeat test and the union rely on that.
 */
#include "check/mentions.h"

#include <algorithm>
#include <iterator>

#include "script/text.h"

namespace medrefs {
namespace {

// Slashes are no word breaks, so "PICS\STREET03.PCX" stays one token until add_with_parts takes it
// apart.
constexpr std::string_view kWordBreaks = " \t,=\"";
constexpr std::string_view kFolderBreaks = "\\/";

// text with blanks and tabs dropped at both ends.
std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// token and each of its folder parts.
void add_with_parts(std::string_view token, std::vector<std::string_view>& tokens) {
  if (token.empty()) return;
  tokens.push_back(token);
  // Without this a token with no separator would be pushed again as its own only part.
  if (token.find_first_of(kFolderBreaks) == std::string_view::npos) return;
  std::size_t start = 0;
  while (start <= token.size()) {
    std::size_t end = token.find_first_of(kFolderBreaks, start);
    if (end == std::string_view::npos) end = token.size();
    if (end > start) tokens.push_back(token.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

std::vector<std::string_view> file_tokens(std::string_view command_text) {
  std::vector<std::string_view> tokens;
  // The quoted texts: between the first quote and the second, the third and the fourth, ...
  for (std::size_t open = command_text.find('"'); open != std::string_view::npos;) {
    const std::size_t close = command_text.find('"', open + 1);
    // A last quote without a partner opens no text; the words after it are still met by the pass
    // below.
    if (close == std::string_view::npos) break;
    add_with_parts(trimmed(command_text.substr(open + 1, close - open - 1)), tokens);
    open = command_text.find('"', close + 1);
  }
  std::size_t start = 0;
  while (start < command_text.size()) {
    std::size_t end = command_text.find_first_of(kWordBreaks, start);
    if (end == std::string_view::npos) end = command_text.size();
    if (end > start) add_with_parts(command_text.substr(start, end - start), tokens);
    start = end + 1;
  }
  return tokens;
}

void Mentions::read_command(std::uint32_t record, std::string_view command_text) {
  for (const std::string_view token : file_tokens(command_text)) {
    const std::string word = lower_case(token);
    auto found = words_.find(word);
    if (found == words_.end()) {
      bool names_a_file = false;
      matcher_.files_named(word, [&](std::size_t) { names_a_file = true; });
      // Nothing is kept for a word that names no file, so such a word is asked about again each
      // time it comes.
      if (!names_a_file) continue;
      found = words_.emplace(word, std::vector<std::uint32_t>{}).first;
    }
    std::vector<std::uint32_t>& records = found->second;
    // A command may hold a word twice, quoted and bare; with records ascending, the last one is
    // all that needs comparing.
    if (records.empty() || records.back() != record) records.push_back(record);
  }
}

const std::vector<std::uint32_t>* Mentions::records_of_word(const std::string& word) const {
  const auto found = words_.find(word);
  return found == words_.end() ? nullptr : &found->second;
}

std::vector<std::uint32_t> Mentions::records_of(std::uint32_t file) const {
  std::vector<std::uint32_t> records;
  if (words_.empty()) return records;
  // A file is named by its name or by its name before the last dot.
  const std::string& path = media_.files[file].path;
  const std::size_t slash = path.find_last_of("\\/");
  const std::string name = lower_case(slash == std::string::npos ? path : path.substr(slash + 1));
  const std::size_t dot = name.rfind('.');
  // A name without a dot has no second word, and one like ".fnt" has an empty stem; both are
  // skipped below.
  for (const std::string& word : {name, dot == std::string::npos ? std::string() : name.substr(0, dot)}) {
    if (word.empty()) continue;
    if (const std::vector<std::uint32_t>* found = records_of_word(word)) {
      std::vector<std::uint32_t> merged;
      // A record that holds both forms is kept once: {1, 4} and {4, 7} give {1, 4, 7}.
      std::set_union(records.begin(), records.end(), found->begin(), found->end(),
                     std::back_inserter(merged));
      records = std::move(merged);
    }
  }
  return records;
}

}  // namespace medrefs
