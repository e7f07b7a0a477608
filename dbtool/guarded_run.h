// The last word of medrefs-db on a failure that no command expects: memory run out, a size past
// what the library allows, any other exception. A message, never an abort.
#ifndef MEDREFS_DBTOOL_GUARDED_RUN_H_
#define MEDREFS_DBTOOL_GUARDED_RUN_H_

#include <functional>
#include <ostream>
#include <string>

namespace medrefs {

// Returns what body returns. When body throws, out is flushed and err gets one line,
// "medrefs-db: FILE: out of memory" for std::bad_alloc, "medrefs-db: FILE: cannot go on (WHAT)"
// for any other exception, where FILE is file as body left it (left out when empty); the
// result is then 1.
int run_guarded(const std::function<int()>& body, const std::string& file, std::ostream& out,
                std::ostream& err);

}  // namespace medrefs

#endif  // MEDREFS_DBTOOL_GUARDED_RUN_H_
