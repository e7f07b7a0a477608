#include "dbtool/guarded_run.h"

#include <exception>
#include <new>

#include "dbtool/wording.h"

namespace medrefs {
namespace {

int fail(const std::string& file, const std::string& what, std::ostream& out, std::ostream& err) {
  out.flush();
  err << "medrefs-db: " << file << (file.empty() ? "" : ": ") << what << "\n";
  return 1;
}

}  // namespace

int run_guarded(const std::function<int()>& body, const std::string& file, std::ostream& out,
                std::ostream& err) {
  // The file is named from what was parsed, never from the arguments as they come: one of them
  // may be an owner name, which is never written.
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return fail(file, "out of memory", out, err);
  } catch (const std::exception& failure) {
    return fail(file, "cannot go on (" + escaped(failure.what()) + ")", out, err);
  } catch (...) {
    return fail(file, "cannot go on", out, err);
  }
}

}  // namespace medrefs
