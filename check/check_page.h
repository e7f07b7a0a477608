// medrefs-check --html: the check as a page with the previews of its files.
#ifndef MEDREFS_CHECK_CHECK_PAGE_H_
#define MEDREFS_CHECK_CHECK_PAGE_H_

#include <ostream>
#include <string>

#include "check/check_output.h"
#include "check/safe_write.h"
#include "page/page_model.h"

namespace medrefs {

// The page's model of the check. links_from: the folder the page is in, for the links to the
// files (relative); empty for no links.
PageModel page_model_of(const CheckReport& report, const std::string& links_from);

// Writes the page and its previews into folder (made when it is not there), replacing the
// page's files of an earlier run but nothing guard protects; progress on err when progress is
// set. False after a failure, each told on err.
bool write_check_page(const CheckReport& report, const std::string& folder,
                      const WriteGuard& guard, std::ostream& err, bool progress);

}  // namespace medrefs

#endif  // MEDREFS_CHECK_CHECK_PAGE_H_
