/*
 * Walks each media folder depth first and lists the regular files below it with their device and
 * inode. find_media_files opens a folder and starts a Walk, whose read sorts the names, stats each
 * one and calls itself for the subfolders that enter admits. The set of walked identities ends a
 * loop of links; it starts afresh for each media folder, so overlapping media folders can list one
 * file twice. Failures go through unreadable, which takes its message from errno and so must run
 * before anything that could change it.
 */
#include "check/media_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

namespace medrefs {
namespace {

std::string join_path(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

FileIdentity identity_of(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// The names in the open folder fd (taken over and closed), sorted; false with errno set.
bool entries_of(int fd, std::vector<std::string>& names) {
  DIR* d = fdopendir(fd);
  if (d == nullptr) {
    // close may change errno, which the caller still needs for its message.
    const int saved = errno;
    close(fd);
    errno = saved;
    return false;
  }
  // readdir returns null both at the end and on an error; only errno tells the two apart.
  errno = 0;
  while (const dirent* entry = readdir(d)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  const int saved = errno;
  closedir(d);
  std::sort(names.begin(), names.end());
  errno = saved;
  return saved == 0;
}

struct Walk {
  MediaFiles& media;
  const LeftOut& left_out;
  std::size_t folder;
  std::set<FileIdentity> walked;  // every folder of this media folder read so far

  // Reads the folder open as fd (taken over), shown as dir, at path below below.
  void read(int fd, const FileIdentity& self, const std::string& dir, const std::string& below) {
    std::vector<std::string> names;
    // The folder stays open while its folders are read: they are opened relative to it.
    const int dir_fd = dup(fd);
    if (dir_fd < 0 || !entries_of(fd, names)) {
      unreadable(dir, below);
      if (dir_fd >= 0) close(dir_fd);
      return;
    }
    // The folder is known by identity, so the file is skipped by whatever path its folder is
    // reached, while a file of the same name elsewhere is listed.
    const bool holds_left_out = left_out.has_file && self == left_out.file_folder;
    for (const std::string& name : names) {
      if (holds_left_out && name == left_out.file_name) continue;
      struct stat st;
      // Flag 0 follows links, so a linked file is listed with its target's identity.
      if (fstatat(dir_fd, name.c_str(), &st, 0) != 0) continue;  // a link that leads nowhere
      const FileIdentity identity = identity_of(st);
      const std::string path_below = below.empty() ? name : below + "/" + name;
      if (S_ISREG(st.st_mode)) {
        // Two paths to one file both go in; NameMatcher::match later counts them once by identity.
        media.files.push_back({folder, path_below, identity});
      } else if (S_ISDIR(st.st_mode) && enter(identity)) {
        const std::string path = join_path(dir, name);
        // enter has already marked this folder, so a failed open is not tried again by another
        // path.
        const int sub = openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (sub < 0) {
          unreadable(path, path_below);
          continue;
        }
        read(sub, identity, path, path_below);
      }
    }
    close(dir_fd);
  }

  void unreadable(const std::string& dir, const std::string& below) {
    const std::string why = std::strerror(errno);
    media.errors.push_back(dir + ": " + why);
    media.unread.push_back({folder, below, why});
  }

  // True the first time a folder is met, unless it is left out.
  bool enter(const FileIdentity& identity) {
    if (std::find(left_out.folders.begin(), left_out.folders.end(), identity) !=
        left_out.folders.end()) {
      return false;
    }
    return walked.insert(identity).second;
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

MediaFiles find_media_files(const std::vector<std::string>& folders, const LeftOut& left_out) {
  MediaFiles media;
  media.folders = folders;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    Walk walk{media, left_out, i, {}};
    const int fd = open(folders[i].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
      walk.unreadable(folders[i], "");
      if (fd >= 0) close(fd);
      continue;
    }
    // Marks the media folder itself, so that a link leading back up to it is not walked.
    walk.walked.insert(identity_of(st));
    walk.read(fd, identity_of(st), folders[i], "");
  }
  // The walk's order is not path order: with a folder "a" and a file "a.txt" it lists "a/x" first,
  // but "." sorts before "/", so "a.txt" belongs ahead.
  std::stable_sort(media.files.begin(), media.files.end(),
                   [](const MediaFile& a, const MediaFile& b) {
                     return a.folder != b.folder ? a.folder < b.folder : a.path < b.path;
                   });
  return media;
}

}  // namespace medrefs
