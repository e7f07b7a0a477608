/*
 * Puts new bytes at a target name by way of a randomly named temporary in the same folder, every
 * step going through the folder's descriptor. write_file_safely runs the order the parts need:
 * refusal_for, create, write_all on the descriptor, then commit, which asks refusal_for again
 * before renaming. From create until commit or discard the temporary's name is also registered for
 * removal on a signal, so both ends of its life must keep that registration in step.
 */
#include "check/safe_write.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

#include "check/interrupt_cleanup.h"

namespace medrefs {
namespace {

constexpr int kTries = 100;  // temporary names tried before giving up

// Reads errno, so it must run before any cleanup: discard closes and unlinks, and either call
// could replace the cause.
std::string with_cause(const std::string& what) { return what + ": " + std::strerror(errno); }

std::string temporary_name() {
  static std::mt19937_64 random{std::random_device{}()};
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string name = ".medrefs-check-";
  // sizeof counts the closing NUL, so one is taken off to leave the 36 usable characters.
  for (int i = 0; i < 8; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
  return name + ".tmp";
}

// The binary search relies on the guard's lists being sorted; in an unsorted list a protected file
// could be missed.
bool contains(const std::vector<FileIdentity>& sorted, const FileIdentity& identity) {
  return std::binary_search(sorted.begin(), sorted.end(), identity);
}

// Moves from onto to in dir without replacing anything there; false with errno set (EEXIST
// when to is taken).
bool rename_no_replace(int dir, const char* from, const char* to) {
  if (renameat2(dir, from, dir, to, RENAME_NOREPLACE) == 0) return true;
  // Only these two errors lead to the fallback; others, EEXIST among them, go back with errno
  // intact for commit to read.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: a link fails on any existing name, as wanted.
  if (linkat(dir, from, dir, to, 0) != 0) return false;
  // The target is already in place under its own name here, so the answer does not depend on this
  // call.
  unlinkat(dir, from, 0);
  return true;
}

}  // namespace

std::string WriteGuard::what_is(const struct stat& st) const {
  const FileIdentity identity{static_cast<std::uint64_t>(st.st_dev),
                              static_cast<std::uint64_t>(st.st_ino)};
  if (identity == database) return "is the data base being checked";
  if (contains(databases, identity)) return "is a data base being checked";
  if (contains(media, identity)) return "is a media file under the media folders";
  if (contains(folders, identity)) return "is a media folder";
  return "";
}

std::string WriteGuard::protected_at(int dir, const std::string& leaf) const {
  struct stat st;
  if (fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return "";
  if (!S_ISLNK(st.st_mode)) return what_is(st);
  struct stat resolved;
  // This stat follows the link. When it leads nowhere the stat fails, and the name is still
  // refused as a link.
  if (fstatat(dir, leaf.c_str(), &resolved, 0) == 0) {
    const std::string what = what_is(resolved);
    if (!what.empty()) return what;
  }
  return "is reached through a symbolic link";
}

std::string refusal_for(int dir, const std::string& leaf, const std::string& shown,
                        const WriteGuard& guard) {
  struct stat st;
  if (fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return "";
  // Asked before force is looked at, so force never lifts the protection of a listed file or a
  // link.
  const std::string what = guard.protected_at(dir, leaf);
  if (!what.empty()) return shown + " " + what + ": nothing is written";
  if (!guard.force) return shown + ": exists (--force replaces it)";
  if (S_ISDIR(st.st_mode)) return shown + ": is a folder";
  return "";
}

SafeFile::~SafeFile() { discard(); }

bool SafeFile::create(int dir, const std::string& leaf, const std::string& shown,
                      std::string& why) {
  dir_ = dir;
  leaf_ = leaf;
  shown_ = shown;
  catch_interrupts();
  for (int i = 0; i < kTries; ++i) {
    temporary_ = temporary_name();
    // Held from the creation to the registration: a signal between the two would otherwise leave a
    // file that nobody removes.
    const InterruptsBlocked blocked;
    fd_ = openat(dir, temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                 0644);
    if (fd_ >= 0) {
      hold_for_removal(dir_, temporary_.c_str());
      return true;
    }
    // O_EXCL turns a name already in use into EEXIST, which is worth another name; any other error
    // would only repeat.
    if (errno != EEXIST) break;
  }
  why = with_cause("cannot create " + shown);
  // After a failed create the name may belong to someone else's file, and discard unlinks whatever
  // name is kept here.
  temporary_.clear();
  return false;
}

bool SafeFile::commit(const WriteGuard& guard, std::string& why) {
  // The bytes reach the disk before the rename, so a crash cannot leave the target's name on
  // unwritten content.
  if (fsync(fd_) != 0) {
    why = with_cause("cannot write " + shown_);
    discard();
    return false;
  }
  const int closed = close(fd_);
  // Cleared before the result is tested, so that discard does not close the same descriptor number
  // twice.
  fd_ = -1;
  if (closed != 0) {
    why = with_cause("cannot write " + shown_);
    discard();
    return false;
  }
  // Looked at again: something may have appeared at the target while the file was written.
  why = refusal_for(dir_, leaf_, shown_, guard);
  if (!why.empty()) {
    discard();
    return false;
  }
  // Without force the rename itself refuses a taken name, which covers a file that appears after
  // the check above.
  const bool renamed =
      guard.force ? renameat(dir_, temporary_.c_str(), dir_, leaf_.c_str()) == 0
                  : rename_no_replace(dir_, temporary_.c_str(), leaf_.c_str());
  if (!renamed) {
    why = errno == EEXIST ? shown_ + ": exists (--force replaces it)"
                          : with_cause("cannot write " + shown_);
    discard();
    return false;
  }
  let_go();
  temporary_.clear();
  return true;
}

void SafeFile::discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) {
    // Unlinked before the registration is dropped, so a signal between the two still finds the
    // name to remove.
    unlinkat(dir_, temporary_.c_str(), 0);
    let_go();
    temporary_.clear();
  }
}

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write may take only part: of 10 bytes with 4 taken, the next round offers the remaining 6.
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool write_file_safely(int dir, const std::string& leaf, const std::string& shown,
                       std::string_view bytes, const WriteGuard& guard, std::string& why) {
  why = refusal_for(dir, leaf, shown, guard);
  if (!why.empty()) return false;
  SafeFile file;
  if (!file.create(dir, leaf, shown, why)) return false;
  if (!write_all(file.fd(), bytes.data(), bytes.size())) {
    why = with_cause("cannot write " + shown);
    // Leaving here destroys the SafeFile, which removes the partly written temporary; why has been
    // set by then.
    return false;
  }
  return file.commit(guard, why);
}

}  // namespace medrefs
