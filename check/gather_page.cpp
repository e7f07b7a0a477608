/*
 * Passes the page's files to the gathering's writer and collects their list lines, which the
 * caller fetches once the page is done. The two free functions work on paths alone: one normalises
 * the page's folder, the other climbs back out of it for links.
 */
#include "check/gather_page.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

#include "check/gather.h"
#include "check/gather_manifest.h"
#include "check/gather_sums.h"

namespace medrefs {

GatheredPage::GatheredPage(std::string folder, Write write, std::set<std::string> taken,
                           std::function<void(const std::string&)> error)
    : folder_(std::move(folder)),
      write_(std::move(write)),
      taken_(std::move(taken)),
      error_(std::move(error)) {}

bool GatheredPage::write_file(const std::string& path, const std::string& bytes) {
  const std::string target = folder_.empty() ? path : folder_ + "/" + path;
  // The target is claimed before the write, so it stays taken even if the write fails. The list
  // lines are added only after the write succeeded.
  if (!taken_.insert(target).second) {
    // A gathered file, or a file of the page written already: neither is overwritten.
    error_(target + " is gathered already: the page's file is not written there");
    return false;
  }
  if (!write_(target, bytes)) return false;
  Sha256 sha;
  sha.add(bytes.data(), bytes.size());
  sums_ += sums_line(sha.hex(), target);
  GatherItem item;
  item.target = target;
  item.reason = kPageReason;
  manifest_ += manifest_line(item, bytes.size());
  return true;
}

bool GatheredPage::place_file(const std::string& path, const std::string& source) {
  // A preview, made by this run: small, and ours.
  std::ifstream in(source, std::ios::binary);
  if (!in) {
    error_("cannot read " + source + ": " + std::strerror(errno));
    return false;
  }
  // The whole file is held in memory, because write_file takes its bytes in one piece.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    error_("cannot read " + source);
    return false;
  }
  return write_file(path, bytes);
}

// "a//./b/" becomes "a/b". Any ".." is refused, even in "a/..", which would stay inside. After
// false, target may hold the parts read so far and is not to be used.
bool page_folder_in_gathering(const std::string& folder, std::string& target) {
  target.clear();
  if (!folder.empty() && folder.front() == '/') return false;
  std::size_t start = 0;
  while (start <= folder.size()) {
    std::size_t slash = folder.find('/', start);
    if (slash == std::string::npos) slash = folder.size();
    const std::string part = folder.substr(start, slash - start);
    start = slash + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") return false;
    target += (target.empty() ? "" : "/") + part;
  }
  return true;
}

// One "../" for the folder and one more for each "/" in it: from "a/b", "x.png" is reached as
// "../../x.png".
std::string link_in_gathering(const std::string& folder, const std::string& target) {
  std::string link;
  if (!folder.empty()) {
    link = "../";
    for (char c : folder) {
      if (c == '/') link += "../";
    }
  }
  return link + target;
}

}  // namespace medrefs
