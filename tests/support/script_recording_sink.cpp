#include "tests/support/script_recording_sink.h"

#include <ostream>

namespace medrefs {

const char* kind_name(ResourceKind kind) {
  switch (kind) {
    case ResourceKind::kPicture:
      return "picture";
    case ResourceKind::kAnimation:
      return "animation";
    case ResourceKind::kFont:
      return "font";
    case ResourceKind::kSpeech:
      return "speech";
  }
  return "?";
}

// Lets GoogleTest print a kind by its name.
void PrintTo(ResourceKind kind, std::ostream* out) { *out << kind_name(kind); }

}  // namespace medrefs
