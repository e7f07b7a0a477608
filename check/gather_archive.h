// Gathering into an archive, written with libarchive: the same tree as a folder would get.
#ifndef MEDREFS_CHECK_GATHER_ARCHIVE_H_
#define MEDREFS_CHECK_GATHER_ARCHIVE_H_

#include <string>

#include "check/gather.h"

namespace medrefs {

// As gather() for a folder. An existing dest is replaced only with force. A file that cannot be
// read is left out and reported; a failure to write the archive ends it and removes it.
bool gather_into_archive(const GatherPlan& plan, const std::string& dest, ArchiveKind kind,
                         const GatherOptions& options);

}  // namespace medrefs

#endif  // MEDREFS_CHECK_GATHER_ARCHIVE_H_
