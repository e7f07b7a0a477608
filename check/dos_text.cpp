#include "check/dos_text.h"

#include <iconv.h>
#include <locale.h>

#include <cerrno>
#include <cstdio>
#include <cwchar>
#include <cwctype>

namespace medrefs {
namespace {

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) > 127) return false;
  }
  return true;
}

// A UTF-8 locale for decoding and classifying, whatever the user's locale is.
locale_t utf8_locale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

// The characters that reorder or hide the text around them on a terminal (embeddings,
// overrides, isolates and the marks), though printable to the C library.
bool reorders_text(wchar_t c) {
  return (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069) || c == 0x200e ||
         c == 0x200f || c == 0x061c;
}

void append_escaped(std::string& out, unsigned char c) {
  char hex[5];
  std::snprintf(hex, sizeof hex, "\\x%02x", c);
  out += hex;
}

}  // namespace

bool is_printable_ascii(std::string_view text) {
  // Without an early way out the loop is a few wide instructions for a whole name.
  unsigned char outside = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    outside |= static_cast<unsigned char>(byte < 0x20 || byte >= 0x7f);
  }
  return outside == 0;
}

std::string cp437_to_utf8(std::string_view name) {
  if (is_ascii(name)) return std::string(name);
  iconv_t cd = iconv_open("UTF-8", "CP437");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(name);
  // Every byte of code page 437 is a character of at most three bytes in UTF-8.
  std::string in(name);
  std::string out(in.size() * 3, '\0');
  char* in_at = in.data();
  std::size_t in_left = in.size();
  char* out_at = out.data();
  std::size_t out_left = out.size();
  const std::size_t done = iconv(cd, &in_at, &in_left, &out_at, &out_left);
  iconv_close(cd);
  if (done == static_cast<std::size_t>(-1)) return std::string(name);
  out.resize(out.size() - out_left);
  return out;
}

std::string escape_unprintable(std::string_view text) {
  if (is_printable_ascii(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  const locale_t locale = utf8_locale();
  const locale_t saved = locale != static_cast<locale_t>(0) ? uselocale(locale) : nullptr;
  std::mbstate_t state{};
  std::size_t at = 0;
  while (at < text.size()) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
      ++at;
      continue;
    }
    wchar_t wide = 0;
    const std::size_t length = std::mbrtowc(&wide, text.data() + at, text.size() - at, &state);
    if (c >= 0x80 && length != static_cast<std::size_t>(-1) &&
        length != static_cast<std::size_t>(-2) && length != 0 &&
        std::iswprint(static_cast<wint_t>(wide)) && !reorders_text(wide)) {
      out.append(text.substr(at, length));
      at += length;
      continue;
    }
    state = std::mbstate_t{};
    append_escaped(out, c);
    ++at;
  }
  if (saved != nullptr) uselocale(saved);
  return out;
}

}  // namespace medrefs
