#include "check/check_result.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "check/dos_text.h"
#include "check/name_match.h"
#include "dosname/dos_path.h"
#include "script/variable_table.h"

namespace medrefs {
namespace {

std::size_t kind_index(ResourceKind kind) {
  for (std::size_t i = 0; i < std::size(kKinds); ++i) {
    if (kKinds[i] == kind) return i;
  }
  return 0;
}

bool is_regular_file(const std::string& path, FileIdentity& identity) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  return true;
}

// A name that leads out of its folder is found as medrefs finds a file: absolute from the root,
// else from each media folder, each part in any letter case; no extension is added.
std::vector<ReferencedFile> find_outside(const std::string& name, const MediaFiles& media) {
  std::vector<ReferencedFile> files;
  if (name.size() >= 2 && name[1] == ':') return files;  // a DOS drive: none here
  std::vector<std::string> tried;
  if (name[0] == '/' || name[0] == '\\') {
    tried.push_back(resolve_dos_path(name));
  } else {
    for (const std::string& folder : media.folders) {
      tried.push_back(resolve_dos_path(folder + "/" + name));
    }
  }
  std::set<FileIdentity> seen;
  for (const std::string& path : tried) {
    FileIdentity identity;
    if (is_regular_file(path, identity) && seen.insert(identity).second) {
      files.push_back({path, "", identity});
    }
  }
  return files;
}

// A missing name that could lie in a folder that could not be read is not known to be missing:
// the first such folder and why it could not be read; else empty.
std::string unread_reason(const std::string& name, const MediaFiles& media) {
  for (const UnreadFolder& unread : media.unread) {
    if (could_lie_in(name, unread.below)) {
      const std::string& folder = media.folders[unread.folder];
      return (unread.below.empty() ? folder : shown_path(folder, unread.below)) + ": " +
             unread.why;
    }
  }
  return "";
}

ReferenceStatus status_of(std::size_t files) {
  if (files == 0) return ReferenceStatus::kMissing;
  return files == 1 ? ReferenceStatus::kFound : ReferenceStatus::kAmbiguous;
}

}  // namespace

std::string_view status_name(ReferenceStatus status) {
  switch (status) {
    case ReferenceStatus::kFound: return "found";
    case ReferenceStatus::kMissing: return "missing";
    case ReferenceStatus::kAmbiguous: return "ambiguous";
    case ReferenceStatus::kUndetermined: return "undetermined";
  }
  return "";
}

CheckResult check_references(const std::vector<Reference>& references, const MediaFiles& media,
                             const ExtensionLimits& extensions, const FileIdentity& database) {
  CheckResult result;
  const NameMatcher matcher(media);
  std::set<FileIdentity> used{database};
  for (const Reference& reference : references) {
    CheckedReference checked{reference, cp437_to_utf8(reference.name), ReferenceStatus::kMissing,
                             {}, leaves_folder(reference.name), ""};
    if (reference.name == kUnDetermined) {
      checked.status = ReferenceStatus::kUndetermined;
    } else if (checked.leaves_folder) {
      checked.files = find_outside(checked.name, media);
      checked.status = status_of(checked.files.size());
    } else {
      const Match match = matcher.match(checked.name, extensions[kind_index(reference.kind)]);
      for (std::size_t i : match.files) {
        const MediaFile& file = media.files[i];
        checked.files.push_back(
            {shown_path(media.folders[file.folder], file.path), file.path, file.identity});
      }
      checked.status = status_of(checked.files.size());
      if (checked.status == ReferenceStatus::kMissing) {
        checked.why = unread_reason(checked.name, media);
      }
      if (!checked.why.empty()) checked.status = ReferenceStatus::kUndetermined;
    }
    for (const ReferencedFile& file : checked.files) used.insert(file.identity);
    switch (checked.status) {
      case ReferenceStatus::kFound: ++result.found; break;
      case ReferenceStatus::kMissing: ++result.missing; break;
      case ReferenceStatus::kAmbiguous: ++result.ambiguous; break;
      case ReferenceStatus::kUndetermined: ++result.undetermined; break;
    }
    result.references.push_back(std::move(checked));
  }
  // A file reached by two paths is one file: it is unused under its first path only.
  for (const MediaFile& file : media.files) {
    if (used.insert(file.identity).second) {
      result.unused.push_back(
          {shown_path(media.folders[file.folder], file.path), file.path, file.identity});
    }
  }
  std::sort(result.unused.begin(), result.unused.end(),
            [](const ReferencedFile& a, const ReferencedFile& b) { return a.path < b.path; });
  return result;
}

}  // namespace medrefs
