// Text made safe for a page: nothing of a name, a path or a command can become markup.
#ifndef MEDREFS_PAGE_HTML_TEXT_H_
#define MEDREFS_PAGE_HTML_TEXT_H_

#include <string>
#include <string_view>

namespace medrefs {

// For an element's text or an attribute's value in double quotes: & < > " ' as character
// references; a control byte, or a byte that is not part of valid UTF-8, as the visible text
// \xNN.
std::string html_text(std::string_view text);

// A relative path for href or src: every byte but letters, digits, "-._~/" as %NN.
std::string url_path(std::string_view path);

}  // namespace medrefs

#endif  // MEDREFS_PAGE_HTML_TEXT_H_
