// The page of a production: index.html with its cards, the listings of the data bases' records,
// and the preview files they show, all through a PageWriter. Pure: the model and the previews
// in, files out.
#ifndef MEDREFS_PAGE_PAGE_MAKER_H_
#define MEDREFS_PAGE_PAGE_MAKER_H_

#include <cstddef>
#include <map>
#include <string>

#include "page/page_model.h"
#include "page/page_writer.h"
#include "page/preview.h"

namespace medrefs {

constexpr std::size_t kRecordsPerPage = 20000;

struct PagePreviews {
  std::map<std::string, Preview> by_source;  // PageFile::source to its preview
  std::string folder;                        // where the preview files are on disk
};

// Writes "index.html", "records-D-P.html" (data base D, page P, from 1) and each preview's
// files under "previews/". A file without a preview gets a card that says there is none. False
// when the writer refused a file (what was written before stays).
bool make_page(const PageModel& model, const PagePreviews& previews, PageWriter& writer);

// The file of the records page that holds record number (from 1) of data base database.
std::string records_page_name(std::size_t database, std::uint32_t number);

}  // namespace medrefs

#endif  // MEDREFS_PAGE_PAGE_MAKER_H_
