// Names as DOS wrote them, for a Linux user: bytes above 127 read as code page 437 (the DOS
// default), and text made safe to show on a terminal.
#ifndef MEDREFS_CHECK_DOS_TEXT_H_
#define MEDREFS_CHECK_DOS_TEXT_H_

#include <string>
#include <string_view>

namespace medrefs {

// True when every byte of text is a printable ASCII character: text that cp437_to_utf8 and
// escape_unprintable give back as it is.
bool is_printable_ascii(std::string_view text);

// The bytes of name read as code page 437, in UTF-8. Bytes 0 to 127 stay as they are.
std::string cp437_to_utf8(std::string_view name);

// text with every byte that is not part of a printable UTF-8 character (control bytes, bytes
// of no valid sequence, the characters that reorder the text around them) written as \xNN, so
// that nothing of it acts on a terminal.
std::string escape_unprintable(std::string_view text);

}  // namespace medrefs

#endif  // MEDREFS_CHECK_DOS_TEXT_H_
