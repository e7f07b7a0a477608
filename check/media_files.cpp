#include "check/media_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace medrefs {
namespace {

std::string join_path(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

std::vector<std::string> entries_of(const std::string& dir, std::vector<std::string>& errors) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) {
    errors.push_back(dir + ": " + std::strerror(errno));
    return names;
  }
  while (const dirent* entry = readdir(d)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

struct Walk {
  MediaFiles& media;
  std::size_t folder;
  // The folders from the media folder down to the one being read: a link to one of them is a
  // loop.
  std::vector<FileIdentity> ancestors;

  void read(const std::string& dir, const std::string& below) {
    for (const std::string& name : entries_of(dir, media.errors)) {
      const std::string path = join_path(dir, name);
      struct stat st;
      if (stat(path.c_str(), &st) != 0) continue;  // a link that leads nowhere
      const FileIdentity identity{static_cast<std::uint64_t>(st.st_dev),
                                  static_cast<std::uint64_t>(st.st_ino)};
      const std::string path_below = below.empty() ? name : below + "/" + name;
      if (S_ISREG(st.st_mode)) {
        media.files.push_back({folder, path_below, identity});
      } else if (S_ISDIR(st.st_mode) &&
                 std::find(ancestors.begin(), ancestors.end(), identity) == ancestors.end()) {
        ancestors.push_back(identity);
        read(path, path_below);
        ancestors.pop_back();
      }
    }
  }
};

}  // namespace

std::string shown_path(const std::string& folder, const std::string& path) {
  if (folder == ".") return path;
  return join_path(folder, path);
}

bool identify_file(const std::string& path, FileIdentity& identity) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  return true;
}

MediaFiles find_media_files(const std::vector<std::string>& folders) {
  MediaFiles media;
  media.folders = folders;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    Walk walk{media, i, {}};
    FileIdentity top;
    if (identify_file(folders[i], top)) walk.ancestors.push_back(top);
    walk.read(folders[i], "");
  }
  std::stable_sort(media.files.begin(), media.files.end(),
                   [](const MediaFile& a, const MediaFile& b) {
                     return a.folder != b.folder ? a.folder < b.folder : a.path < b.path;
                   });
  return media;
}

}  // namespace medrefs
