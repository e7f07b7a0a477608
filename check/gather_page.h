// The page of a check written into a gathering: every page file goes through the gathering's own
// writer (the folder's or the archive's), and gets its line in SHA256SUMS and MANIFEST.tsv.
#ifndef MEDREFS_CHECK_GATHER_PAGE_H_
#define MEDREFS_CHECK_GATHER_PAGE_H_

#include <functional>
#include <set>
#include <string>

#include "page/page_writer.h"

namespace medrefs {

// The reason MANIFEST.tsv gives for a file of the page.
constexpr const char* kPageReason = "page";

class GatheredPage : public PageWriter {
 public:
  using Write = std::function<bool(const std::string& target, const std::string& bytes)>;
  // folder: where the page goes inside the destination ("" for its top); write: the gathering's
  // writer of a whole file at a target; taken: the targets of the gathered files, which the page
  // may not take; error: called with the line of each refusal.
  GatheredPage(std::string folder, Write write, std::set<std::string> taken,
               std::function<void(const std::string&)> error);

  bool write_file(const std::string& path, const std::string& bytes) override;
  bool place_file(const std::string& path, const std::string& source) override;

  // The lines of SHA256SUMS and MANIFEST.tsv of every page file written.
  const std::string& sums() const { return sums_; }
  const std::string& manifest() const { return manifest_; }

 private:
  std::string folder_;
  Write write_;
  std::set<std::string> taken_;
  std::function<void(const std::string&)> error_;
  std::string sums_;
  std::string manifest_;
};

// A page folder inside a destination as the gathering's targets name it: "/" between parts, no
// "." part, "" for the top. False when folder leads out of the destination (absolute, "..").
bool page_folder_in_gathering(const std::string& folder, std::string& target);

// The link from the page's folder (as page_folder_in_gathering gives it) to a gathered target.
std::string link_in_gathering(const std::string& folder, const std::string& target);

}  // namespace medrefs

#endif  // MEDREFS_CHECK_GATHER_PAGE_H_
