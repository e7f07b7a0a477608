// Gathering a production: the data base and every file found, copied into a folder or written
// into an archive (.tar, .tar.gz, .tgz, .zip), with SHA256SUMS and MISSING.txt beside them.
#ifndef MEDREFS_CHECK_GATHER_H_
#define MEDREFS_CHECK_GATHER_H_

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "check/media_files.h"
#include "check/safe_write.h"
#include "page/page_writer.h"

namespace medrefs {

struct GatherItem {
  std::string source;  // where to read it
  // Its path inside the destination: parts joined by "/", no "..", not absolute.
  std::string target;
  FileIdentity identity;  // what the walk found at source: anything else is not copied
  // Why it is gathered ("database", "found", "ambiguous", "near", "mentioned", "unused") and
  // what brought it (names and records), for MANIFEST.tsv.
  std::string reason = "";
  std::string brought = "";
};

struct GatherPlan {
  std::vector<GatherItem> items;
  std::vector<std::string> not_gathered;  // the lines of MISSING.txt
};

enum class ArchiveKind { kNone, kTar, kTarGzip, kZip };
// What dest's name asks for: an archive by its ending, else a folder.
ArchiveKind archive_kind(const std::string& dest);

struct GatherProgress {
  std::size_t files = 0;  // copied so far, of
  std::size_t total = 0;
  unsigned long long bytes = 0;
};

struct GatherOptions {
  WriteGuard guard;  // what may be replaced: with force, what is there and not protected
  // Called after each file; empty for none.
  std::function<void(const GatherProgress&)> progress;
  // Called for every failure, with a line that names the file and the system's message.
  std::function<void(const std::string&)> error;
  // Called with each item just before its source is opened; empty for none. Lets a test change
  // a source after the walk.
  std::function<void(const GatherItem&)> before_copy;
  // Writes a page into the destination, after the files and before the three lists, through
  // the writer it is given; empty for none. page_folder: where the page goes, as a target
  // folder ("" for the top). False when the page failed (told through error).
  std::function<bool(PageWriter&)> page;
  std::string page_folder;
};

// Copies every item, keeping modification times, then the page if there is one, then writes
// MANIFEST.tsv, SHA256SUMS (as
// sha256sum -c reads it) and MISSING.txt, last, so that their presence says the gathering ended. Every file is
// written under a temporary name and renamed into place once whole. A file that cannot be
// copied is reported, its temporary file removed, whatever was at its name kept, and the others
// are still copied. Nothing is written outside dest or through a symbolic link below it, and
// nothing is replaced that options.guard refuses. True when everything was written.
bool gather(const GatherPlan& plan, const std::string& dest, const GatherOptions& options);

// The targets a gathering of plan writes besides a page: its items' and its three lists'.
std::set<std::string> gathered_targets(const GatherPlan& plan);

}  // namespace medrefs

#endif  // MEDREFS_CHECK_GATHER_H_
