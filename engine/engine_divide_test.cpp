// Division by multiplication gives what the division instruction gives, for every divisor a
// page size or a record length can be and numbers up to the largest record address.
#include "engine/engine_divide.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace medrefs::engine {
namespace {

TEST(Divider, GivesTheQuotientAndRemainderOfDivision) {
  const std::uint32_t divisors[] = {1, 2, 3, 6, 7, 90, 128, 136, 512, 1536, 2560, 3584, 4090, 4096,
                                    16384, 65535, 0x80000001u, 0xFFFFFFFFu};
  std::vector<std::uint32_t> numbers = {0, 1, 2, 5, 6, 4095, 4096, 4097, 0x7FFFFFFFu, 0x80000000u,
                                        0xFFFFFFFEu, 0xFFFFFFFFu};
  std::mt19937 draw(12);
  for (int i = 0; i < 2000; ++i) numbers.push_back(static_cast<std::uint32_t>(draw()));
  for (const std::uint32_t d : divisors) {
    const Divider divider(d);
    for (const std::uint32_t n : numbers) {
      ASSERT_EQ(divider.quotient(n), n / d) << n << " / " << d;
      ASSERT_EQ(divider.remainder(n), n % d) << n << " % " << d;
      ASSERT_EQ(divider.divides(n), n % d == 0) << n << " % " << d;
      // Numbers just below and at a multiple of the divisor, where a rounding fault shows.
      const std::uint32_t multiple = n - n % d;
      ASSERT_EQ(divider.quotient(multiple), multiple / d) << multiple << " / " << d;
      ASSERT_TRUE(divider.divides(multiple)) << multiple << " % " << d;
      if (multiple > 0) {
        ASSERT_EQ(divider.remainder(multiple - 1), (multiple - 1) % d) << multiple - 1 << " % " << d;
        ASSERT_EQ(divider.divides(multiple - 1), (multiple - 1) % d == 0) << multiple - 1 << " % " << d;
      }
      if (multiple < 0xFFFFFFFFu) {
        ASSERT_EQ(divider.divides(multiple + 1), (multiple + 1) % d == 0) << multiple + 1 << " % " << d;
      }
    }
  }
}

}  // namespace
}  // namespace medrefs::engine
