// medrefs-check --html: the check as a page with the previews of its files.
#ifndef MEDREFS_CHECK_CHECK_PAGE_H_
#define MEDREFS_CHECK_CHECK_PAGE_H_

#include <functional>
#include <ostream>
#include <string>

#include "check/check_output.h"
#include "check/safe_write.h"
#include "page/page_model.h"
#include "page/page_writer.h"

namespace medrefs {

// The link the page gives a file of the check ("/" between parts, relative); empty for none.
using FileLink = std::function<std::string(const ReferencedFile&)>;

// The page's model of the check, each file linked as link says.
PageModel page_model_of(const CheckReport& report, const FileLink& link);

// The link from the folder the page is in to the file on disk, relative.
std::string link_on_disk(const std::string& path, const std::string& from);

// Writes the page and its previews into folder (made when it is not there), replacing the
// page's files of an earlier run but nothing guard protects; progress on err when progress is
// set. False after a failure, each told on err.
bool write_check_page(const CheckReport& report, const std::string& folder,
                      const WriteGuard& guard, std::ostream& err, bool progress);

// Writes the page through writer (a gathering's), its files linked as link says. The previews
// are made in a temporary folder, removed after. False after a failure, told on err (a refusal
// of the writer is told by the writer).
bool write_check_page_through(const CheckReport& report, const FileLink& link, PageWriter& writer,
                              std::ostream& err, bool progress);

}  // namespace medrefs

#endif  // MEDREFS_CHECK_CHECK_PAGE_H_
