// The CRC-32 of zlib (IEEE polynomial, reflected), for comparing records with listed checksums.
#ifndef MEDREFS_TESTS_SUPPORT_CRC32_H_
#define MEDREFS_TESTS_SUPPORT_CRC32_H_

#include <cstdint>
#include <string_view>

namespace medrefs::testing {

std::uint32_t crc32(std::string_view bytes);

}  // namespace medrefs::testing

#endif  // MEDREFS_TESTS_SUPPORT_CRC32_H_
