// The page's files written into a folder on disk: each through a temporary file beside it and
// a rename, never through a symbolic link, never over a file of the production.
#ifndef MEDREFS_CHECK_PAGE_FOLDER_H_
#define MEDREFS_CHECK_PAGE_FOLDER_H_

#include <functional>
#include <set>
#include <string>

#include "check/media_files.h"
#include "page/page_writer.h"

namespace medrefs {

class PageFolder : public PageWriter {
 public:
  // folder: made when it is not there. inputs: the files of the run, never replaced. error:
  // called with a line naming the file and the cause of each failure.
  PageFolder(std::string folder, std::set<FileIdentity> inputs,
             std::function<void(const std::string&)> error);

  bool write_file(const std::string& path, const std::string& bytes) override;
  // A preview already at its place (previews are made in the folder's previews/) stays.
  bool place_file(const std::string& path, const std::string& source) override;

  // Makes the folder and path's folders below it, refusing one that is a symbolic link.
  bool make_folders(const std::string& path);

 private:
  bool may_replace(const std::string& target);

  std::string folder_;
  std::set<FileIdentity> inputs_;
  std::function<void(const std::string&)> error_;
};

}  // namespace medrefs

#endif  // MEDREFS_CHECK_PAGE_FOLDER_H_
