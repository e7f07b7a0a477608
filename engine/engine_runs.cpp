/*
 * Rebuilds a record by walking its packed runs once, and returns at the first run that does not
 * fit.
 */
#include "engine/engine_runs.h"

namespace medrefs::engine {

UnpackResult unpack_runs(const std::uint8_t* packed, std::size_t size, std::string& record,
                         std::size_t limit) {
  record.clear();
  bool literal = true;
  std::size_t i = 0;
  while (i < size) {
    if (size - i < 2) return UnpackResult::kCutShort;
    const std::size_t n = static_cast<std::size_t>(packed[i] | packed[i + 1] << 8);
    i += 2;
    // record never passes limit, so the subtraction cannot wrap.
    if (n > limit - record.size()) return UnpackResult::kTooLong;
    if (literal) {
      if (n > size - i) return UnpackResult::kCutShort;
      record.append(reinterpret_cast<const char*>(packed + i), n);
      i += n;
    } else {
      // A repeat run needs its byte even when n is 0.
      if (i == size) return UnpackResult::kCutShort;
      record.append(n, static_cast<char>(packed[i]));
      i += 1;
    }
    literal = !literal;
  }
  return UnpackResult::kOk;
}

}  // namespace medrefs::engine
