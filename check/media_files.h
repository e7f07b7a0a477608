// The files of a production: every regular file under its media folders, found by walking them
// recursively (symbolic links followed; a folder reached again by any path is not walked again).
#ifndef MEDREFS_CHECK_MEDIA_FILES_H_
#define MEDREFS_CHECK_MEDIA_FILES_H_

#include <cstdint>
#include <string>
#include <vector>

namespace medrefs {

// Which file a path leads to: two paths with the same identity are one file.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
  auto operator<=>(const FileIdentity&) const = default;
};

struct MediaFile {
  std::size_t folder = 0;  // index into MediaFiles::folders
  std::string path;        // below the folder, parts joined by "/"
  FileIdentity identity;
};

// A folder of a media folder that could not be read.
struct UnreadFolder {
  std::size_t folder = 0;  // index into MediaFiles::folders
  std::string below;       // its path below the folder; "" for the media folder itself
  std::string why;         // the system's message
};

struct MediaFiles {
  std::vector<std::string> folders;  // as given
  std::vector<MediaFile> files;      // folder by folder, each in byte order of its paths
  // Folders that could not be read, each with the system's message.
  std::vector<std::string> errors;
  std::vector<UnreadFolder> unread;  // the same folders, as the names are checked against them
};

// The path a user is shown: the folder as given joined with the path below it ("." left out).
std::string shown_path(const std::string& folder, const std::string& path);

// What the walk leaves out: a gathering's destination, which may lie inside a media folder.
struct LeftOut {
  std::vector<FileIdentity> folders;  // folders not walked (a gathering's, a page's)
  bool has_file = false;
  FileIdentity file_folder;  // the folder holding a file not listed, and that file's name
  std::string file_name;
};

// Walks every folder of folders, each folder of a media folder once: the first path to it in
// byte order is the one its files are listed under. Every folder is opened relative to the one
// holding it, so paths of any length are walked. Errors (a folder that cannot be read) are
// collected with the system's message, not fatal.
MediaFiles find_media_files(const std::vector<std::string>& folders, const LeftOut& left_out = {});

// The identity of the file at path, following symbolic links; false when it cannot be had.
bool identify_file(const std::string& path, FileIdentity& identity);

}  // namespace medrefs

#endif  // MEDREFS_CHECK_MEDIA_FILES_H_
