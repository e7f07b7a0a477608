/*
 * Finds the media files that a name in a script stands for. The constructor builds two sorted
 * lists of hash and file number, one for whole names and one for stems. match picks a list by
 * whether the name's last part has a dot, takes the files of equal hash from candidates and lets
 * Wanted::test compare folders and letters. files_named searches both lists, and near repeats
 * match with the last part alone. leaves_folder and could_lie_in need no lists: they judge the
 * name itself, split by the same parts_of.
 */
#include "check/name_match.h"

#include <algorithm>
#include <set>

#include "script/text.h"

namespace medrefs {
namespace {

std::vector<std::string_view> parts_of(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    // DOS reads "a\\b" and "a\.\b" as "a\b".
    if (!part.empty() && part != ".") parts.push_back(part);
    start = end + 1;
  }
  return parts;
}

bool same_letters(std::string_view a, std::string_view b) {
  // The length test comes first and spares lowering names that cannot be equal.
  return a.size() == b.size() && lower_case(a) == lower_case(b);
}

// The name before the last dot, or all of it.
std::string_view stem_of(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(0, dot);
}

std::string_view last_part(std::string_view path) {
  const std::size_t slash = path.find_last_of("\\/");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::uint64_t hash_of(std::string_view key) { return std::hash<std::string_view>{}(key); }

std::string_view extension_of(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // The dot stays in, to compare with entries like ".fli"; a name without a dot gives an empty
  // extension, which no such entry equals.
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

// A name cut up for comparing. It borrows the name's text and the extensions, so it must not
// outlive the arguments of match.
struct Wanted {
  std::vector<std::string_view> folders;  // empty for a bare name
  std::string_view file;
  bool has_extension = false;
  const std::vector<std::string>& extensions;

  // 0: no match; 1: a match in other letter case; 2: a match in exactly the name's case.
  int test(const std::vector<std::string_view>& path) const {
    if (path.empty()) return 0;
    // Folders are counted from the media folder down, so "PICS\A.PCX" does not match
    // "OLD/PICS/A.PCX".
    if (!folders.empty() && path.size() != folders.size() + 1) return 0;
    bool exact = true;
    for (std::size_t i = 0; i < folders.size(); ++i) {
      if (!same_letters(path[i], folders[i])) return 0;
      exact = exact && path[i] == folders[i];
    }
    const std::string_view file_name = path.back();
    // Without an extension only the stem counts: "street03" is compared with "STREET03" of
    // "STREET03.PCX", and the extension is then checked against the list.
    const std::string_view compared = has_extension ? file_name : stem_of(file_name);
    if (!same_letters(compared, file)) return 0;
    if (!has_extension && !extensions.empty() && !allowed(extension_of(file_name))) return 0;
    // The folders count too: "pics\A.PCX" against "PICS/A.PCX" gives 1, although the file names
    // are equal.
    return exact && compared == file ? 2 : 1;
  }

  bool allowed(std::string_view extension) const {
    for (const std::string& e : extensions) {
      if (same_letters(e, extension)) return true;
    }
    return false;
  }
};

}  // namespace

bool leaves_folder(std::string_view name) {
  if (name.empty()) return false;
  if (name[0] == '\\' || name[0] == '/') return true;
  if (name.size() >= 2 && name[1] == ':') return true;
  if (name.find("..") == std::string_view::npos) return false;  // no part can be ".."
  for (std::string_view part : parts_of(name)) {
    // Whole parts are compared, so "a..b" does not count as leading out.
    if (part == "..") return true;
  }
  return false;
}

bool could_lie_in(std::string_view name, std::string_view folder) {
  const std::vector<std::string_view> parts = parts_of(name);
  if (parts.size() <= 1) return true;  // a bare name may be in any folder
  const std::vector<std::string_view> inside = parts_of(folder);
  // The last part is the file itself, so "A\B\X" can lie in "a/b" but not in "a/b/c".
  if (inside.size() > parts.size() - 1) return false;
  // Only the folder's own parts are compared: "PICS\OLD\X.PCX" passes for "PICS", since the file
  // may lie in a folder below it.
  for (std::size_t i = 0; i < inside.size(); ++i) {
    if (!same_letters(parts[i], inside[i])) return false;
  }
  return true;
}

NameMatcher::NameMatcher(const MediaFiles& media) : media_(media) {
  by_name_.reserve(media.files.size());
  by_stem_.reserve(media.files.size());
  for (std::size_t i = 0; i < media.files.size(); ++i) {
    const std::string_view leaf = last_part(media.files[i].path);
    if (leaf.empty()) continue;
    const auto file = static_cast<std::uint32_t>(i);
    by_name_.emplace_back(hash_of(lower_case(leaf)), file);
    by_stem_.emplace_back(hash_of(lower_case(stem_of(leaf))), file);
  }
  std::sort(by_name_.begin(), by_name_.end());
  std::sort(by_stem_.begin(), by_stem_.end());
}

void NameMatcher::candidates(const Index& index, std::string_view key,
                             std::vector<std::size_t>& out) const {
  const std::uint64_t hash = hash_of(lower_case(key));
  // Pairs sort by hash first, so hash with file 0 lands on the first entry of that hash, and the
  // loop takes the run of equal ones.
  auto it = std::lower_bound(index.begin(), index.end(), std::make_pair(hash, std::uint32_t{0}));
  for (; it != index.end() && it->first == hash; ++it) out.push_back(it->second);
}

void NameMatcher::files_named(std::string_view word,
                              const std::function<void(std::size_t)>& found) const {
  if (word.empty()) return;
  std::vector<std::size_t> files;
  candidates(by_name_, word, files);
  candidates(by_stem_, word, files);
  std::sort(files.begin(), files.end());
  // A file without a dot is in both lists under the same word and so comes up twice.
  files.erase(std::unique(files.begin(), files.end()), files.end());
  for (std::size_t i : files) {
    const std::string_view leaf = last_part(media_.files[i].path);
    if (same_letters(leaf, word) || same_letters(stem_of(leaf), word)) found(i);
  }
}

Match NameMatcher::near(std::string_view name, const std::vector<std::string>& extensions) const {
  const std::vector<std::string_view> parts = parts_of(name);
  // match already looks for a bare name in every folder, so there is nothing wider to try.
  if (parts.size() < 2) return {};
  return match(parts.back(), extensions);
}

Match NameMatcher::match(std::string_view name, const std::vector<std::string>& extensions) const {
  const std::vector<std::string_view> parts = parts_of(name);
  Match match;
  if (parts.empty()) return match;
  const bool has_extension = parts.back().find('.') != std::string_view::npos;
  const Wanted wanted{{parts.begin(), parts.end() - 1}, parts.back(), has_extension, extensions};
  std::vector<std::size_t> found;
  candidates(has_extension ? by_name_ : by_stem_, parts.back(), found);
  // In ascending order, the first listed of several matching paths to one file is the one kept
  // below.
  std::sort(found.begin(), found.end());
  std::vector<std::size_t> exact;
  std::vector<std::size_t> other_case;
  std::set<FileIdentity> seen;
  for (std::size_t i : found) {
    const MediaFile& file = media_.files[i];
    const int outcome = wanted.test(parts_of(file.path));
    // The test must come before the insert: a path that does not match would otherwise use up the
    // identity, and a later matching path to the same file would be dropped.
    if (outcome == 0 || !seen.insert(file.identity).second) continue;
    (outcome == 2 ? exact : other_case).push_back(i);
  }
  // An exact match hides the rest: with file 4 exact and files 2 and 7 in other letter case, the
  // result is file 4 alone, found and not ambiguous.
  match.files = exact.empty() ? other_case : exact;
  if (match.files.size() == 1) match.status = MatchStatus::kFound;
  else if (match.files.size() > 1) match.status = MatchStatus::kAmbiguous;
  return match;
}

}  // namespace medrefs
