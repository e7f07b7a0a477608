// Which files of a production a name of the scripts stands for, by the DOS rules: letters A to Z
// in any case, "\" and "/" both separating folders, and a name without an extension standing for
// a file of that name with any extension.
#ifndef MEDREFS_CHECK_NAME_MATCH_H_
#define MEDREFS_CHECK_NAME_MATCH_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check/media_files.h"

namespace medrefs {

enum class MatchStatus { kFound, kAmbiguous, kMissing };

struct Match {
  MatchStatus status = MatchStatus::kMissing;
  // Indexes into MediaFiles::files: one when found, every candidate when ambiguous.
  std::vector<std::size_t> files;
};

// name: in UTF-8 (code page 437 already converted). A name with a folder part matches the files
// whose path below their media folder has the same parts; a bare name matches a file in any
// folder. A name with an extension matches files of that name; one without matches every file
// whose name before its last dot is the name (a file without a dot: its whole name) and, when
// extensions is not empty, whose extension is one of them (each like ".fli", in small letters).
// Among several matches those in exactly the name's letter case win. Two paths to one file count
// once (the first).
class NameMatcher {
 public:
  // media must outlive the matcher.
  explicit NameMatcher(const MediaFiles& media);
  Match match(std::string_view name, const std::vector<std::string>& extensions) const;
  // For a name with a folder part: the files in any folder that its last part matches by the
  // same rules. Empty for a bare name.
  Match near(std::string_view name, const std::vector<std::string>& extensions) const;
  // Calls found with the index of every file whose name, or name before its last dot, is word
  // in any letter case (in ascending order of index, each once).
  void files_named(std::string_view word, const std::function<void(std::size_t)>& found) const;

 private:
  using Index = std::vector<std::pair<std::uint64_t, std::uint32_t>>;  // (hash, file), sorted
  void candidates(const Index& index, std::string_view key, std::vector<std::size_t>& out) const;

  const MediaFiles& media_;
  // Every file by the hash of its name in small letters, and of the part before its last dot.
  // A hash is only where to look: every candidate is compared letter by letter.
  Index by_name_;
  Index by_stem_;
};

// True when a file the name stands for could lie in folder (a path below a media folder, "" for
// the media folder itself) or in a folder below it: a bare name may lie in any folder.
bool could_lie_in(std::string_view name, std::string_view folder);

// True for a name that leads out of its folder: an absolute one ("\x", "/x", "c:x") or one
// with a ".." part. Such a name is looked up as medrefs finds a file (dos_path), never gathered.
bool leaves_folder(std::string_view name);

}  // namespace medrefs

#endif  // MEDREFS_CHECK_NAME_MATCH_H_
