// The previews of many files, made in parallel: each file in a child process of its own, held
// to a budget of processor time and memory, so that a file that loops or claims a huge picture
// costs its own job and no more. Previews are kept by the SHA-256 of the file's bytes: a file
// already previewed in the folder is not previewed again.
#ifndef MEDREFS_PAGE_PREVIEW_JOBS_H_
#define MEDREFS_PAGE_PREVIEW_JOBS_H_

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "page/preview.h"

namespace medrefs {

constexpr int kPreviewSeconds = 5;                      // of processor time per file
constexpr std::size_t kPreviewMemory = 256u << 20;      // of address space per file

struct PreviewJobOptions {
  std::string folder;  // where the previews go; must exist
  int jobs = 0;        // at once; 0: as many as the machine has processors
  // Called after each file, with how many are done of how many.
  std::function<void(std::size_t done, std::size_t total)> progress;
};

// The SHA-256 of the file at path in small hexadecimal digits, its size and its first bytes;
// false when it cannot be read.
bool hash_file(const std::string& path, std::string& sha256, std::uint64_t& size,
               std::string& head);

// One preview per path, in the order of paths; a file that cannot be read gives kNone with the
// system's message. The files of each preview are in options.folder, named as its fields say.
std::vector<Preview> make_previews(const std::vector<std::string>& paths,
                                   const PreviewJobOptions& options);

}  // namespace medrefs

#endif  // MEDREFS_PAGE_PREVIEW_JOBS_H_
