/*
 * Copies the files of a plan into a folder, or hands the plan on when the destination is named
 * like an archive. For a folder, gather drives one FolderWriter, which opens each target's folders
 * from the destination's descriptor, hashes the bytes while copying them and commits the file at
 * the end. A failed item is reported and the others still follow. The manifest and the sums grow
 * with each success and are written last, after the page has added its own lines.
 */
#include "check/gather.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "check/gather_archive.h"
#include "check/gather_manifest.h"
#include "check/gather_page.h"
#include "check/gather_source.h"
#include "check/gather_sums.h"
#include "script/text.h"

namespace medrefs {
namespace {

// Only text is put in lower case, so ending must be given in lower case: DISC.ZIP ends with
// ".zip".
bool ends_with(const std::string& text, std::string_view ending) {
  return text.size() >= ending.size() &&
         lower_case(std::string_view(text).substr(text.size() - ending.size())) == ending;
}

// Reads errno, so it must be called before anything else can change it.
std::string system_message(const std::string& what) { return what + ": " + std::strerror(errno); }

// The folders of a target's way, opened below the destination.
struct TargetFolder {
  int root = -1;
  int dir = -1;
  // For pics/a.pcx, dir is open on pics and leaf is a.pcx.
  std::string leaf;
  // For a target without folders dir is root, which belongs to the FolderWriter and must stay open
  // for the next target.
  ~TargetFolder() {
    if (dir >= 0 && dir != root) close(dir);
  }
};

// The destination as a folder. Every part of a target is opened below the folder without
// following a symbolic link, so nothing lands outside it.
class FolderWriter {
 public:
  FolderWriter(const std::string& dest, const GatherOptions& options)
      : options_(options), dest_(dest) {
    // An error here is only kept for the message; whether the folder can be opened decides.
    std::error_code made;
    std::filesystem::create_directories(dest, made);
    root_ = open(dest.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root_ < 0) {
      // The folder's making failed first: its cause is the one to give (a folder that could not
      // be made is not there either).
      if (made) options_.error("cannot make the folder " + dest + ": " + made.message());
      else options_.error(system_message("cannot open the folder " + dest));
      return;
    }
    // The guard is asked about the opened folder, not its path, so its answer is about the very
    // folder written to.
    struct stat st;
    const std::string what = fstat(root_, &st) == 0 ? options_.guard.what_is(st) : "";
    if (!what.empty()) {
      options_.error(dest + " " + what + ": nothing is written");
      close(root_);
      // Makes ready() false and keeps the destructor from closing the descriptor again.
      root_ = -1;
    }
  }
  ~FolderWriter() {
    if (root_ >= 0) close(root_);
  }
  bool ready() const { return root_ >= 0; }

  // Copies item's source to its target, its modification time kept; hex: the SHA-256 of what
  // was copied. False after a reported failure, with the target as it was.
  bool copy(const GatherItem& item, std::string& hex, unsigned long long& bytes) {
    TargetFolder folder;
    if (!open_folders(item.target, folder)) return false;
    const std::string shown = in_dest(item.target);
    // Asked before the callback and the opening of the source, so a refused target costs no
    // reading.
    std::string why = refusal_for(folder.dir, folder.leaf, shown, options_.guard);
    if (!why.empty()) return fail(why);
    if (options_.before_copy) options_.before_copy(item);
    Source source;
    if (!open_source(item.source, item.identity, source, why)) return fail(why);
    SafeFile out;
    if (!out.create(folder.dir, folder.leaf, shown, why)) return fail(why);
    why = copy_bytes(source, item.source, out.fd(), shown, hex, bytes);
    const struct timespec times[2] = {source.st.st_atim, source.st.st_mtim};
    // Set after the last write, which would change the modification time again, and before the
    // commit.
    if (why.empty() && futimens(out.fd(), times) != 0) {
      why = system_message("cannot set the time of " + shown);
    }
    if (why.empty() && out.commit(options_.guard, why)) return true;
    return fail(why);
  }

  bool write_text(const std::string& target, const std::string& text) {
    TargetFolder folder;
    if (!open_folders(target, folder)) return false;
    std::string why;
    if (write_file_safely(folder.dir, folder.leaf, in_dest(target), text, options_.guard, why)) {
      return true;
    }
    return fail(why);
  }

 private:
  // Empty, or what went wrong.
  std::string copy_bytes(const Source& source, const std::string& source_path, int out,
                         const std::string& shown, std::string& hex, unsigned long long& bytes) {
    Sha256 sha;
    std::vector<char> buffer(kCopyBuffer);
    for (;;) {
      const ssize_t n = read(source.fd, buffer.data(), buffer.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return system_message("cannot read " + source_path);
      }
      if (n == 0) break;
      const auto size = static_cast<std::size_t>(n);
      // The same buffer is hashed and written, so the sum describes the bytes copied without a
      // second reading.
      sha.add(buffer.data(), size);
      if (!write_all(out, buffer.data(), size)) return system_message("cannot write " + shown);
      // Adds to the caller's running total, which keeps the bytes of a copy that fails later.
      bytes += size;
    }
    hex = sha.hex();
    return "";
  }

