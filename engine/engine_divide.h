// Division of 32-bit numbers by a divisor fixed once, done with multiplications: every record
// address is taken apart into its page and its place in the page, several times a record, and
// a division instruction takes many times as long.
#ifndef MEDREFS_ENGINE_ENGINE_DIVIDE_H_
#define MEDREFS_ENGINE_ENGINE_DIVIDE_H_

#include <cstdint>

namespace medrefs::engine {

class Divider {
 public:
  // divisor is at least 1.
  explicit Divider(std::uint32_t divisor)
      : divisor_(divisor), inverse_(divisor > 1 ? ~std::uint64_t{0} / divisor + 1 : 0) {}

  std::uint32_t divisor() const { return divisor_; }
  // n / divisor and n % divisor, exact for every 32-bit n: inverse_ is 2^64 / divisor rounded
  // up, so the high half of n * inverse_ is the quotient and the low half, times the divisor,
  // carries the remainder in its high half.
  std::uint32_t quotient(std::uint32_t n) const {
    return inverse_ == 0 ? n : static_cast<std::uint32_t>(high_half(inverse_, n));
  }
  std::uint32_t remainder(std::uint32_t n) const {
    return inverse_ == 0 ? 0 : static_cast<std::uint32_t>(high_half(inverse_ * n, divisor_));
  }
  // n % divisor == 0, in one multiplication: the low half of n * inverse_ is below inverse_
  // exactly for the multiples of divisor (Lemire, Kaser and Kurz, "Faster remainder by direct
  // computation", 2019).
  bool divides(std::uint32_t n) const { return inverse_ == 0 || inverse_ * n < inverse_; }

 private:
  static std::uint64_t high_half(std::uint64_t a, std::uint64_t b) {
    __extension__ using Wide = unsigned __int128;
    return static_cast<std::uint64_t>((static_cast<Wide>(a) * b) >> 64);
  }

  std::uint32_t divisor_;
  std::uint64_t inverse_;
};

}  // namespace medrefs::engine

#endif  // MEDREFS_ENGINE_ENGINE_DIVIDE_H_
