// The page's files written into a folder on disk, each through check/safe_write.h: a temporary
// file beside it renamed into place, never through a symbolic link, never over a file the
// guard protects (the data base, the media files and folders).
#ifndef MEDREFS_CHECK_PAGE_FOLDER_H_
#define MEDREFS_CHECK_PAGE_FOLDER_H_

#include <functional>
#include <map>
#include <string>

#include "check/safe_write.h"
#include "page/page_writer.h"

namespace medrefs {

class PageFolder : public PageWriter {
 public:
  // folder: made when it is not there (the folder given may be a link of the user's; below it
  // no link is followed). error: called with a line naming the file and the cause of each
  // failure.
  PageFolder(std::string folder, WriteGuard guard, std::function<void(const std::string&)> error);
  ~PageFolder() override;
  PageFolder(const PageFolder&) = delete;
  PageFolder& operator=(const PageFolder&) = delete;

  bool write_file(const std::string& path, const std::string& bytes) override;
  // A preview already at its place (previews are made in the folder's previews/) stays.
  bool place_file(const std::string& path, const std::string& source) override;

  // Opens, making it when it is not there, the folder below the page's folder (empty: the page's
  // folder itself); -1 after a failure, told through error.
  int folder_at(const std::string& below);

 private:
  std::string folder_;
  WriteGuard guard_;
  std::function<void(const std::string&)> error_;
  std::map<std::string, int> open_;  // folders below, by their path, open
};

}  // namespace medrefs

#endif  // MEDREFS_CHECK_PAGE_FOLDER_H_
