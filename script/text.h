// The text rules every part of medrefs uses. A text is a run of bytes with an explicit length:
// every value 0 to 255 may occur, NUL included, and nothing terminates it. Positions count from 1.
// Only the blank (32) is a blank; tab, NUL and every other control byte are ordinary characters.
#ifndef MEDREFS_SCRIPT_TEXT_H_
#define MEDREFS_SCRIPT_TEXT_H_

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace medrefs {

constexpr char kBlank = ' ';
constexpr char kDoubleQuote = '"';

// Same length and the same byte at every position; letter case matters.
inline bool text_equal(std::string_view a, std::string_view b) {
  // An empty view may carry a null pointer, which memcmp must not see even for length 0.
  if (a.size() != b.size()) return false;
  return a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0;
}

// Bytes compared as unsigned values over the shorter length; without a difference there, the
// shorter text is the smaller. Returns <0, 0 or >0.
int text_compare(std::string_view a, std::string_view b);
inline bool text_less(std::string_view a, std::string_view b) { return text_compare(a, b) < 0; }

// Position (from 1) of the leftmost occurrence of needle in text, 0 when there is none. An empty
// needle is found at position 1 of a non-empty text; in the empty text nothing is found.
std::size_t text_search(std::string_view text, std::string_view needle);
// The same for a needle of one byte, without the checks a longer needle needs.
inline std::size_t text_search(std::string_view text, char byte) {
  const std::size_t p = text.find(byte);
  return p == std::string_view::npos ? 0 : p + 1;
}

// The first n characters, or the whole text when it is shorter.
std::string_view text_prefix(std::string_view text, std::size_t n);

std::string_view drop_leading_blanks(std::string_view text);
std::string_view drop_trailing_blanks(std::string_view text);
std::string_view trim_blanks(std::string_view text);

// A to Z become a to z; every other byte, accented letters included, stays.
std::string lower_case(std::string_view text);
// a to z become A to Z; every other byte stays.
std::string upper_case(std::string_view text);

std::string join(std::string_view first, std::string_view second);

// A number as it stands in a line of text: a blank (a "-" when negative), the decimal digits
// without leading zeros, then one blank. Twelve gives " 12 ".
std::string format_number(long value);

// Cuts text at the leftmost occurrence of delimiter. Returns the part behind it and leaves the
// part in front of it in text. When the delimiter does not occur (an empty delimiter never
// does), the whole text is returned and text becomes empty.
std::string split_off(std::string_view delimiter, std::string& text);

}  // namespace medrefs

#endif  // MEDREFS_SCRIPT_TEXT_H_