  bool fail(const std::string& why) {
    options_.error(why);
    return false;
  }

  // Opens (making them when missing) the folders of target below the destination; a part that
  // is a symbolic link is refused, never followed.
  bool open_folders(const std::string& target, TargetFolder& out) {
    out.root = root_;
    out.dir = root_;
    std::size_t start = 0;
    // Goes down one folder at a time: pics/big/a.pcx makes and opens pics, then big inside it, and
    // leaves a.pcx as the leaf.
    for (std::size_t slash; (slash = target.find('/', start)) != std::string::npos;
         start = slash + 1) {
      const std::string part = target.substr(start, slash - start);
      const std::string shown = in_dest(target.substr(0, slash));
      // A name that exists is no failure yet, as an earlier item may have made the folder; the
      // openat settles whether it is one.
      if (mkdirat(out.dir, part.c_str(), 0755) != 0 && errno != EEXIST) {
        return fail(system_message("cannot make the folder " + shown));
      }
      const int next =
          openat(out.dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      // Kept because close and fstatat can change errno before the message is made.
      const int saved = errno;
      if (out.dir != root_) close(out.dir);
      out.dir = next;
      if (next >= 0) continue;
      struct stat st;
      // Only chooses the message, as the opening has already failed. The way is taken from root_
      // because the parent may be closed by now.
      if (fstatat(root_, target.substr(0, slash).c_str(), &st,
                  AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(st.st_mode)) {
        return fail(shown + " is reached through a symbolic link: nothing is written");
      }
      errno = saved;
      return fail(system_message("cannot make the folder " + shown));
    }
    out.leaf = target.substr(start);
    return true;
  }

  // How a target is named in a message: inside the destination.
  std::string in_dest(const std::string& target) const { return dest_ + "/" + target; }

  // A reference: the options must outlive the writer.
  const GatherOptions& options_;
  std::string dest_;
  int root_ = -1;
};

}  // namespace

// Holds each item of the plan, copied or not, and the three lists that gather writes itself.
std::set<std::string> gathered_targets(const GatherPlan& plan) {
  std::set<std::string> targets{kManifestName, kSumsName, kMissingName};
  for (const GatherItem& item : plan.items) targets.insert(item.target);
  return targets;
}

// Goes by the name alone, so an existing folder called old.zip also counts as an archive.
ArchiveKind archive_kind(const std::string& dest) {
  if (ends_with(dest, ".tar.gz") || ends_with(dest, ".tgz")) return ArchiveKind::kTarGzip;
  if (ends_with(dest, ".tar")) return ArchiveKind::kTar;
  if (ends_with(dest, ".zip")) return ArchiveKind::kZip;
  return ArchiveKind::kNone;
}

bool gather(const GatherPlan& plan, const std::string& dest, const GatherOptions& options) {
  const ArchiveKind kind = archive_kind(dest);
  if (kind != ArchiveKind::kNone) return gather_into_archive(plan, dest, kind, options);
  FolderWriter writer(dest, options);
  if (!writer.ready()) return false;
  bool ok = true;
  std::string sums;
  std::string manifest = manifest_head();
  GatherProgress progress{0, plan.items.size(), 0};
  for (const GatherItem& item : plan.items) {
    std::string hex;
    const unsigned long long before = progress.bytes;
    if (writer.copy(item, hex, progress.bytes)) {
      sums += sums_line(hex, item.target);
      // The total's growth is this item's size: 500 before and 800 after give 300.
      manifest += manifest_line(item, progress.bytes - before);
    } else {
      ok = false;
    }
    // Failed items count too, so the progress reaches the plan's total.
    ++progress.files;
    if (options.progress) options.progress(progress);
  }
  if (options.page) {
    GatheredPage page(
        options.page_folder,
        [&](const std::string& target, const std::string& bytes) {
          return writer.write_text(target, bytes);
        },
        gathered_targets(plan), options.error);
    // The call stands before ok, so the page is made even after a failed item; the writes below do
    // the same. Its sums and manifest lines are read only after this call.
    ok = options.page(page) && ok;
    sums += page.sums();
    manifest += page.manifest();
  }
  ok = writer.write_text(kManifestName, manifest) && ok;
  ok = writer.write_text(kSumsName, sums) && ok;
  ok = writer.write_text(kMissingName, missing_text(plan)) && ok;
  return ok;
}

}  // namespace medrefs
