/*
 * Folds each byte into a 32-bit register, low bit first, with no table; empty input gives 0.
 */
#include "tests/support/crc32.h"

namespace medrefs::testing {

std::uint32_t crc32(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char byte : bytes) {
    crc ^= static_cast<unsigned char>(byte);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

}  // namespace medrefs::testing
