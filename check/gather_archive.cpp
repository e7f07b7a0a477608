/*
 * Writes a whole gathering into one archive, by way of a temporary file in the folder that is to
 * hold it. gather_into_archive opens the writer, goes through the items, hashing the bytes as they
 * are copied, lets the page add its files, then adds the three lists and commits. Two kinds of
 * failure are kept apart: a source that cannot be opened loses only its own entry, while a failure
 * in the middle of an entry's data sets broken_ and ends the gathering.
 */
#include "check/gather_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "check/gather_source.h"
#include "check/gather_manifest.h"
#include "check/gather_page.h"
#include "check/gather_sums.h"
#include "check/safe_write.h"

namespace medrefs {
namespace {

struct ArchiveFree {
  void operator()(archive* a) const { archive_write_free(a); }
};
struct EntryFree {
  void operator()(archive_entry* e) const { archive_entry_free(e); }
};
using Archive = std::unique_ptr<archive, ArchiveFree>;
using Entry = std::unique_ptr<archive_entry, EntryFree>;

// The size must be known here, since it goes into the header ahead of the data. Permissions are
// 0644 whatever the source had.
Entry file_entry(const std::string& target, std::int64_t size, const struct timespec& mtime) {
  Entry entry(archive_entry_new());
  archive_entry_set_pathname(entry.get(), target.c_str());
  archive_entry_set_filetype(entry.get(), AE_IFREG);
  archive_entry_set_perm(entry.get(), 0644);
  archive_entry_set_size(entry.get(), size);
  archive_entry_set_mtime(entry.get(), mtime.tv_sec, mtime.tv_nsec);
  return entry;
}

bool set_format(archive* a, ArchiveKind kind) {
  switch (kind) {
    case ArchiveKind::kZip:
      return archive_write_set_format_zip(a) == ARCHIVE_OK;
    case ArchiveKind::kTarGzip:
      // A gzipped tar is a plain tar sent through a filter, so this case only adds the filter and
      // leaves the format to the next.
      if (archive_write_add_filter_gzip(a) != ARCHIVE_OK) return false;
      [[fallthrough]];
    case ArchiveKind::kTar:
      // GNU tar's format keeps names as the bytes they are on disk, whatever the locale makes
      // of them, and takes names of any length.
      return archive_write_set_format_gnutar(a) == ARCHIVE_OK;
    case ArchiveKind::kNone:
      break;
  }
  return false;
}

// The folder that holds dest, and dest's name in it.
std::string folder_part(const std::string& dest) {
  // "x/y.zip" gives "x" here and "y.zip" in leaf_part; "y.zip" alone gives ".", and "/y.zip" gives
  // "/" rather than an empty name.
  const std::size_t slash = dest.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return dest.substr(0, slash);
}

std::string leaf_part(const std::string& dest) {
  const std::size_t slash = dest.rfind('/');
  return slash == std::string::npos ? dest : dest.substr(slash + 1);
}

class ArchiveWriter {
 public:
  ArchiveWriter(const std::string& dest, const GatherOptions& options)
      : dest_(dest), options_(options) {}
  // Freeing an unfinished archive can still write to the descriptor, so it goes before the file
  // that owns the descriptor. The folder goes last, as the temporary file was made in it.
  ~ArchiveWriter() {
    archive_.reset();
    file_.reset();
    if (folder_ >= 0) close(folder_);
  }

