#include "script/text.h"

#include <algorithm>
#include <cstring>

namespace medrefs {

int text_compare(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  // memcmp compares as unsigned char, which is the order we want.
  const int c = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
  if (c != 0) return c < 0 ? -1 : 1;
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

std::size_t text_search(std::string_view text, std::string_view needle) {
  // The empty text holds nothing, not even the empty needle.
  if (text.empty()) return 0;
  if (needle.empty()) return 1;
  if (needle.size() > text.size()) return 0;
  // Most searches are for one byte (a blank, a quote, "="): a search for the byte alone finds it.
  if (needle.size() == 1) return text_search(text, needle.front());
  // Places to try are found by the needle's first byte that is not a blank: a command is mostly
  // blanks (all of its end), and a search for " font " would otherwise stop at every one.
  std::size_t anchor = needle.find_first_not_of(kBlank);
  if (anchor == std::string_view::npos) anchor = 0;
  const std::size_t last_start = text.size() - needle.size();
  std::size_t from = anchor;
  while (from <= last_start + anchor) {
    const void* hit = std::memchr(text.data() + from, needle[anchor], last_start + anchor + 1 - from);
    if (hit == nullptr) return 0;
    const auto start = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) - anchor;
    if (std::memcmp(text.data() + start, needle.data(), needle.size()) == 0) return start + 1;
    from = start + anchor + 1;
  }
  return 0;
}

std::string_view text_prefix(std::string_view text, std::size_t n) {
  return text.substr(0, std::min(n, text.size()));
}

namespace {
constexpr std::string_view kEightBlanks = "        ";
}  // namespace

std::string_view drop_leading_blanks(std::string_view text) {
  // What follows the last word of a command text is the blanks to its end: eight compared at a
  // time, then one by one.
  std::size_t first = 0;
  while (text.size() - first >= kEightBlanks.size() &&
         text.substr(first, kEightBlanks.size()) == kEightBlanks) {
    first += kEightBlanks.size();
  }
  while (first < text.size() && text[first] == kBlank) ++first;
  return first == text.size() ? std::string_view() : text.substr(first);
}

std::string_view drop_trailing_blanks(std::string_view text) {
  // A command text ends mostly in blanks: eight compared at a time, then one by one.
  std::size_t end = text.size();
  while (end >= kEightBlanks.size() &&
         text.substr(end - kEightBlanks.size(), kEightBlanks.size()) == kEightBlanks) {
    end -= kEightBlanks.size();
  }
  while (end > 0 && text[end - 1] == kBlank) --end;
  return end == 0 ? std::string_view() : text.substr(0, end);
}

std::string_view trim_blanks(std::string_view text) {
  return drop_leading_blanks(drop_trailing_blanks(text));
}

std::string lower_case(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string upper_case(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string join(std::string_view first, std::string_view second) {
  std::string out;
  out.reserve(first.size() + second.size());
  out.append(first);
  out.append(second);
  return out;
}

std::string format_number(long value) {
  const unsigned long magnitude =
      value < 0 ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
  // g++ 12 warns of an overlapping copy inside std::string that cannot happen
  // (its bug 105651).
#pragma GCC diagnostic push
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
  return (value < 0 ? "-" : " ") + std::to_string(magnitude) + " ";
#pragma GCC diagnostic pop
}

std::string split_off(std::string_view delimiter, std::string& text) {
  const std::size_t p = delimiter.empty() ? 0 : text_search(text, delimiter);
  if (p == 0) {
    std::string all;
    all.swap(text);
    return all;
  }
  std::string behind = text.substr(p - 1 + delimiter.size());
  text.resize(p - 1);
  return behind;
}

}  // namespace medrefs
