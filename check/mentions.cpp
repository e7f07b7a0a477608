#include "check/mentions.h"

#include <algorithm>

namespace medrefs {
namespace {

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
  const std::size_t first = pairs_.size();
  for (const std::string_view token : file_tokens(command_text)) {
    matcher_.files_named(token, [&](std::size_t file) {
      const auto f = static_cast<std::uint32_t>(file);
      for (std::size_t i = first; i < pairs_.size(); ++i) {
        if (pairs_[i].first == f) return;  // once a record
      }
      pairs_.emplace_back(f, record);
    });
  }
  sorted_ = false;
}

void Mentions::sort() const {
  if (sorted_) return;
  // Records arrive in ascending order: a stable sort by file keeps each file's ascending.
  std::stable_sort(pairs_.begin(), pairs_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [file, record] : pairs_) {
    if (files_.empty() || files_.back() != file) {
      files_.push_back(file);
      starts_.push_back(static_cast<std::uint32_t>(records_.size()));
    }
    records_.push_back(record);
  }
  starts_.push_back(static_cast<std::uint32_t>(records_.size()));
  pairs_.clear();
  pairs_.shrink_to_fit();
  sorted_ = true;
}

std::span<const std::uint32_t> Mentions::records_of(std::uint32_t file) const {
  sort();
  const auto it = std::lower_bound(files_.begin(), files_.end(), file);
  if (it == files_.end() || *it != file) return {};
  const auto i = static_cast<std::size_t>(it - files_.begin());
  return std::span<const std::uint32_t>(records_).subspan(starts_[i], starts_[i + 1] - starts_[i]);
}

}  // namespace medrefs