  bool open(ArchiveKind kind) {
    folder_ = ::open(folder_part(dest_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0) {
      options_.error("cannot open the folder of " + dest_ + ": " + std::strerror(errno));
      return false;
    }
    std::string why = refusal_for(folder_, leaf_part(dest_), dest_, options_.guard);
    file_ = std::make_unique<SafeFile>();
    // A refusal skips create, and create reports through the same why, so one call to error serves
    // both.
    if (!why.empty() || !file_->create(folder_, leaf_part(dest_), dest_, why)) {
      options_.error(why);
      file_.reset();
      return false;
    }
    archive_.reset(archive_write_new());
    if (!set_format(archive_.get(), kind) ||
        archive_write_open_fd(archive_.get(), file_->fd()) != ARCHIVE_OK) {
      return broken();
    }
    return true;
  }

  // False with broken_ set when the archive itself failed; false alone when only the source did.
  bool add_file(const GatherItem& item, std::string& hex, unsigned long long& bytes) {
    if (options_.before_copy) options_.before_copy(item);
    Source source;
    std::string why;
    if (!open_source(item.source, item.identity, source, why)) {
      options_.error(why);
      return false;
    }
    // Size and time come from the descriptor about to be read, so they describe the very file that
    // is copied.
    const Entry entry = file_entry(item.target, source.st.st_size, source.st.st_mtim);
    const int header = archive_write_header(archive_.get(), entry.get());
    if (header == ARCHIVE_FAILED) {  // this entry only: the archive goes on
      options_.error(dest_ + ": " + item.target + ": " + archive_error_string(archive_.get()));
      return false;
    }
    // ARCHIVE_FAILED is dealt with above, so only a fatal result is below ARCHIVE_WARN: it skips
    // the loop and ends in broken(). A warning is let through.
    bool ok = header >= ARCHIVE_WARN;
    Sha256 sha;
    std::vector<char> buffer(kCopyBuffer);
    std::int64_t left = source.st.st_size;
    while (ok) {
      const ssize_t n = read(source.fd, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        // The entry's header promised its size: the archive cannot be finished truthfully.
        options_.error("cannot read " + item.source + ": " + std::strerror(errno));
        return broken();
      }
      if (n == 0) break;
      left -= n;
      sha.add(buffer.data(), static_cast<std::size_t>(n));
      // Fewer bytes taken than given counts as a failure, just as an error code does.
      ok = archive_write_data(archive_.get(), buffer.data(), static_cast<std::size_t>(n)) == n;
      bytes += static_cast<unsigned long long>(n);
    }
    // With 100 in the header and only 60 bytes read, left is 40 and the entry would fall short of
    // its header. The source is named here; broken() then adds a line for the archive.
    if (ok && left != 0) {
      options_.error(item.source + " changed while gathering: its size is not the one written");
      return broken();
    }
    if (!ok || archive_write_finish_entry(archive_.get()) != ARCHIVE_OK) return broken();
    hex = sha.hex();
    return true;
  }

  bool add_text(const std::string& target, const std::string& text) {
    // After broken() there is no archive_ to write to, and a page may go on calling after a failed
    // file.
    if (broken_) return false;
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    const Entry entry = file_entry(target, static_cast<std::int64_t>(text.size()), now);
    // Only ARCHIVE_OK will do here, where add_file lets a header's warning pass.
    if (archive_write_header(archive_.get(), entry.get()) != ARCHIVE_OK ||
        archive_write_data(archive_.get(), text.data(), text.size()) !=
            static_cast<la_ssize_t>(text.size()) ||
        archive_write_finish_entry(archive_.get()) != ARCHIVE_OK) {
      return broken();
    }
    return true;
  }

  // Ends the archive and puts it in place.
  bool close_archive() {
    // Closing writes what the format and the gzip filter keep for the end, so it must come before
    // the commit. The guard is passed again because dest may have changed since open looked at it.
    if (archive_write_close(archive_.get()) != ARCHIVE_OK) return broken();
    std::string why;
    if (!file_->commit(options_.guard, why)) {
      options_.error(why);
      broken_ = true;
      return false;
    }
    return true;
  }

  bool is_broken() const { return broken_; }

 private:
  // The archive cannot be finished: it is reported and its temporary file removed.
  bool broken() {
    std::string why = "cannot be written";
    if (archive_) {
      if (const char* text = archive_error_string(archive_.get())) why = text;
      const int number = archive_errno(archive_.get());
      // The system's message is added only when libarchive's text lacks it, as in "Write error (No
      // space left on device)". All this is read before archive_ is reset, since it belongs to the
      // archive.
      if (number > 0 && why.find(std::strerror(number)) == std::string::npos) {
        why += std::string(" (") + std::strerror(number) + ")";
      }
    }
    options_.error(dest_ + ": " + why);
    broken_ = true;
    archive_.reset();
    file_.reset();
    return false;
  }

  std::string dest_;
  const GatherOptions& options_;
  int folder_ = -1;
  std::unique_ptr<SafeFile> file_;
  Archive archive_;
  bool broken_ = false;
};

}  // namespace

bool gather_into_archive(const GatherPlan& plan, const std::string& dest, ArchiveKind kind,
                         const GatherOptions& options) {
  ArchiveWriter writer(dest, options);
  if (!writer.open(kind)) return false;
  bool ok = true;
  std::string sums;
  std::string manifest = manifest_head();
  GatherProgress progress{0, plan.items.size(), 0};
  for (const GatherItem& item : plan.items) {
    std::string hex;
    // progress.bytes runs over the whole gathering, so an item's size is the difference: 100
    // before and 160 after make 60.
    const unsigned long long before = progress.bytes;
    if (writer.add_file(item, hex, progress.bytes)) {
      sums += sums_line(hex, item.target);
      manifest += manifest_line(item, progress.bytes - before);
    } else {
      ok = false;
      if (writer.is_broken()) return false;
    }
    // A skipped item counts as well, so that files still reaches total.
    ++progress.files;
    if (options.progress) options.progress(progress);
  }
  if (options.page) {
    GatheredPage page(
        options.page_folder,
        [&](const std::string& target, const std::string& bytes) {
          return writer.add_text(target, bytes);
        },
        gathered_targets(plan), options.error);
    // The page is called before ok is looked at, so an item skipped earlier does not keep the page
    // from being written.
    ok = options.page(page) && ok;
    if (writer.is_broken()) return false;
    // Taken even when the page returned false: it holds lines only for the files that were
    // written.
    sums += page.sums();
    manifest += page.manifest();
  }
  // ok is tested last: when an item was skipped, the lists are still written and the archive is
  // put in place, though the result is false.
  return writer.add_text(kManifestName, manifest) && writer.add_text(kSumsName, sums) &&
         writer.add_text(kMissingName, missing_text(plan)) && writer.close_archive() && ok;
}

}  // namespace medrefs
