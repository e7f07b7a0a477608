// The check of a production: each reference with what it stands for on disk, the files no
// reference uses, and the counts.
#ifndef MEDREFS_CHECK_CHECK_RESULT_H_
#define MEDREFS_CHECK_CHECK_RESULT_H_

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "check/media_files.h"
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
  std::string name;  // the name in UTF-8 (code page 437 read)
  ReferenceStatus status = ReferenceStatus::kMissing;
  std::vector<ReferencedFile> files;  // one when found, the candidates when ambiguous
  bool leaves_folder = false;         // the name holds ".." or is absolute
  // Why an undetermined name is so, when a folder it could lie in could not be read: that
  // folder as shown and the system's message. Empty otherwise.
  std::string why;
};

// Extensions to try per kind for a name without one (index: the kind's place in kKinds); an
// empty list tries every extension.
using ExtensionLimits = std::array<std::vector<std::string>, 4>;

struct CheckResult {
  std::vector<CheckedReference> references;  // in the order of ReferenceCollector::references
  std::vector<ReferencedFile> unused;        // sorted by their shown paths
  std::size_t found = 0, missing = 0, ambiguous = 0, undetermined = 0;
};

// Looks every reference up among the media files. database: the data base's own identity, never
// counted as unused.
CheckResult check_references(const std::vector<Reference>& references, const MediaFiles& media,
                             const ExtensionLimits& extensions, const FileIdentity& database);

}  // namespace medrefs

#endif  // MEDREFS_CHECK_CHECK_RESULT_H_
