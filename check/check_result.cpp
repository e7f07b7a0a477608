/*
 * Gives each collected reference a status, then sorts media files into mentioned and unused.
 * check_one decides a single reference: it looks a name that leaves its folder up on disk, matches
 * other names against the media files, and may append to the outside list of the shared result.
 * check_references calls it for each reference, marks the files it names in a table of Use values,
 * and reads that table in a second pass that works by file identity instead of by path. The result
 * holds a pointer to the MediaFiles and indexes into it, so those files must outlive it and keep
 * their order.
 */
#include "check/check_result.h"

#include <sys/stat.h>

#include <algorithm>
#include <numeric>
#include <set>

#include "check/dos_text.h"
#include "check/name_match.h"
#include "dosname/dos_path.h"
#include "script/variable_table.h"

namespace medrefs {
namespace {

// The index picks a list in ExtensionLimits, so the order of kKinds decides which extensions a
// kind tries. A kind not in kKinds gets the first list.
std::size_t kind_index(ResourceKind kind) {
  for (std::size_t i = 0; i < std::size(kKinds); ++i) {
    if (kKinds[i] == kind) return i;
  }
  return 0;
}

// stat follows symbolic links, so a link to a regular file counts, with the identity of its
// target. identity is set only when the result is true.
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
  // An absolute name is tried once, whatever the media folders are. A relative one is tried from
  // each folder, and the files keep the order of the folders.
  if (name[0] == '/' || name[0] == '\\') {
    tried.push_back(resolve_dos_path(name));
  } else {
    for (const std::string& folder : media.folders) {
      tried.push_back(resolve_dos_path(folder + "/" + name));
    }
  }
  // Two folders can lead to one file: "../logo.pcx" from disc/a and from disc/b is disc/logo.pcx
  // both times. Counting it once makes the reference found, not ambiguous.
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
// 1 + the index of the first such folder in media.unread; else 0.
std::uint32_t unread_folder(const std::string& name, const MediaFiles& media) {
  for (std::size_t i = 0; i < media.unread.size(); ++i) {
    if (could_lie_in(name, media.unread[i].below)) return static_cast<std::uint32_t>(i + 1);
  }
  return 0;
}

// Never gives kUndetermined: that does not follow from a count, so check_one sets it itself.
ReferenceStatus status_of(std::size_t files) {
  if (files == 0) return ReferenceStatus::kMissing;
  return files == 1 ? ReferenceStatus::kFound : ReferenceStatus::kAmbiguous;
}

// A warning kind without a case here becomes kOther. kFolderPart never comes from a warning;
// check_references sets it from the near matches.
MentionReason reason_of(WarningKind kind) {
  switch (kind) {
    case WarningKind::kLetterCase: return MentionReason::kLetterCase;
    case WarningKind::kLeadingBlank: return MentionReason::kLeadingBlank;
    case WarningKind::kCapitalExtension: return MentionReason::kCapitalExtension;
    case WarningKind::kListFull: return MentionReason::kListFull;
    case WarningKind::kTableFull: return MentionReason::kTableFull;
    case WarningKind::kDisplayFont: return MentionReason::kDisplayFont;
  }
  return MentionReason::kOther;
}

// The first warning of the first record that has one, as the reason; else other.
MentionReason reason_from(std::span<const std::uint32_t> records,
                          const std::vector<Warning>& warnings) {
  for (std::uint32_t record : records) {
    // The search needs the warnings in ascending order of record and lands on the first one of a
    // record. With warnings at 3, 7, 7 and records 5, 7: record 5 lands on a 7 and is passed over,
    // record 7 lands on the first 7, whose kind is the reason.
    const auto it = std::lower_bound(
        warnings.begin(), warnings.end(), record,
        [](const Warning& w, std::uint32_t r) { return w.record < r; });
    if (it != warnings.end() && it->record == record) return reason_of(it->kind);
  }
  return MentionReason::kOther;
}

// What each media file is to the check.
enum class Use : unsigned char { kNone, kTaken, kNear };

CheckedReference check_one(const Reference& reference, const MediaFiles& media,
                           const NameMatcher& matcher, const ExtensionLimits& extensions,
                           CheckResult& result) {
  CheckedReference checked{reference, ReferenceStatus::kMissing, leaves_folder(reference.name),
                           {}, {}};
  // unread stays 0 here, so why() has no folder to name for such a reference.
  if (reference.name == kUnDetermined) {
    checked.status = ReferenceStatus::kUndetermined;
    return checked;
  }
  // Nothing to match, and no folder that could not be read to make a name undetermined.
  if (media.files.empty() && media.unread.empty() && !checked.leaves_folder) return checked;
  // Both lookups get the UTF-8 form, while checked.reference keeps the name's bytes as they were
  // collected.
  const std::string name = cp437_to_utf8(reference.name);
  const std::vector<std::string>& limits = extensions[kind_index(reference.kind)];
  if (checked.leaves_folder) {
    for (ReferencedFile& file : find_outside(name, media)) {
      // Files outside are numbered on from the media files, so the index must be taken before the
      // push_back. With 10 media files and 2 entries in outside, the next one gets 12, and
      // file(12) reads outside[2].
      checked.files.push_back(static_cast<std::uint32_t>(media.files.size() +
                                                         result.outside.size()));
      result.outside.push_back(std::move(file));
    }
  } else {
    for (std::size_t i : matcher.match(name, limits).files) {
      checked.files.push_back(static_cast<std::uint32_t>(i));
    }
  }
  checked.status = status_of(checked.files.size());
  // Only a name that no file matched gets here, so an unread folder does not change a found or
  // ambiguous one. Near files are sought only once the name is known to be missing.
  if (checked.status == ReferenceStatus::kMissing && !checked.leaves_folder) {
    checked.unread = unread_folder(name, media);
    if (checked.unread != 0) {
      checked.status = ReferenceStatus::kUndetermined;
      return checked;
    }
    for (std::size_t i : matcher.near(name, limits).files) {
      checked.near.push_back(static_cast<std::uint32_t>(i));
    }
  }
  return checked;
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

std::string_view reason_name(MentionReason reason) {
  switch (reason) {
    case MentionReason::kDisplayFont: return "display-font";
    case MentionReason::kLetterCase: return "letter-case";
    case MentionReason::kLeadingBlank: return "leading-blank";
    case MentionReason::kCapitalExtension: return "capital-extension";
    case MentionReason::kListFull: return "list-full";
    case MentionReason::kTableFull: return "table-full";
    case MentionReason::kFolderPart: return "folder-part";
    case MentionReason::kOther: return "other";
  }
  return "";
}

// unread counts from 1, hence the subtraction. An unread folder with an empty below is the media
// folder itself and is shown without a joined path.
std::string CheckResult::why(const CheckedReference& checked) const {
  if (checked.unread == 0) return "";
  const UnreadFolder& unread = media->unread[checked.unread - 1];
  const std::string& folder = media->folders[unread.folder];
  return (unread.below.empty() ? folder : shown_path(folder, unread.below)) + ": " + unread.why;
}

// Undoes the numbering of check_one: indexes below the number of media files are media files, the
// rest count into outside. The returned file is a copy.
ReferencedFile CheckResult::file(std::uint32_t index) const {
  if (index >= media->files.size()) return outside[index - media->files.size()];
  const MediaFile& f = media->files[index];
  return {shown_path(media->folders[f.folder], f.path), f.path, f.identity};
}

CheckResult check_references(const ReferenceCollector& collector, const NameMatcher& matcher,
                             const MediaFiles& media, const ExtensionLimits& extensions,
                             const std::vector<FileIdentity>& databases,
                             const Mentions& mentions) {
  const std::vector<Warning>& warnings = collector.warnings();
  CheckResult result;
  result.media = &media;
  // One mark for each path. The loop over the references must end before the marks are read, since
  // a later reference can still take a file.
  std::vector<Use> use(media.files.size(), Use::kNone);
  const std::vector<std::uint32_t> order_of_names = collector.order();
  result.references.reserve(order_of_names.size());
  for (std::uint32_t id : order_of_names) {
    CheckedReference checked =
        check_one(collector.reference(id), media, matcher, extensions, result);
    for (std::uint32_t i : checked.files) {
      // Indexes past the table are files outside the media folders, which have no mark.
      if (i < use.size()) use[i] = Use::kTaken;
    }
    for (std::uint32_t i : checked.near) {
      // A near match does not replace a taken mark, while a taken one replaces a near one, so a
      // path's mark does not depend on the order of the references.
      if (use[i] == Use::kNone) use[i] = Use::kNear;
    }
    switch (checked.status) {
      case ReferenceStatus::kFound: ++result.found; break;
      case ReferenceStatus::kMissing: ++result.missing; break;
      case ReferenceStatus::kAmbiguous: ++result.ambiguous; break;
      case ReferenceStatus::kUndetermined: ++result.undetermined; break;
    }
    result.references.push_back(std::move(checked));
  }
  // A file reached by two paths is one file: what one path is, all are, and it is listed under
  // its first path only. The files in the order of their identities, each identity's paths in
  // the walk's order.
  std::vector<std::uint32_t> order(media.files.size());
  std::iota(order.begin(), order.end(), 0u);
  // Brings the paths of one file together. With files 0, 1, 2 of identities B, A, B the order
  // becomes 1, 0, 2; B's group is then 0, 2, and the file is listed as 0. An unstable sort could
  // put 2 first.
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return media.files[a].identity < media.files[b].identity;
  });
  const std::set<FileIdentity> database_set(databases.begin(), databases.end());
  for (std::size_t start = 0; start < order.size();) {
    const FileIdentity& identity = media.files[order[start]].identity;
    std::size_t end = start;
    Use most = Use::kNone;
    std::vector<std::uint32_t> records;
    for (; end < order.size() && media.files[order[end]].identity == identity; ++end) {
      most = std::max(most, use[order[end]]);
      const std::vector<std::uint32_t> mentioned = mentions.records_of(order[end]);
      records.insert(records.end(), mentioned.begin(), mentioned.end());
    }
    const std::uint32_t first = order[start];
    // Moved on before the continues below, which would otherwise repeat the same group for ever.
    start = end;
    if (most == Use::kTaken || database_set.count(identity) > 0) continue;
    if (records.empty()) {
      // A near file that no record mentions goes into neither list.
      if (most == Use::kNone) result.unused.push_back(first);
      continue;
    }
    // unique drops only equal neighbours, so the sort comes first. Paths mentioned by records 4, 9
    // and by 4 give 4, 4, 9 and then 4, 9. reason_from also relies on this order to begin with the
    // lowest record.
    std::sort(records.begin(), records.end());
    records.erase(std::unique(records.begin(), records.end()), records.end());
    // A near match outweighs any warning. The reason is worked out before records is moved away
    // below.
    const MentionReason reason =
        most == Use::kNear ? MentionReason::kFolderPart : reason_from(records, warnings);
    result.mentioned.push_back({first, std::move(records), reason});
  }
  // The walk gives each folder's files in the order of their paths; with several folders the
  // shown paths are compared.
  std::sort(result.unused.begin(), result.unused.end());
  std::sort(result.mentioned.begin(), result.mentioned.end(),
            [](const MentionedFile& a, const MentionedFile& b) { return a.file < b.file; });
  if (media.folders.size() > 1) {
    const auto by_path = [&](std::uint32_t a, std::uint32_t b) {
      return shown_path(media.folders[media.files[a].folder], media.files[a].path) <
             shown_path(media.folders[media.files[b].folder], media.files[b].path);
    };
    std::stable_sort(result.unused.begin(), result.unused.end(), by_path);
    std::stable_sort(
        result.mentioned.begin(), result.mentioned.end(),
        [&](const MentionedFile& a, const MentionedFile& b) { return by_path(a.file, b.file); });
  }
  return result;
}

}  // namespace medrefs
