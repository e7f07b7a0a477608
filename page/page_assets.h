// The page's style and its script, the same on every page.
#ifndef MEDREFS_PAGE_PAGE_ASSETS_H_
#define MEDREFS_PAGE_PAGE_ASSETS_H_

#include <string>

namespace medrefs {

extern const char kPageStyle[];
extern const char kPageScript[];

// The <head> of a page titled title (already escaped): the character set, the security policy
// (its own files, inline style, and only this script), and the style.
std::string page_head(const std::string& title);

}  // namespace medrefs

#endif  // MEDREFS_PAGE_PAGE_ASSETS_H_
