/*
 * Turns arbitrary bytes into text that can stand in HTML or in a relative link. html_text walks
 * its input by whole characters: utf8_length decides whether the bytes from 0x80 up form a valid
 * sequence, which is copied whole, and add_escaped_byte writes out those that do not. url_path
 * needs no such check, since it encodes byte by byte.
 */
#include "page/html_text.h"

namespace medrefs {
namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

// The length of the valid UTF-8 sequence at text[at], or 0 when there is none.
std::size_t utf8_length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length;
  unsigned minimum;
  // 0x80 to 0xc1 and 0xf5 to 0xff begin no valid sequence. The minimum is the smallest code point
  // that needs this length.
  if (lead >= 0xc2 && lead <= 0xdf) length = 2, minimum = 0x80;
  else if (lead >= 0xe0 && lead <= 0xef) length = 3, minimum = 0x800;
  else if (lead >= 0xf0 && lead <= 0xf4) length = 4, minimum = 0x10000;
  else return 0;
  if (at + length > text.size()) return 0;
  // The shift leaves the lead byte's payload bits: for 0xc3 0xa9, 0xc3 & 0x1f is 3, and 3 << 6 |
  // 0x29 gives 0xe9.
  unsigned code = lead & (0x7fu >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xc0) != 0x80) return 0;
    code = code << 6 | (byte(at + i) & 0x3fu);
  }
  // Overlong forms, surrogates and code points past U+10FFFF are no valid UTF-8.
  if (code < minimum || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff) return 0;
  return length;
}

void add_escaped_byte(unsigned char byte, std::string& out) {
  out += "\\x";
  out += kDigits[byte >> 4];
  out += kDigits[byte & 15];
}

}  // namespace

std::string html_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x80) {
      const std::size_t length = utf8_length(text, i);
      if (length == 0) {
        add_escaped_byte(byte, out);
        // Only one byte is passed over, so a valid character right after a broken one is still
        // kept.
        ++i;
      } else {
        out.append(text.substr(i, length));
        i += length;
      }
      continue;
    }
    switch (byte) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default:
        // Tab and line feed count as control bytes too: a line feed becomes \x0A.
        if (byte < 0x20 || byte == 0x7f) add_escaped_byte(byte, out);
        else out += static_cast<char>(byte);
    }
    ++i;
  }
  return out;
}

// A percent sign is encoded as well, so "50% a" gives "50%25%20a". The result holds no quote or
// ampersand and can go into an attribute as it is.
std::string url_path(std::string_view path) {
  std::string out;
  for (const char c : path) {
    const unsigned char byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                       (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                       byte == '_' || byte == '~' || byte == '/';
    if (plain) {
      out += c;
    } else {
      out += '%';
      out += kDigits[byte >> 4];
      out += kDigits[byte & 15];
    }
  }
  return out;
}

}  // namespace medrefs
