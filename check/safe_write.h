// Writing a file of the user's without losing anything: the new bytes go to a temporary file in
// the target's own folder, which is renamed into place only once it is whole. What the run reads
// (the data base, the media files) and anything reached through a symbolic link is never
// replaced, and an existing file only when the run may replace it.
#ifndef MEDREFS_CHECK_SAFE_WRITE_H_
#define MEDREFS_CHECK_SAFE_WRITE_H_

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

#include "check/media_files.h"

namespace medrefs {

// What may be replaced. Files are told apart by device and inode, so a hard link, a symbolic
// link or a bind-mounted copy of a protected file is as protected as its first name.
struct WriteGuard {
  bool force = false;                  // an existing file may be replaced
  FileIdentity database;               // the data base being checked
  std::vector<FileIdentity> databases;  // the others, when several are checked together; sorted
  std::vector<FileIdentity> media;     // every media file found; sorted
  std::vector<FileIdentity> folders;   // the media folders themselves; sorted

  // What the file whose stat is st is, when it may never be replaced ("is the data base being
  // checked"); empty when it may be (with force).
  std::string what_is(const struct stat& st) const;
  // The same for the name leaf in the folder dir (AT_FDCWD: the current one): a symbolic link
  // says what it leads to when that is protected, else that it is a link. Empty when nothing
  // is there or what is there may be replaced.
  std::string protected_at(int dir, const std::string& leaf) const;
};

// A temporary file beside a target, removed unless it is renamed into place. While it exists, a
// SIGINT, SIGTERM or SIGHUP removes it before the program ends by that signal.
class SafeFile {
 public:
  SafeFile() = default;
  SafeFile(const SafeFile&) = delete;
  SafeFile& operator=(const SafeFile&) = delete;
  ~SafeFile();

  // Creates the temporary file in the folder dir (a descriptor the caller keeps open until the
  // commit), for the target leaf there; shown names the target in messages. False with why set.
  bool create(int dir, const std::string& leaf, const std::string& shown, std::string& why);
  int fd() const { return fd_; }
  // Flushes the file to the disk, closes it and renames it to its target: over an existing
  // file only when guard allows. Whatever fails, the temporary file is removed, the target left
  // as it was, and why says which file failed and why.
  bool commit(const WriteGuard& guard, std::string& why);

 private:
  void discard();

  int dir_ = -1;
  int fd_ = -1;
  std::string leaf_;
  std::string shown_;
  std::string temporary_;
};

// Whether the target leaf of dir may be written: empty when it may (absent, or present and
// replaceable under guard), else the message, which names it as shown.
std::string refusal_for(int dir, const std::string& leaf, const std::string& shown,
                        const WriteGuard& guard);

// The one call for a whole file: bytes written as leaf of dir through a SafeFile. False with
// why set; nothing of the user's is changed then.
bool write_file_safely(int dir, const std::string& leaf, const std::string& shown,
                       std::string_view bytes, const WriteGuard& guard, std::string& why);

// Writes all of size bytes to fd, again after an interrupted write; false with errno set.
bool write_all(int fd, const char* data, std::size_t size);

}  // namespace medrefs

#endif  // MEDREFS_CHECK_SAFE_WRITE_H_
