// Gathering a production: the data base and every file found, copied into a folder or written
// into an archive (.tar, .tar.gz, .tgz, .zip), with SHA256SUMS and MISSING.txt beside them.
#ifndef MEDREFS_CHECK_GATHER_H_
#define MEDREFS_CHECK_GATHER_H_

#include <functional>
#include <string>
#include <vector>

namespace medrefs {

struct GatherItem {
  std::string source;  // where to read it
  // Its path inside the destination: parts joined by "/", no "..", not absolute.
  std::string target;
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
  bool force = false;  // overwrite what is there
  // Called after each file; empty for none.
  std::function<void(const GatherProgress&)> progress;
  // Called for every failure, with a line that names the file and the system's message.
  std::function<void(const std::string&)> error;
};

// Copies every item, keeping modification times, then writes SHA256SUMS (as sha256sum -c reads
// it) and MISSING.txt. A file that cannot be copied is reported, whatever was written of it is
// removed, and the others are still copied. Nothing is written outside dest, and nothing there
// is overwritten without force. True when everything was written.
bool gather(const GatherPlan& plan, const std::string& dest, const GatherOptions& options);

}  // namespace medrefs

#endif  // MEDREFS_CHECK_GATHER_H_
