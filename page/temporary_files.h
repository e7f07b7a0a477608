// The temporary files previews are written under before they are renamed into place, told to
// whoever removes them when a signal ends the program, and swept after a previewer that ended
// by its limits.
#ifndef MEDREFS_PAGE_TEMPORARY_FILES_H_
#define MEDREFS_PAGE_TEMPORARY_FILES_H_

#include <string>

namespace medrefs {

// Who is told of each temporary file while it exists: hold with its name (in the folder dir,
// AT_FDCWD here; the name stays valid until let_go), let_go once it is renamed or removed.
// SIGINT, SIGTERM and SIGHUP are blocked from the file's creation until hold is told, so a
// handler that removes what it holds never misses one. Null: nobody is told.
struct TemporaryFileWatch {
  void (*hold)(int dir, const char* name) = nullptr;
  void (*let_go)() = nullptr;
};

// For the program, and the previewers it starts after the call.
void watch_temporary_files(const TemporaryFileWatch& watch);

// Creates the temporary file for path (path followed by ".XXXXXX", the X's replaced: temporary
// holds the name) and tells the watch; the descriptor, or -1 with errno set.
int create_temporary(const std::string& path, std::string& temporary);
// The temporary file is renamed into place or removed: the watch lets go of it.
void temporary_gone();

// Removes, in folder, what temporary files of previews named stem... a previewer left behind
// when it was ended from outside (its limits): the names stem...X.XXXXXX.
void sweep_temporaries(const std::string& folder, const std::string& stem);

}  // namespace medrefs

#endif  // MEDREFS_PAGE_TEMPORARY_FILES_H_
