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
#include "check/gather_sums.h"
#include "script/text.h"

namespace medrefs {
namespace {

bool ends_with(const std::string& text, std::string_view ending) {
  return text.size() >= ending.size() &&
         lower_case(std::string_view(text).substr(text.size() - ending.size())) == ending;
}

std::string system_message(const std::string& what) { return what + ": " + std::strerror(errno); }

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

struct Source {
  int fd = -1;
  struct stat st {};
  ~Source() {
    if (fd >= 0) close(fd);
  }
  bool open_path(const std::string& path) {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    return fd >= 0 && fstat(fd, &st) == 0;
  }
};

// A file being written in the destination: its folder, its name there and the open file.
struct Target {
  int root = -1;
  int dir = -1;
  std::string leaf;
  int fd = -1;
  ~Target() {
    if (fd >= 0) close(fd);
    if (dir >= 0 && dir != root) close(dir);
  }
  // Closes the file; false when that fails (a write that only now meets a full disk).
  bool close_file() {
    const int closed = close(fd);
    fd = -1;
    return closed == 0;
  }
  void remove() { unlinkat(dir, leaf.c_str(), 0); }
};

// The destination as a folder. Every part of a target is opened below the folder without
// following a symbolic link, so nothing lands outside it.
class FolderWriter {
 public:
  FolderWriter(const std::string& dest, const GatherOptions& options)
      : options_(options), dest_(dest) {
    std::error_code error;
    std::filesystem::create_directories(dest, error);
    root_ = open(dest.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root_ < 0) options_.error(system_message("cannot open the folder " + dest));
  }
  ~FolderWriter() {
    if (root_ >= 0) close(root_);
  }
  bool ready() const { return root_ >= 0; }

  // Copies source_path to target, its modification time kept; hex: the SHA-256 of what was
  // copied. False after a reported failure, with nothing of target left.
  bool copy(const std::string& source_path, const std::string& target, std::string& hex,
            unsigned long long& bytes) {
    Source source;
    if (!source.open_path(source_path)) return fail(system_message("cannot read " + source_path));
    Target out;
    if (!create(target, source.st, out)) return false;
    std::string why = copy_bytes(source, source_path, out, target, hex, bytes);
    const struct timespec times[2] = {source.st.st_atim, source.st.st_mtim};
    if (why.empty() && futimens(out.fd, times) != 0) {
      why = system_message("cannot set the time of " + in_dest(target));
    }
    if (!out.close_file() && why.empty()) why = system_message("cannot write " + in_dest(target));
    if (why.empty()) return true;
    out.remove();  // no partly written file stays behind
    return fail(why);
  }

  bool write_text(const std::string& target, const std::string& text) {
    struct stat none {};
    Target out;
    if (!create(target, none, out)) return false;
    const bool written = write_all(out.fd, text.data(), text.size());
    if (out.close_file() && written) return true;
    const std::string why = system_message("cannot write " + in_dest(target));
    out.remove();
    return fail(why);
  }

 private:
  // Empty, or what went wrong.
  std::string copy_bytes(const Source& source, const std::string& source_path, const Target& out,
                         const std::string& target, std::string& hex, unsigned long long& bytes) {
    Sha256 sha;
    std::vector<char> buffer(kCopyBuffer);
    for (;;) {
      const ssize_t n = read(source.fd, buffer.data(), buffer.size());
      if (n < 0) return system_message("cannot read " + source_path);
      if (n == 0) break;
      const auto size = static_cast<std::size_t>(n);
      sha.add(buffer.data(), size);
      if (!write_all(out.fd, buffer.data(), size)) {
        return system_message("cannot write " + in_dest(target));
      }
      bytes += size;
    }
    hex = sha.hex();
    return "";
  }

  bool fail(const std::string& why) {
    options_.error(why);
    return false;
  }

  // Opens (making them when missing) the folders of target, then the file itself. source: the
  // file to be copied there, never to be replaced by itself.
  bool create(const std::string& target, const struct stat& source, Target& out) {
    out.root = root_;
    out.dir = root_;
    std::size_t start = 0;
    for (std::size_t slash; (slash = target.find('/', start)) != std::string::npos;
         start = slash + 1) {
      const std::string part = target.substr(start, slash - start);
      mkdirat(out.dir, part.c_str(), 0755);
      const int next =
          openat(out.dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (out.dir != root_) close(out.dir);
      out.dir = next;
      if (next < 0) return fail(system_message("cannot make the folder for " + in_dest(target)));
    }
    out.leaf = target.substr(start);
    return open_target(target, source, out);
  }

  bool open_target(const std::string& target, const struct stat& source, Target& out) {
    const std::string name = in_dest(target);
    struct stat there;
    if (fstatat(out.dir, out.leaf.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
      if (!options_.force) return fail(name + ": exists (--force replaces it)");
      if (there.st_dev == source.st_dev && there.st_ino == source.st_ino) {
        return fail(name + ": is the file to be copied itself");
      }
      // A link is replaced, never written through.
      if (unlinkat(out.dir, out.leaf.c_str(), 0) != 0) {
        return fail(system_message("cannot replace " + name));
      }
    }
    out.fd = openat(out.dir, out.leaf.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out.fd < 0) return fail(system_message("cannot create " + name));
    return true;
  }

  // How a target is named in a message: inside the destination.
  std::string in_dest(const std::string& target) const { return dest_ + "/" + target; }

  const GatherOptions& options_;
  std::string dest_;
  int root_ = -1;
};

}  // namespace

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
  GatherProgress progress{0, plan.items.size(), 0};
  for (const GatherItem& item : plan.items) {
    std::string hex;
    if (writer.copy(item.source, item.target, hex, progress.bytes)) {
      sums += sums_line(hex, item.target);
    } else {
      ok = false;
    }
    ++progress.files;
    if (options.progress) options.progress(progress);
  }
  ok = writer.write_text(kSumsName, sums) && ok;
  ok = writer.write_text(kMissingName, missing_text(plan)) && ok;
  return ok;
}

}  // namespace medrefs
