// The check of a production: each reference with what it stands for on disk, the files that
// records mention although no reference takes them, the files nothing mentions, and the counts.
#ifndef MEDREFS_CHECK_CHECK_RESULT_H_
#define MEDREFS_CHECK_CHECK_RESULT_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "check/media_files.h"
#include "check/mentions.h"
#include "check/name_match.h"
#include "check/references.h"

namespace medrefs {

enum class ReferenceStatus { kFound, kMissing, kAmbiguous, kUndetermined };
// "found", "missing", "ambiguous", "undetermined".
std::string_view status_name(ReferenceStatus status);

// A file a reference stands for.
struct ReferencedFile {
  std::string path;   // as shown: the media folder as given joined with the path below it
  std::string below;  // the path below its media folder; empty for a file outside them
  FileIdentity identity;
};

struct CheckedReference {
  Reference reference;
  ReferenceStatus status = ReferenceStatus::kMissing;
  bool leaves_folder = false;  // the name holds ".." or is absolute
  // Indexes for CheckResult::file: one when found, the candidates when ambiguous.
  std::vector<std::uint32_t> files;
  // For a missing name with a folder part: the files elsewhere that its last part matches.
  std::vector<std::uint32_t> near;
  // For a name undetermined because a folder it could lie in could not be read: 1 + that
  // folder's index in MediaFiles::unread. 0 otherwise.
  std::uint32_t unread = 0;
};

// Extensions to try per kind for a name without one (index: the kind's place in kKinds); an
// empty list tries every extension.
using ExtensionLimits = std::array<std::vector<std::string>, 4>;

// Why the rules did not take a file that a record mentions.
enum class MentionReason {
  kDisplayFont, kLetterCase, kLeadingBlank, kCapitalExtension, kListFull, kTableFull,
  kFolderPart, kOther
};
// "display-font", "letter-case", "leading-blank", "capital-extension", "list-full",
// "table-full", "folder-part", "other".
std::string_view reason_name(MentionReason reason);

struct MentionedFile {
  std::uint32_t file = 0;              // an index into MediaFiles::files
  std::vector<std::uint32_t> records;  // ascending
  MentionReason reason = MentionReason::kOther;
};

struct CheckResult {
  const MediaFiles* media = nullptr;
  std::vector<CheckedReference> references;  // in the order of ReferenceCollector::references
  std::vector<MentionedFile> mentioned;      // sorted by their shown paths
  std::vector<std::uint32_t> unused;         // indexes into MediaFiles::files, by shown path
  std::size_t found = 0, missing = 0, ambiguous = 0, undetermined = 0;
  // Files found outside the media folders, by names that lead out of them.
  std::vector<ReferencedFile> outside;

  // The file of an index in files or near: a media file, or one of outside past them.
  ReferencedFile file(std::uint32_t index) const;
  // Why checked is undetermined when a folder it could lie in could not be read: that folder
  // as shown and the system's message. Empty otherwise.
  std::string why(const CheckedReference& checked) const;
};

// Looks every reference up among the media files, then sorts the files no reference takes into
// mentioned and unused. database: the data bases' own identities, never mentioned or unused.
// The references in the order of ReferenceCollector::references. matcher: over media.
CheckResult check_references(const ReferenceCollector& collector, const NameMatcher& matcher,
                             const MediaFiles& media, const ExtensionLimits& extensions,
                             const std::vector<FileIdentity>& databases,
                             const Mentions& mentions);

}  // namespace medrefs

#endif  // MEDREFS_CHECK_CHECK_RESULT_H_
