/*
 * Builds pieces of message text from numbers and raw bytes; neither function keeps state.
 */
#include "dbtool/wording.h"

namespace medrefs {

std::string counted(std::uint64_t number, std::string_view one, std::string_view many) {
  return std::to_string(number) + " " + std::string(number == 1 ? one : many);
}

std::string escaped(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string line;
  line.reserve(bytes.size());
  for (const char byte : bytes) {
    // Where char is signed, a byte such as 0xe9 would be negative and index before kDigits;
    // unsigned, it gives e and 9.
    const auto c = static_cast<unsigned char>(byte);
    if (c >= 32 && c <= 126) {
      line += byte;
    } else if (c == '\t') {
      line += "\\t";
    } else {
      line += "\\x";
      line += kDigits[c >> 4];
      line += kDigits[c & 0x0F];
    }
  }
  return line;
}

}  // namespace medrefs
